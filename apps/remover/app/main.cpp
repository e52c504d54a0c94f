// remover: takes the installation off the machine as "remover.log" in the data folder lists it.
// A second start brings the running wizard forward and ends.
#include <QApplication>

#include "apps/remover/app/remover_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(remover::app::kAppTitle));
  remover::app::CRemoverApp remover(remover::app::ProgramContext());
  if (!remover.TakeInstanceLock()) return 0;
  return remover.Run();
}
