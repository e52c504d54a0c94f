// shellmenu: what the file manager's menu entries run. "shellmenu --list PATH" prints the entries
// PATH gets; "shellmenu VERB PATH" runs entry VERB (0 "Sele&ct Session", 1 "&Create Duplicate CD").
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/discdup/core/registration.h"
#include "apps/shellmenu/txt_menu.h"
#include "platform/core/process.h"
#include "platform/core/registry.h"
#include "platform/core/volume.h"
#include "platform/scsi/devices.h"

namespace {

// Lists the optical drives and fills in a mount point where one can be found: a "sim:" drive asks
// for its own folder, a device node gets one only when the volume holding `path` has that node as
// its source. Other nodes keep "" and can then match by name alone.
std::vector<shellmenu::KnownDrive> knownDrives(const std::string& path) {
  std::vector<shellmenu::KnownDrive> out;
  std::vector<scsi::DriveEntry> drives;
  (void)scsi::listDrives(drives);
  platform::VolumeInfo volume;
  const bool mounted = !path.empty() && path[0] == '/' && platform::volumeInfo(path, volume).isOk();
  for (const scsi::DriveEntry& d : drives) {
    if (d.kind != scsi::DeviceKind::cdrom && d.kind != scsi::DeviceKind::recorder) continue;
    shellmenu::KnownDrive k{d.transport, {}};
    std::filesystem::path folder;
    if (d.transport.rfind("sim:", 0) == 0) {
      if (scsi::mountedFolder(d.transport, folder).isOk()) k.mountPoint = folder.string();
    } else if (mounted && volume.source == d.transport) {
      // The volume's mount point is kept, not `path`, so a folder deeper in the disc does not
      // compare equal in DriveOfPath and gets no entries.
      k.mountPoint = volume.mountPoint.string();
    }
    out.push_back(std::move(k));
  }
  return out;
}

shellmenu::MenuServices services(const std::string& path) {
  shellmenu::MenuServices s;
  const std::vector<shellmenu::KnownDrive> drives = knownDrives(path);
  // The lambda holds its own copy of the list because it outlives this function.
  s.driveOf = [drives](const std::string& p) { return shellmenu::DriveOfPath(p, drives); };
  s.discCmdLine = []() -> std::optional<std::string> {
    platform::RegKey key;
    std::string value;
    if (!platform::RegKey::open(platform::Hive::localMachine, discdup::kDuplicationKey, key)) return std::nullopt;
    if (!key.queryString("DiscCmdLine", value)) return std::nullopt;
    return value;
  };
  s.start = [](const std::vector<std::string>& argv) {
    platform::ProcessOptions o;
    o.argv = argv;
    o.captureOutput = false;
    platform::ProcessOutcome outcome;
    return platform::runProcess(o, outcome);
  };
  std::error_code ec;
  // Resolving the link to the running binary makes sessionpick be looked for beside it, whatever
  // the working directory.
  const auto self = std::filesystem::canonical("/proc/self/exe", ec);
  s.sessionpick = (self.parent_path() / "sessionpick").string();
  return s;
}

// A menu text as a person reads it: the mnemonic's "&" gone, "&&" a plain "&".
std::string withoutMnemonics(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: shellmenu --list PATH | shellmenu VERB PATH\n");
    return 2;
  }
  const std::string path = argv[2];
  shellmenu::CTxtMenu menu(services(path));
  if (menu.Initialize({path}) != shellmenu::S_OK) return 1;
  std::vector<std::string> entries;
  // Must precede InvokeCommand: it finds the drive and builds the duplication command, without
  // which verbs 0 and 1 would do nothing and return S_OK.
  menu.QueryContextMenu(entries);
  if (std::string(argv[1]) == "--list") {
    for (const std::string& e : entries) std::printf("%s\n", withoutMnemonics(e).c_str());
    return 0;
  }
  char* end = nullptr;
  const unsigned long verb = std::strtoul(argv[1], &end, 10);
  // For "" strtoul leaves `end` on the terminator too, so emptiness needs its own test; "1x" stops
  // at the "x" and is refused.
  if (!*argv[1] || *end) return 2;
  // InvokeCommand returns S_OK for a path that is no drive, so that failure has to be reported
  // here.
  if (entries.empty()) return 1;
  if (menu.InvokeCommand(static_cast<unsigned>(verb)) == shellmenu::S_OK) return 0;
  if (!menu.Problem().empty()) std::fprintf(stderr, "shellmenu: %s\n", menu.Problem().c_str());
  return 1;
}
