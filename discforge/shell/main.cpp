// discforge: lays out compact discs and records them.
#include <QApplication>

#include "discforge/shell/cdwriter_app.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  discforge::shell::CCDWriterApp app(qapp.arguments());
  if (!app.InitInstance()) return app.ExitInstance();
  int status = QApplication::exec();
  int exitStatus = app.ExitInstance();
  return status ? status : exitStatus;
}
