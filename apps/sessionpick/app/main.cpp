// sessionpick: choosing the session of a multisession disc the CD-ROM driver presents.
// "sessionpick /REGSERVER" writes shellmenu's file-manager entries, "/UNREGSERVER" removes them.
#include <QApplication>

#include <cstdio>
#include <filesystem>

#include "apps/sessionpick/app/session_dlg.h"
#include "apps/sessionpick/core/registration.h"
#include "model/common/desktop_registration.h"
#include "platform/core/registry.h"
#include "platform/core/work_files.h"
#include "platform/ntkernel/scsiport.h"
#include "ui/core/help.h"
#include "ui/core/message_box.h"
#include "ui/core/settings_notice.h"

int main(int argc, char** argv) {
  const sessionpick::CommandLine line = sessionpick::ParseCommandLine(argc, argv);
  if (line.regServer || line.unregServer) {
    std::error_code ec;
    const auto self = std::filesystem::canonical("/proc/self/exe", ec);
    const std::string data = common::registrationDataHome();
    std::vector<std::string> kept;
    const platform::Result r = line.regServer
                                   ? sessionpick::RegisterShellMenu((self.parent_path() / "shellmenu").string(), data)
                                   : sessionpick::UnregisterShellMenu(data, &kept);
    if (!r) std::fprintf(stderr, "sessionpick: %s\n", r.message().c_str());
    for (const std::string& kept_line : kept) std::fprintf(stderr, "sessionpick: %s\n", kept_line.c_str());
    if (r && line.regServer) (void)platform::RecordRemoval(sessionpick::RegistrationRecord(self.string(), data));
    return r ? 0 : 1;
  }
  QApplication app(argc, argv);
  // What a killed run of the suite left goes before this one makes its own.
  (void)platform::SweepDeadRunsWorkFiles();
  sessionpick::app::InstallSessionpickStrings();
  // Its one window has no owner: Help opens the program's section of the help page.
  ui::SetProgramHelpSection(QStringLiteral("sessionpick"));
  ui::TellOfSettingsSetAside();
  std::string requested = line.drive;
  if (requested.empty()) {
    platform::RegKey key;
    if (platform::RegKey::open(platform::Hive::currentUser, sessionpick::app::kSettingsKey, key))
      (void)key.queryString(sessionpick::app::kDriveValue, requested);
  }
  const bool storage = nt::startStorage().isOk();
  int result = 1;
  {
    cdrom::cWinNTcd drive;
    sessionpick::app::CSessionSelectorDlg dlg(drive, requested);
    // The dialog has no Cancel: Done, its close button and Escape are all the ordinary way out. Only
    // a drive that could not be read (its message shown) ends with 1.
    if (dlg.Start()) {
      dlg.exec();
      result = 0;
    }
  }
  if (storage) nt::stopStorage();
  return result;
}
