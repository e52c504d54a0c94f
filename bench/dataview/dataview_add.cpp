// Adds a folder tree to a new layout as "Add Items" does (the program's document, its ISO 9660
// file system, the Data Files view; no progress window) and prints the seconds the add took and
// the number of items entered: "add <seconds> <items>".
// Usage: dataview_add FOLDER   (QT_QPA_PLATFORM=offscreen, DISCFORGE_HOME a scratch folder)
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>

#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/main_frame.h"
#include "apps/discforge/shell/tests/quiet_profile.h"
#include "model/preferences/profile_store.h"
#include "ui/core/message_box.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dataview_add FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  int qargc = 1;
  QApplication qt(qargc, argv);
  ui::ScriptedMessageBoxes boxes;  // no box waits for a user
  auto profile = discforge::shell::testing::QuietProfile();
  discforge::shell::CCDWriterApp app(QStringList{"discforge"}, std::move(profile));
  if (!app.InitInstance()) return 1;
  discforge::dataview::CDataView* view = app.mainFrame()->dataView();
  const auto start = std::chrono::steady_clock::now();
  const int items = view->AddFiles({folder}, false, nullptr, false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("add %.3f %d\n", seconds, items);
  app.document()->SetModifiedFlag(false);
  app.ExitInstance();
  return boxes.shown().empty() ? 0 : 3;
}
