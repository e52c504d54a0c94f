#pragma once
// The run of discdup: "/REGSERVER" and "/UNREGSERVER", the check that discforge is there to record,
// the registration every start writes, then the wizard run modally. UI thread.
#include <string>
#include <vector>

#include "apps/discdup/app/discdup_sheet.h"

namespace discdup::app {

// "discforge is registered": its automation server's D-Bus .service file exists.
bool IsDiscforgeRegistered();

enum class RunOutcome {
  registered,          // "/REGSERVER": entries written, no window
  registrationFailed,  // "/REGSERVER": an entry could not be written (said on stderr)
  unregistered,        // "/UNREGSERVER"
  notInstalled,        // discforge is not registered (string 130)
  ran,                 // the wizard ran and closed without a recording discforge answered true for
  recorded,            // discforge answered that it recorded
};

// The drives of the "devices" key brought up on the simulated kernel's bus, as discforge does;
// false (with the reason on stderr) when they could not be. StopDrives unloads the CD-ROM driver
// first, while the kernel's drives it hooked still exist.
bool StartDrives();
void StopDrives();

// `program` is the program's full path, written into the registration.
RunOutcome RunDiscdup(const std::vector<std::string>& args, const std::string& program,
                      const DiscdupServices& services = {});

}  // namespace discdup::app
