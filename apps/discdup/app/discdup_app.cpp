#include "apps/discdup/app/discdup_app.h"
#include "apps/discdup/app/discforge_link.h"

#include <filesystem>

#include "apps/discdup/core/registration.h"
#include "model/common/desktop_registration.h"
#include "platform/automation/dbus_link.h"
#include "platform/ntkernel/ntkernel.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/devices.h"
#include "ui/core/message_box.h"
#include "ui/core/wait_cursor.h"

namespace discdup::app {

namespace automation = platform::automation;

namespace {

// False when the desktop entry or the removal record could not be written (said on stderr).
bool registerAll(const std::string& program) {
  bool ok = true;
  if (platform::Result r = RegisterFileType(program, common::registrationDataHome(), common::registrationConfigHome());
      !r) {
    std::fprintf(stderr, "discdup: the disc image type could not be registered: %s\n", r.message().c_str());
    ok = false;
  }
  RegisterWizardExtension(program);
  if (platform::Result r = platform::RecordRemoval(RegistrationRecord(program, common::registrationDataHome())); !r) {
    std::fprintf(stderr, "discdup: the removal record could not be written: %s\n", r.message().c_str());
    ok = false;
  }
  return ok;
}
}  // namespace

bool IsDiscforgeRegistered() {
  std::error_code ec;
  return std::filesystem::is_regular_file(
      automation::ServiceFolder() / (automation::DBusNameFromProgId(kDiscforgeProgId) + ".service"), ec);
}

bool StartDrives() {
  (void)scsi::seedDevices();
  if (const auto r = nt::startStorage(); !r.isOk()) {
    std::fprintf(stderr, "discdup: the drives could not be brought up: %s\n", r.message().c_str());
    return false;
  }
  return true;
}

void StopDrives() {
  if (nt::DriverObject* d = nt::findDriver("\\Driver\\cdromkern")) nt::unloadDriver(d);
  nt::stopStorage();
}

RunOutcome RunDiscdup(const std::vector<std::string>& args, const std::string& program,
                      const DiscdupServices& services) {
  const CommandLine line = ParseCommandLine(args);
  if (line.regServer) {
    return registerAll(program) ? RunOutcome::registered : RunOutcome::registrationFailed;
  }
  if (line.unregServer) {
    if (platform::Result r = Unregister(common::registrationDataHome(), common::registrationConfigHome()); !r)
      std::fprintf(stderr, "discdup: %s\n", r.message().c_str());
    return RunOutcome::unregistered;
  }
  bool registered = false;
  {
    ui::CWaitCursor wait;
    registered = IsDiscforgeRegistered();
  }
  if (!registered) {
    ui::AfxMessageBox(130, ui::MB_OK);
    return RunOutcome::notInstalled;
  }
  (void)registerAll(program);
  CDiscdup sheet(services, line);
  sheet.DoModal();
  return sheet.recorded() ? RunOutcome::recorded : RunOutcome::ran;
}

}  // namespace discdup::app
