// discdup: the disc duplication wizard.
#include <QApplication>

#include <filesystem>

#include "apps/discdup/app/discdup_app.h"
#include "apps/discdup/app/discdup_strings.h"
#include "platform/core/work_files.h"
#include "ui/core/help.h"
#include "ui/core/settings_notice.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // What a killed run of the suite left goes before this one makes its own.
  (void)platform::SweepDeadRunsWorkFiles();
  discdup::app::InstallDiscdupStrings();
  // The wizard is the whole program: its Help opens the program's section of the help page.
  ui::SetProgramHelpSection(QStringLiteral("discdup"));
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  const std::string program = std::filesystem::canonical("/proc/self/exe", ec).string();

  // The drives of the "devices" key on the simulated kernel's bus, as discforge brings them up.
  bool storage = false;
  const bool registrationOnly = [&] {
    const discdup::CommandLine l = discdup::ParseCommandLine(args);
    return l.regServer || l.unregServer;
  }();
  if (!registrationOnly) {
    ui::TellOfSettingsSetAside();
    storage = discdup::app::StartDrives();
  }
  const auto outcome = discdup::app::RunDiscdup(args, program);
  if (storage) discdup::app::StopDrives();
  using discdup::app::RunOutcome;
  // 0 once discforge answered that it recorded; a wizard that ended otherwise gives 1.
  return outcome == RunOutcome::registered || outcome == RunOutcome::unregistered || outcome == RunOutcome::recorded
             ? 0
             : 1;
}
