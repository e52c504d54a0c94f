// vcdforge: composes Video CDs and has discforge create them.
#include <QApplication>

#include <cstdio>
#include <filesystem>

#include "common/desktop_registration.h"
#include "vcdforge/app/about_dlg.h"
#include "vcdforge/app/app_strings.h"
#include "vcdforge/app/command_line.h"
#include "vcdforge/app/registration.h"

// Returns 0 only after a registration or unregistration that succeeded; the other returns give 1
// and leave a message on stderr.
int main(int argc, char** argv) {
  using namespace vcdforge::app;
  QApplication qapp(argc, argv);
  InstallVersionTable();
  std::vector<std::string> args(argv + 1, argv + argc);
  const CommandLine line = ParseCommandLine(JoinArguments(args));
  std::error_code ec;
  // If the link cannot be resolved, the path comes back empty instead of throwing, and
  // RegisterReelforge then refuses it as not absolute.
  const std::string program = std::filesystem::canonical("/proc/self/exe", ec).string();

  // Registration ends the program whatever else the command line says; "/REGSERVER" first.
  if (line.regServer || line.unregServer) {
    const platform::Result r =
        line.regServer ? RegisterReelforge(program, common::registrationDataHome(), common::registrationConfigHome())
                       : UnregisterReelforge(common::registrationDataHome(), common::registrationConfigHome());
    if (r) return 0;
    std::fprintf(stderr, "vcdforge: %s failed: %s\n", line.regServer ? "registration" : "unregistration",
                 r.message().c_str());
    return 1;
  }
  // This check comes after the registration branch, so registering and unregistering work even
  // where Discforge is not installed.
  if (!IsDiscforgeInstalled()) {
    std::fprintf(stderr, "vcdforge: %s\n", AppString(134).c_str());
    return 1;
  }
  std::fprintf(stderr, "vcdforge: the main window is not available in this build\n");
  return 1;
}
