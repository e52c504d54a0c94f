// discforge: lays out compact discs and records them.
#include <QApplication>

#include "apps/discforge/automation/document_server.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "platform/core/work_files.h"
#include "ui/core/settings_notice.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  // What a killed run left (a partial image, numbered work files) goes before this run makes its own.
  (void)platform::SweepDeadRunsWorkFiles();
  discforge::shell::CCDWriterApp app(qapp.arguments());
  if (!app.InitInstance()) {
    const int exitStatus = app.ExitInstance();
    // A client waits for its document: it learns why none comes.
    if (app.startedForAutomation() && !app.registrationRun()) return discforge::automation::ServeStartupFailure();
    return exitStatus;
  }
  // A script's run shows nothing of its own: the next start by a user tells.
  if (!app.startedForAutomation()) ui::TellOfSettingsSetAside();
  std::unique_ptr<platform::automation::CDBusServer> server;
  if (app.startedForAutomation()) {
    server = discforge::automation::StartDocumentServer(app);
    if (!server) {
      app.ExitInstance();
      return 1;
    }
  }
  int status = QApplication::exec();
  server.reset();
  int exitStatus = app.ExitInstance();
  return status ? status : exitStatus;
}
