// waveedit: the sound editor. "/REGSERVER" ends at once; "/UNREGSERVER" removes the editor's
// registration and settings; otherwise the first argument is a file to open.
#include <QApplication>

#include "apps/waveedit/app/wave_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  waveedit::CWAVEApp editor;
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  if (!editor.InitInstance(args)) {
    editor.ExitInstance();
    return editor.ExitCode();
  }
  int rc = app.exec();
  editor.ExitInstance();
  return rc;
}
