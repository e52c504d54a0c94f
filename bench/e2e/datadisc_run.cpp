// The data disc by hand from end to end in discforge's application (offscreen, no user): the tree
// added in the Data Files view as a Joliet layout, "Create Disc image from Layout", then "Create CD
// from Disc image" onto the simulated recorder, the setup sheet's Create and the progress dialog's
// OK pressed as a user would. Prints the seconds of each step and the recorder's disc file:
//   add S / image S / record S / disc PATH
// Usage: datadisc_run TREE IMAGE   (QT_QPA_PLATFORM=offscreen, DISCFORGE_HOME a scratch folder)
#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/setup_sheet.h"
#include "apps/discforge/recording_ui/tests/run_to_end.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/preferences/profile_store.h"
#include "platform/core/registry.h"
#include "platform/scsi/devices.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: datadisc_run TREE IMAGE\n");
    return 2;
  }
  const std::string tree = argv[1], image = argv[2];
  int qargc = 1;
  QApplication qt(qargc, argv);
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs dialogs;
  bool recorded = false;
  ui::CDialog::setModalRunner([&recorded](ui::CDialog& d) -> int {
    if (auto* sheet = dynamic_cast<recording::ui::CSetupSheet*>(&d)) {
      d.show();
      sheet->createButton()->click();
      return d.result();
    }
    if (auto* dlg = dynamic_cast<recording::ui::CDiscProgressDlg*>(&d)) {
      recording::ui::testing::RunToEnd(*dlg);
      recorded = dlg->succeeded();
      if (!recorded) std::fprintf(stderr, "progress: %s\n", dlg->statusText().toStdString().c_str());
      return dlg->succeeded() ? ui::IDOK : ui::IDCANCEL;
    }
    std::fprintf(stderr, "dialog %s cancelled\n", d.windowTitle().toStdString().c_str());
    return ui::IDCANCEL;
  });
  auto profile = std::make_unique<discforge::preferences::MemoryProfile>();
  profile->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
  profile->writeString("File System Properties", "DefaultFileSystem", "Joliet");
  discforge::shell::CCDWriterApp app(QStringList{"discforge", "-Automation"}, std::move(profile));
  if (!app.InitInstance()) return 1;
  const auto fail = [&boxes](int code) {
    for (const auto& b : boxes.shown()) std::fprintf(stderr, "message: %s\n", b.text.toStdString().c_str());
    return code;
  };
  using clock = std::chrono::steady_clock;
  const auto seconds = [](clock::time_point from) {
    return std::chrono::duration<double>(clock::now() - from).count();
  };

  auto t = clock::now();
  app.document()->CreateDefaultFileSystem();
  app.mainFrame()->executeCommand(32799);
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(tree)) entries.push_back(e.path().string());
  std::sort(entries.begin(), entries.end());
  if (app.mainFrame()->dataView()->AddFiles(entries, false, nullptr, false) < int(entries.size())) return fail(3);
  std::printf("add %.3f\n", seconds(t));

  t = clock::now();
  dialogs.answer(QString::fromStdString(image));
  app.mainFrame()->executeCommand(32816);
  if (!std::filesystem::exists(image)) return fail(4);
  std::printf("image %.3f\n", seconds(t));

  t = clock::now();
  dialogs.answer(QString::fromStdString(image));
  app.mainFrame()->executeCommand(32817);
  const std::string disc =
      platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey("Recorder").getString("discFile");
  app.document()->SetModifiedFlag(false);
  app.ExitInstance();  // the disc file is complete once the program has let the drive go
  std::printf("record %.3f\ndisc %s\n", seconds(t), disc.c_str());
  ui::CDialog::setModalRunner(nullptr);
  return fail(recorded ? 0 : 5);
}
