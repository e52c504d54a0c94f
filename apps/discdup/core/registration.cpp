/*
 * Writes and removes discdup's traces on the system: two registry keys, a desktop entry and the
 * default program of the disc image type. The path helpers and key constants are shared by the
 * writing, recording and removing functions, so all three reach the same places. Registry writes
 * ignore failures, while the file functions report them as a Result.
 */
#include "apps/discdup/core/registration.h"

#include <filesystem>
#include <sstream>

#include "apps/discdup/core/texts.h"
#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"

namespace discdup {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegKey;
using platform::Result;

namespace {

// Unregister looks for this line in the entry before removing it, so the text must stay the same
// between the run that writes it and the run that removes it.
constexpr const char* kMark = "X-Halvane-Discdup-Registered=true";

std::string entryPath(const std::string& dataHome) {
  return (fs::path(dataHome) / "applications" / kDesktopFile).string();
}

constexpr const char* kListIcon = "icons/hicolor/32x32/apps/halvane-discdup.png";

std::string desktopEntry(const std::string& program) {
  // The field code is appended after the program has been made into an argument, so that the
  // launcher still sees %f and puts the chosen file there.
  const std::string exec = common::desktopExecArgument(program) + " %f";
  std::ostringstream d;
  d << "[Desktop Entry]\n"
    << "Type=Application\n"
    << "Name=" << DupText(57344) << "\n"
    << "Comment=" << DupText(133) << "\n"
    << "Exec=" << exec << "\n"
    << "Icon=media-optical\n"
    << "Terminal=false\n"
    << "NoDisplay=true\n"
    << "MimeType=" << kDiscImageMimeType << ";\n"
    << "Actions=RecordToCD;\n"
    << "X-Halvane-ProgId=" << DupText(132) << "\n"
    << kMark << "\n"
    << "\n"
    << "[Desktop Action RecordToCD]\n"
    << "Name=" << DupText(144) << "\n"
    << "Exec=" << exec << "\n";
  return d.str();
}

}  // namespace

// "/opt/my apps/discdup" gets quotes, "/opt/discdup" stays bare. The callers append their
// arguments after the closing quote.
std::string ProgramCommand(const std::string& program) {
  if (program.find_first_of(" \t") == std::string::npos) return program;
  return "\"" + program + "\"";
}

std::string ListIconPath(const std::string& dataHome) { return (fs::path(dataHome) / kListIcon).string(); }

// The value names repeat those set in RegisterWizardExtension and have to be kept in step with
// them by hand, or the removal log misses a value.
platform::RemovalRecord RegistrationRecord(const std::string& program, const std::string& dataHome) {
  return {
      "discdup",
      fs::path(program),
      true,
      {entryPath(dataHome), ListIconPath(dataHome)},
      {},
      {{Hive::localMachine, kDuplicationKey, {"DiscCmdLine", "ImageCmdLine"}},
       {Hive::localMachine, kExtensionKey, {"AppName", "ListText", "LaunchText", "GrossType", "CmdLine", "ListIcon"}}}};
}

bool CreateOwnKey(const std::string& path, RegKey& key) {
  RegKey product;
  // The product key is only opened, and the && stops before create when that fails.
  return RegKey::open(Hive::localMachine, kProductKey, product) && RegKey::create(Hive::localMachine, path, key);
}

void RegisterWizardExtension(const std::string& program, const std::string& listIcon) {
  const std::string cmd = ProgramCommand(program);
  // Opened or made with the keys above them: a registration before discforge's first start makes
  // the product key, and discforge still seeds its file systems then (it has never run here).
  RegKey key;
  if (RegKey::create(Hive::localMachine, kDuplicationKey, key).isOk()) {
    (void)key.setString("DiscCmdLine", cmd + " %s");
    (void)key.setString("ImageCmdLine", cmd + " %s");
  }
  // The two keys are independent: when one cannot be made, the other is still written.
  RegKey ext;
  if (RegKey::create(Hive::localMachine, kExtensionKey, ext).isOk()) {
    (void)ext.setString("AppName", DupText(57344));
    (void)ext.setString("ListText", DupText(134));
    (void)ext.setString("LaunchText", DupText(135));
    (void)ext.setDword("GrossType", 1);
    (void)ext.setString("CmdLine", cmd + " /WINDOW:%1,%2 /DISCTODISC");
    (void)ext.setString("ListIcon", listIcon + ",0");
  }
}

Result RegisterFileType(const std::string& program, const std::string& dataHome, const std::string& configHome) {
  // The program path is checked before anything is written, so a refused path leaves the files as
  // they were.
  if (Result r = common::checkDesktopValues({program}); !r) return r;
  const std::string text = desktopEntry(program);
  const std::string path = entryPath(dataHome);
  // An entry that already has this text is not written again, which keeps repeated starts from
  // touching the file.
  if (common::readTextFile(path) != text)
    if (Result r = common::writeRegistrationFile(path, text); !r) return r;
  if (common::mimeDefault(configHome, kDiscImageMimeType) == kDesktopFile) return Result::ok();
  return common::setMimeDefault(configHome, {kDiscImageMimeType}, kDesktopFile);
}

// Each step runs even when an earlier one failed, so one stuck item does not keep the rest in
// place; the first failure is the one returned.
Result Unregister(const std::string& dataHome, const std::string& configHome, std::vector<std::string>* kept) {
  Result result = Result::ok();
  for (const char* key : {kExtensionKey, kDuplicationKey}) {
    RegKey probe;
    // A key that cannot be opened is passed over and does not count as a failure, so unregistering
    // twice works.
    if (!RegKey::open(Hive::localMachine, key, probe)) continue;
    if (Result r = platform::deleteKeyTree(Hive::localMachine, key); !r && result) result = r;
  }
  if (Result r = common::dropMimeDefault(configHome, {kDiscImageMimeType}, kDesktopFile); !r && result) result = r;
  const std::string p = entryPath(dataHome);
  // Reads the entry when called, not here, so the answer reflects the file at the time of removal.
  const auto marked = [&] { return common::readTextFile(p).find(kMark) != std::string::npos; };
  if (Result r = platform::RemoveWrittenFile(p, marked, kept); !r && result) result = r;
  // The picture's name is discdup's own.
  if (Result r = platform::RemoveWrittenFile(
          ListIconPath(dataHome), [] { return true; }, kept);
      !r && result)
    result = r;
  return result;
}

}  // namespace discdup
