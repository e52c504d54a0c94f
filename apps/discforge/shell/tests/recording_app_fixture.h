#pragma once
// discforge in process over its simulated drives, recording offscreen: the dialog runner answers
// the setup sheet (Create or Close), presses OK in the progress dialog once the run has ended and
// cancels anything else; the discs the run leaves are then judged by outside tools.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/discforge/dataview/data_view.h"
#include "apps/discforge/recording_ui/fsgen_dialogs.h"
#include "apps/discforge/recording_ui/media_dialogs.h"
#include "apps/discforge/recording_ui/progress_dlg.h"
#include "apps/discforge/recording_ui/setup_sheet.h"
#include "apps/discforge/recording_ui/tests/run_to_end.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/cdwriter_doc.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/preferences/profile_store.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/testing/disc_oracles.h"
#include "ui/core/dialog.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"

namespace discforge::shell::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class RecordingAppTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ui::CDialog::setModalRunner([this](ui::CDialog& d) { return runDialog(d); });
    start();
  }
  void TearDown() override {
    // What the run said, to tell a failure's cause.
    if (HasFailure()) {
      for (const std::string& t : progressTexts) std::fprintf(stderr, "progress: %s\n", t.c_str());
      for (const std::string& t : otherDialogs) std::fprintf(stderr, "dialog: %s\n", t.c_str());
      for (const auto& b : boxes.shown()) std::fprintf(stderr, "message: %s\n", b.text.toStdString().c_str());
    }
    stop();
    ui::CDialog::setModalRunner(nullptr);
    HomeFixture::TearDown();
  }
  // Started as a client's server: no splash, no wizard on a new layout.
  virtual void start() {
    auto p = std::make_unique<discforge::preferences::MemoryProfile>();
    p->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
    profile = p.get();
    app = std::make_unique<CCDWriterApp>(QStringList{"discforge", "-Automation"}, std::move(p));
    ASSERT_TRUE(app->InitInstance());
  }
  virtual void stop() {
    if (!app) return;
    if (app->document()) app->document()->SetModifiedFlag(false);
    app->ExitInstance();
    app.reset();
  }
  // The disc file of a simulated drive ("Recorder", "CD-ROM").
  static fs::path discOf(const std::string& drive) {
    return platform::RegistryKey(platform::Hive::localMachine, scsi::kDevicesKey).subKey(drive).getString("discFile");
  }
  // Puts `disc` into the drive: the program takes it when it starts again.
  void insertAndRestart(const std::string& drive, const fs::path& disc) {
    ASSERT_TRUE(scsi::insertDisc("sim:" + drive, disc).isOk());
    stop();
    start();
  }

  // A data layout of two files (70,000 and 5,000 bytes) and two sox tones as audio tracks. The
  // tones come first: the files start the background worker, which must not hand over its track
  // while the session's track list changes under it.
  void buildLayout() {
    REQUIRE_TOOL(sox, "sox");
    CCDWriterDoc& doc = *app->document();
    waves.clear();
    for (auto [name, freq, seconds] : {std::tuple{"one.wav", "440", "4.5"}, std::tuple{"two.wav", "660", "5"}}) {
      const fs::path w = home() / name;
      std::string out;
      ASSERT_EQ(
          platform::testing::runTool(
              {sox, "-n", "-r", "44100", "-b", "16", "-c", "2", w.string(), "synth", seconds, "sine", freq}, &out),
          0)
          << out;
      ASSERT_EQ(doc.AddWaveTrack(w.string()), 0) << name;
      waves.push_back(w);
    }
    doc.CreateDefaultFileSystem();
    app->mainFrame()->executeCommand(32799);
    const fs::path src = home() / "src";
    fs::create_directories(src);
    Bytes a(70000), b(5000);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::uint8_t(i * 13 + 1);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + 1);
    platform::testing::writeFile(src / "A.BIN", a);
    platform::testing::writeFile(src / "B.TXT", b);
    ASSERT_EQ(app->mainFrame()->dataView()->AddFiles({(src / "A.BIN").string(), (src / "B.TXT").string()}, false,
                                                     nullptr, false),
              2);
    ASSERT_TRUE(doc.HasContents());
  }

  // The disc in `discFile` as BIN/CUE: cd-info's kinds of its tracks ("data", "audio" in order),
  // and bchunk's tracks in home()/out (track01.iso, track02.wav ...).
  std::vector<std::string> exportDisc(const fs::path& discFile) {
    return scsi::testing::exportAndCut(discFile, home() / "out");
  }
  // What `isoinfo -l` lists of an image.
  static std::string isoListing(const fs::path& iso) {
    const std::string isoinfo = platform::testing::findTool("isoinfo");
    EXPECT_FALSE(isoinfo.empty()) << "isoinfo is needed";
    std::string listing;
    EXPECT_EQ(platform::testing::runTool({isoinfo, "-l", "-i", iso.string()}, &listing), 0) << listing;
    return listing;
  }
  // The layout's disc as recorded: one data track holding the two files, then the two tones with
  // their samples (padded with silence to whole blocks).
  void judgeLayoutDisc(const fs::path& discFile) {
    const std::vector<std::string> kinds = exportDisc(discFile);
    EXPECT_EQ(kinds, (std::vector<std::string>{"data", "audio", "audio"}));
    const std::string listing = isoListing(home() / "out" / "track01.iso");
    EXPECT_NE(listing.find("A.BIN"), std::string::npos) << listing;
    EXPECT_NE(listing.find("B.TXT"), std::string::npos) << listing;
    for (std::size_t i = 0; i < waves.size(); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "track%02zu.wav", i + 2);
      const Bytes got = platform::testing::readFile(home() / "out" / name),
                  want = platform::testing::readFile(waves[i]);
      ASSERT_GE(got.size(), want.size()) << name;
      EXPECT_TRUE(std::equal(want.begin() + 44, want.end(), got.begin() + 44)) << name;
    }
  }

  // The dialogs a run shows.
  int runDialog(ui::CDialog& d) {
    if (auto* sheet = dynamic_cast<recording::ui::CSetupSheet*>(&d)) {
      ++sheetsShown;
      d.show();
      QComboBox* recorders = sheet->discPage()->recorders();
      sheetRecorders.clear();
      for (int i = 0; i < recorders->count(); ++i) sheetRecorders.push_back(recorders->itemText(i).toStdString());
      sheetRecorder = recorders->currentText().toStdString();
      sheetSpeeds = sheet->discPage()->speeds()->count();
      if (closeSheet) return ui::IDCANCEL;
      if (closeDisc >= 0) sheet->discPage()->writeProtect()->setChecked(closeDisc != 0);
      if (copies > 1) sheet->discPage()->copies()->setText(QString::number(copies));
      sheet->createButton()->click();
      return d.result();
    }
    if (auto* dlg = dynamic_cast<recording::ui::CDiscProgressDlg*>(&d)) {
      ++progressShown;
      if (onProgress) onProgress();
      recording::ui::testing::RunToEnd(*dlg, [] { ADD_FAILURE() << "the recording did not end"; });
      progressTexts.push_back(dlg->statusText().toStdString());
      for (const auto& e : dlg->errorEntries()) progressTexts.push_back("  " + e.text.toStdString());
      return dlg->succeeded() ? ui::IDOK : ui::IDCANCEL;
    }
    if (dynamic_cast<recording::ui::CInsertSourceDiscDlg*>(&d)) ++sourcePrompts;
    if (answerDialog) {
      const int answer = answerDialog(d);
      if (answer >= 0) return answer;
    }
    otherDialogs.push_back(d.windowTitle().toStdString());
    return ui::IDCANCEL;
  }

  // A new data layout that takes the recorder's disc in through the Data Files view's Import Session,
  // its dialog offering `sessions` sessions; answers how many import dialogs ran.
  int ImportSessionIntoNewLayout(int sessions = 1) {
    app->document()->CreateDefaultFileSystem();
    app->mainFrame()->executeCommand(32799);
    if (!app->mainFrame()->dataView()->CanImportSession()) {
      ADD_FAILURE() << "Import Session is not offered";
      return 0;
    }
    int imports = 0;
    answerDialog = [&](ui::CDialog& d) -> int {
      auto* dlg = dynamic_cast<recording::ui::CImportSessionDlg*>(&d);
      if (!dlg) return -1;
      ++imports;
      d.show();
      EXPECT_EQ(dlg->sessions()->count(), sessions);
      dlg->OnImport();
      return d.result();
    };
    app->mainFrame()->executeCommand(44025);
    answerDialog = nullptr;
    return imports;
  }

  discforge::preferences::MemoryProfile* profile = nullptr;
  ui::ScriptedMessageBoxes boxes;
  ui::ScriptedFileDialogs dialogs;
  std::unique_ptr<CCDWriterApp> app;
  std::vector<fs::path> waves;
  bool closeSheet = false;
  int closeDisc = -1;  // the sheet's "close the disc" box: 0 off, 1 on, -1 as the sheet sets it
  int copies = 1;      // the sheet's number of copies
  // Answers a dialog the runner does not know, or -1 to leave it cancelled.
  std::function<int(ui::CDialog&)> answerDialog;
  // Called as the progress dialog shows, before the recording it shows runs.
  std::function<void()> onProgress;
  int sheetsShown = 0, progressShown = 0, sourcePrompts = 0, sheetSpeeds = -1;
  std::vector<std::string> sheetRecorders;
  std::string sheetRecorder;
  std::vector<std::string> otherDialogs;
  std::vector<std::string> progressTexts;  // each progress dialog's last status
};

}  // namespace discforge::shell::testing
