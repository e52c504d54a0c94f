/*
 * Builds the text of two desktop files, writes them below a data folder, removes them again, and
 * reads the program's switches. Writing, removal and the removal record take their paths from the
 * same two functions, so a removal finds the files only when given the data folder used for
 * writing. Both texts share one actions block and one mark line, and the mark is what removal
 * looks for in a file. Nothing is kept in memory between calls.
 */
#include "apps/sessionpick/core/registration.h"

#include <strings.h>
#include <filesystem>
#include <sstream>

#include "model/common/desktop_registration.h"

namespace sessionpick {

namespace fs = std::filesystem;
using platform::Result;

namespace {

// Searched for as plain text anywhere in the file. If it changes, files already on disk no longer
// pass the mark check.
constexpr const char* kMark = "X-Halvane-Shellmenu-Registered=true";

// The group names must match the ids in the Actions key of both files, or a file manager finds no
// command for them. The digit before %f is the verb passed to the helper.
std::string actions(const std::string& helper) {
  // Quotes the path where needed: a helper in "bin dir" comes out in double quotes, so it stays
  // one argument.
  const std::string exec = common::desktopExecArgument(helper);
  std::ostringstream d;
  d << "[Desktop Action SelectSession]\n"
    << "Name=Select Session\n"
    << "Exec=" << exec << " 0 %f\n"
    << "\n"
    << "[Desktop Action CreateDuplicateCD]\n"
    << "Name=Create Duplicate CD\n"
    << "Exec=" << exec << " 1 %f\n";
  return d.str();
}

std::string desktopEntry(const std::string& helper) {
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=Halvane Session Selector\n"
    << "Exec=" << common::desktopExecArgument(helper) << " 0 %f\n"
    << "Icon=media-optical\n"
    << "Terminal=false\n"
    << "NoDisplay=true\n"
    // No MimeType: an application that lists folders is a candidate, or the choice, for opening
    // every folder; the file manager offers the entries through the service menu below.
    << "Actions=SelectSession;CreateDuplicateCD;\n"
    << kMark << "\n\n"
    << actions(helper);
  return d.str();
}

std::string serviceMenu(const std::string& helper) {
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Service\n"
    << "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
    << "MimeType=inode/directory;inode/blockdevice;\n"
    << "Actions=SelectSession;CreateDuplicateCD;\n"
    << kMark << "\n\n"
    << actions(helper);
  return d.str();
}

Result removeMarked(const std::string& path, std::vector<std::string>* kept) {
  return platform::RemoveWrittenFile(
      path, [&] { return common::readTextFile(path).find(kMark) != std::string::npos; }, kept);
}

}  // namespace

std::string DesktopEntryPath(const std::string& dataHome) {
  return (fs::path(dataHome) / "applications" / kDesktopFile).string();
}
std::string ServiceMenuPath(const std::string& dataHome) {
  return (fs::path(dataHome) / "kio" / "servicemenus" / kServiceMenuFile).string();
}

platform::RemovalRecord RegistrationRecord(const std::string& program, const std::string& dataHome) {
  return {"sessionpick", fs::path(program), true, {DesktopEntryPath(dataHome), ServiceMenuPath(dataHome)}, {}, {}};
}

Result RegisterShellMenu(const std::string& helper, const std::string& dataHome) {
  // Checked before the first write, so a refused path leaves no file behind.
  if (Result r = common::checkDesktopValues({helper}); !r) return r;
  if (Result r = common::writeRegistrationFile(DesktopEntryPath(dataHome), desktopEntry(helper)); !r) return r;
  return common::writeRegistrationFile(ServiceMenuPath(dataHome), serviceMenu(helper));
}

Result UnregisterShellMenu(const std::string& dataHome, std::vector<std::string>* kept) {
  // Both removals run before either result is looked at, so a failure on the first file does not
  // leave the second untried. If both fail, the first error is returned.
  Result a = removeMarked(DesktopEntryPath(dataHome), kept);
  Result b = removeMarked(ServiceMenuPath(dataHome), kept);
  return a ? b : a;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    if (strcasecmp(argv[i], "/REGSERVER") == 0)
      c.regServer = true;
    else if (strcasecmp(argv[i], "/UNREGSERVER") == 0)
      c.unregServer = true;
    else
      c.drive = argv[i];
  }
  // Registering wins whatever the order: "/UNREGSERVER /REGSERVER" gives regServer alone.
  if (c.regServer) c.unregServer = false;
  return c;
}

}  // namespace sessionpick
