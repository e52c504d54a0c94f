// The File menu's disc creation from end to end, in the program over its simulated recorder: the
// command, the setup sheet, the progress dialog, and the disc judged by cd-info, bchunk and
// isoinfo; the layout into an image and that image recorded.
#include "apps/discforge/shell/tests/recording_app_fixture.h"

#include "apps/discforge/recording_ui/fsgen_dialogs.h"
#include "model/database/database.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/vbt.h"
#include "platform/scsi/disc_change.h"
#include "platform/scsi/disc_file.h"

namespace discforge::shell::testing {
namespace {

using CreateCdMenuTest = RecordingAppTest;

TEST_F(CreateCdMenuTest, CloseLeavesTheRecorderBlankAndTheWorkerRunning) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  app->OnIdle(1);  // the background worker starts on the layout's files
  ASSERT_TRUE(app->worker()->IsThreadRunning());

  // "C&lose" writes nothing and leaves the worker to its work.
  closeSheet = true;
  app->mainFrame()->executeCommand(32771);
  EXPECT_EQ(sheetsShown, 1);
  EXPECT_EQ(progressShown, 0);
  EXPECT_TRUE(app->worker()->IsThreadRunning());
  // The sheet offered the simulated recorder, chosen by default, with its speeds.
  ASSERT_EQ(sheetRecorders.size(), 1u);
  EXPECT_EQ(sheetRecorder.rfind("Simulated Recorder", 0), 0u) << sheetRecorder;
  EXPECT_GT(sheetSpeeds, 0);
  {
    scsi::DiscFile blank;
    ASSERT_TRUE(scsi::DiscFile::open(discOf("Recorder"), blank).isOk());
    EXPECT_TRUE(blank.description().sessions.empty());
  }
}

// The layout written through the sheet: the generated Mode 2 track (the files given their
// subheaders by the writer, the track buffer read as the writer's default data file) and the tones.
TEST_F(CreateCdMenuTest, CreateCdFromLayoutThroughTheSheetOntoTheRecorder) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  app->mainFrame()->executeCommand(32771);
  EXPECT_EQ(sheetsShown, 1);
  EXPECT_EQ(progressShown, 1);
  ASSERT_NE(app->document()->writtenToc(), nullptr);
  EXPECT_EQ(app->document()->writtenToc()->GetTrackCount(), 3);
  EXPECT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  const fs::path disc = discOf("Recorder");
  stop();  // the recorder's disc file is complete once the program has let it go
  judgeLayoutDisc(disc);
}

TEST_F(CreateCdMenuTest, AnImageOfTheLayoutRecordedFromTheMenu) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  const fs::path image = home() / "layout.cif";
  dialogs.answer(QString::fromStdString(image.string()));
  app->mainFrame()->executeCommand(32816);
  ASSERT_TRUE(fs::exists(image));
  EXPECT_TRUE(engine::CDiscImageFile(image.string()).IsValid());

  dialogs.answer(QString::fromStdString(image.string()));
  app->mainFrame()->executeCommand(32817);
  EXPECT_EQ(sheetsShown, 1);
  EXPECT_EQ(progressShown, 2);
  EXPECT_EQ(app->document()->imageToRecord(), QString::fromStdString(image.string()));
  const fs::path disc = discOf("Recorder");
  stop();
  judgeLayoutDisc(disc);
}

// Import Session with a blank disc in the recorder: the program's own disc check asks for the disc
// to import from, and Cancel leaves the layout as it was; nothing is reported as missing.
TEST_F(CreateCdMenuTest, ImportSessionFromABlankDiscAsksForTheDiscToImport) {
  app->document()->CreateDefaultFileSystem();
  app->mainFrame()->executeCommand(32799);
  ASSERT_TRUE(app->mainFrame()->dataView()->CanImportSession());
  std::vector<std::string> asked;
  answerDialog = [&](ui::CDialog& d) -> int {
    auto* check = dynamic_cast<recording::ui::CCheckMediaDlg*>(&d);
    if (!check) return -1;
    d.show();
    asked.push_back(check->message()->text().toStdString());
    return ui::IDCANCEL;
  };
  app->mainFrame()->executeCommand(44025);
  answerDialog = nullptr;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Please insert the disc from which you wish to import the file system"), std::string::npos)
      << asked[0];
  EXPECT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  EXPECT_FALSE(app->document()->disc().GetFirstSession()->IsFSysImported());
  for (const auto& box : boxes.shown())
    EXPECT_FALSE(box.text.contains("No service configured")) << box.text.toStdString();
}

// The program offers Import Session: a data session recorded with the disc left open comes back
// into a new layout through the Data Files view's command and the dialog over the recorder.
TEST_F(CreateCdMenuTest, ImportSessionBringsTheRecordedSessionIntoANewLayout) {
  const fs::path file = home() / "A.BIN";
  platform::testing::writeFile(file, Bytes(5000, 'a'));
  app->document()->CreateDefaultFileSystem();
  app->mainFrame()->executeCommand(32799);
  ASSERT_EQ(app->mainFrame()->dataView()->AddFiles({file.string()}, false, nullptr, false), 1);
  closeDisc = 0;
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressShown, 1);

  stop();
  start();
  EXPECT_EQ(ImportSessionIntoNewLayout(), 1);
  EXPECT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  EXPECT_TRUE(app->document()->disc().GetFirstSession()->IsFSysImported());
  layoutdb::Database* db = app->mainFrame()->dataView()->GetDatabase();
  ASSERT_NE(db, nullptr);
  EXPECT_NE(db->GetFile("A.BIN"), nullptr);
  // Imported once, the command is not offered again.
  EXPECT_FALSE(app->mainFrame()->dataView()->CanImportSession());

  // A new layout of its own after it records as any other: its files take its data mode, not
  // the imported session's.
  app->document()->SetModifiedFlag(false);
  app->mainFrame()->executeCommand(57600);  // New CD Layout
  app->document()->CreateDefaultFileSystem();
  app->mainFrame()->executeCommand(32799);
  ASSERT_EQ(app->mainFrame()->dataView()->AddFiles({file.string()}, false, nullptr, false), 1);
  {
    scsi::DiscFile blank;
    ASSERT_TRUE(scsi::DiscFile::createBlank(home() / "new.disc", scsi::DiscDescription{}.capacity, blank).isOk());
  }
  ASSERT_TRUE(scsi::changeDisc("sim:Recorder", home() / "new.disc").isOk());
  progressTexts.clear();
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressTexts.size(), 1u);
  EXPECT_EQ(progressTexts[0], "Completed without errors") << ::testing::PrintToString(progressTexts);
}

}  // namespace
}  // namespace discforge::shell::testing
