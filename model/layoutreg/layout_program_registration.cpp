/*
 * Registers a layout program with the desktop and takes the registration back. Registering writes
 * an icon, a MIME package and a desktop entry below the data folder, sets the default for the MIME
 * type below the configuration folder, and puts command lines in the registry. The two directions
 * are tied together by the program's mark: both generated texts contain it, and removal looks for
 * it before treating a file as its own. Both carry on after a failed step and return the first
 * error they kept.
 */
#include "model/layoutreg/layout_program_registration.h"

#include <filesystem>
#include <functional>
#include <sstream>

#include "model/common/desktop_registration.h"
#include "platform/automation/dbus_link.h"
#include "platform/core/registry.h"
#include "platform/core/removal_log.h"

namespace layoutreg {

namespace fs = std::filesystem;
using platform::Errc;
using platform::Hive;
using platform::RegKey;
using platform::Result;

namespace {

// The %f stays outside the quoted program argument, since launchers do not expand field codes
// inside quotes. The mark gets a line of its own at the end, where removal finds it again by a
// plain text search.
std::string desktopEntry(const LayoutProgram& p, const std::string& program, const fs::path& icon) {
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=" << p.name << "\n"
    << "GenericName=" << p.genericName << "\n"
    << "Comment=" << p.comment << "\n"
    << "Exec=" << common::desktopExecArgument(program) << " %f\n"
    << "Icon=" << icon.string() << "\n"
    << "Terminal=false\n"
    << "Categories=" << p.categories << "\n"
    << "MimeType=" << p.mimeType << ";\n"
    << "X-Halvane-ProgId=" << p.progId << "\n"
    << p.mark << "\n";
  return d.str();
}

// The mark sits inside an XML comment, so it must not contain a double hyphen or the package stops
// being well-formed.
std::string mimePackage(const LayoutProgram& p) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<!-- " << p.mark << " -->\n"
    << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    << "  <mime-type type=\"" << p.mimeType << "\">\n"
    << "    <comment>" << common::xmlEscape(p.typeComment) << "</comment>\n"
    << "    <generic-icon name=\"application-x-executable\"/>\n"
    << common::mimeTypeMatches(p.glob, p.header, p.strongHeader) << "  </mime-type>\n"
    << "</mime-info>\n";
  return x.str();
}

}  // namespace

// Only a space or tab brings in the quotes: /opt/run stays as it is, while /opt/my app/run is
// wrapped whole, so that arguments added later stay separate from the path.
std::string QuotedProgramCommand(const std::string& program) {
  if (program.find_first_of(" \t") == std::string::npos) return program;
  return "\"" + program + "\"";
}

Result RegisterLayoutProgram(const LayoutProgram& p, const std::string& program, const std::string& dataHome,
                             const std::string& configHome) {
  // The test for empty comes first because program[0] is read right after it. Both early returns
  // happen before anything is written.
  if (program.empty() || program[0] != '/') return Result::error(Errc::invalidArgument, "program path is not absolute");
  if (Result r = common::checkDesktopValues({program, dataHome}); !r) return r;
  Result result = Result::ok();
  // Remembers the first failure only, so later steps still run and cannot replace the error that
  // came first.
  auto keep = [&](Result r) {
    if (!r && result) result = r;
  };
  const fs::path base(dataHome);
  const fs::path icon = base / p.icon;
  keep(common::writeRegistrationFile(icon.string(), p.iconPng));
  keep(common::writeRegistrationFile((base / p.mimePackage).string(), mimePackage(p)));
  keep(common::writeRegistrationFile((base / "applications" / p.desktopFile).string(), desktopEntry(p, program, icon)));
  // Must follow the writing of the package, or the database would be rebuilt without the new type.
  common::refreshMimeDatabase((base / "mime").string());
  keep(common::setMimeDefault(configHome, {p.mimeType}, p.desktopFile));

  const std::string cmd = QuotedProgramCommand(program);
  auto failed = [](const std::string& what) { return Result::error(Errc::io, "cannot write " + what); };
  RegKey line;
  if (!RegKey::create(Hive::localMachine, p.commandLineKey, line) || !line.setString(p.commandLineValue, cmd + " %s"))
    keep(failed(p.commandLineKey));
  RegKey ext;
  // The chain stops at the first value that cannot be written. Values set before that stay in
  // place, and the whole key is reported as one failure.
  const bool extOk = RegKey::create(Hive::localMachine, p.extensionKey, ext).isOk() &&
                     ext.setString("AppName", p.name).isOk() && ext.setString("ListText", p.listText).isOk() &&
                     ext.setString("LaunchText", p.launchText).isOk() && ext.setDword("GrossType", 0).isOk() &&
                     ext.setString("CmdLine", cmd + " /WINDOW:%1,%2").isOk() &&
                     ext.setString("ListIcon", icon.string() + ",0").isOk();
  if (!extOk) keep(failed(p.extensionKey));
  return result;
}

Result UnregisterLayoutProgram(const LayoutProgram& p, const std::string& dataHome, const std::string& configHome,
                               std::vector<std::string>* kept) {
  for (const std::string& key : {p.extensionKey, p.commandLineKey}) {
    RegKey probe;
    // Opening first skips keys that do not exist. The outcome of the deletion is dropped, so
    // registry trouble does not show in the returned result.
    if (RegKey::open(Hive::localMachine, key, probe)) (void)platform::deleteKey(Hive::localMachine, key);
  }
  Result result = common::dropMimeDefault(configHome, {p.mimeType}, p.desktopFile);
  const fs::path base(dataHome);
  // Returns true only when the path existed before and is gone now. symlink_status looks at the
  // link itself, so a dangling link still counts as present.
  auto removeOurs = [&](const fs::path& path, const std::function<bool()>& ours) {
    std::error_code ec;
    const bool was = fs::exists(fs::symlink_status(path, ec));
    if (Result r = platform::RemoveWrittenFile(path, ours, kept); !r && result) result = r;
    return was && !fs::exists(fs::symlink_status(path, ec));
  };
  const auto marked = [&](const fs::path& path) {
    // The path is captured by value, so the returned check does not depend on the argument it was
    // made from.
    return [&p, path] { return common::readTextFile(path.string()).find(p.mark) != std::string::npos; };
  };
  // The database is rebuilt only if the package really went away; a file that was kept or was
  // missing changes nothing.
  if (removeOurs(base / p.mimePackage, marked(base / p.mimePackage)))
    common::refreshMimeDatabase((base / "mime").string());
  removeOurs(base / "applications" / p.desktopFile, marked(base / "applications" / p.desktopFile));
  const fs::path icon = base / p.icon;
  // The icon carries no mark, so its full content is compared with the image that registration
  // writes. One that was replaced since does not count as ours.
  removeOurs(icon, [&] { return common::readTextFile(icon.string()) == p.iconPng; });
  return result;
}

bool IsDiscforgeInstalled() {
  namespace automation = platform::automation;
  std::error_code ec;
  // Looks for the D-Bus service file named after the ProgID. With the error code overload, a
  // failed lookup counts as not installed instead of throwing.
  return fs::exists(automation::ServiceFolder() / (automation::DBusNameFromProgId("Discforge.Document.1") + ".service"),
                    ec);
}

}  // namespace layoutreg
