// waveedit: the sound editor. "/REGSERVER" ends at once; "/UNREGSERVER" removes the editor's
// registration and settings; otherwise the first argument is a file to open.
#include <QApplication>

#include "apps/waveedit/app/wave_app.h"
#include "platform/core/work_files.h"
#include "ui/core/settings_notice.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // What a killed run of the suite left goes before this one makes its own.
  (void)platform::SweepDeadRunsWorkFiles();
  waveedit::CWAVEApp editor;
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  if (!editor.InitInstance(args)) {
    editor.ExitInstance();
    return editor.ExitCode();
  }
  ui::TellOfSettingsSetAside();
  int rc = app.exec();
  editor.ExitInstance();
  return rc;
}
