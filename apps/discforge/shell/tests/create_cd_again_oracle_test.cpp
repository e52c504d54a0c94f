// The File menu's disc creation run again in one document: after an image of the layout, after a
// recording at a chosen speed. Each run records what it is asked to, whatever the run before left
// in the shared disc-creation record; the recorder's disc is judged by cd-info, bchunk and isoinfo.
#include "apps/discforge/shell/tests/recording_app_fixture.h"

#include <QLabel>

#include "model/recording/media_check.h"

namespace discforge::shell::testing {
namespace {

class CreateCdAgainTest : public RecordingAppTest {
 protected:
  void SetUp() override {
    RecordingAppTest::SetUp();
    // The sheet's speed is looked at, and chosen when `speedToChoose` is set; the progress
    // dialog's speed label is kept; the rest as the fixture answers it.
    ui::CDialog::setModalRunner([this](ui::CDialog& d) {
      if (auto* sheet = dynamic_cast<recording::ui::CSetupSheet*>(&d)) {
        d.show();
        QComboBox* speeds = sheet->discPage()->speeds();
        shownSpeeds.push_back(speeds->currentText().toStdString());
        if (!speedToChoose.isEmpty()) speeds->setCurrentIndex(speeds->findText(speedToChoose));
      }
      const int answer = runDialog(d);
      if (dynamic_cast<recording::ui::CDiscProgressDlg*>(&d))
        for (QLabel* l : d.findChildren<QLabel*>())
          if (l->text().endsWith("KB/sec")) progressSpeeds.push_back(l->text().toStdString());
      return answer;
    });
  }
  // An audio layout of two sox tones.
  void addTones() {
    REQUIRE_TOOL(sox, "sox");
    for (auto [name, seconds] : {std::pair{"one.wav", "4.5"}, std::pair{"two.wav", "5"}}) {
      const fs::path w = home() / name;
      std::string out;
      ASSERT_EQ(
          platform::testing::runTool(
              {sox, "-n", "-r", "44100", "-b", "16", "-c", "2", w.string(), "synth", seconds, "sine", "440"}, &out),
          0)
          << out;
      ASSERT_EQ(app->document()->AddWaveTrack(w.string()), 0) << name;
    }
  }
  QString speedToChoose;
  std::vector<std::string> shownSpeeds, progressSpeeds;
};

TEST_F(CreateCdAgainTest, CreateCdAfterAnImageRecordsAndLeavesTheImage) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  const fs::path image = home() / "layout.cif";
  dialogs.answer(QString::fromStdString(image.string()));
  app->mainFrame()->executeCommand(32816);  // Create Disc image from Layout
  ASSERT_TRUE(fs::exists(image));
  ASSERT_EQ(progressShown, 1);
  const Bytes saved = platform::testing::readFile(image);
  const auto savedTime = fs::last_write_time(image);

  app->mainFrame()->executeCommand(32771);  // Create CD from Layout
  EXPECT_EQ(sheetsShown, 1);
  EXPECT_EQ(progressShown, 2);
  ASSERT_NE(app->document()->writtenToc(), nullptr);
  EXPECT_EQ(app->document()->writtenToc()->GetTrackCount(), 3);
  EXPECT_EQ(platform::testing::readFile(image), saved);
  EXPECT_EQ(fs::last_write_time(image), savedTime);
  const fs::path disc = discOf("Recorder");
  stop();
  judgeLayoutDisc(disc);
}

// 2X chosen on the sheet for an audio layout: the recording runs at 2X, and the next sheet offers
// 2X again, not the first speed of the list (the recorder's own speed is one it does not offer).
TEST_F(CreateCdAgainTest, TheChosenSpeedIsKeptForTheNextRecording) {
  addTones();
  ASSERT_FALSE(HasFailure());
  speedToChoose = "2X  300KB/sec";
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressShown, 1);
  speedToChoose.clear();
  closeSheet = true;
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(shownSpeeds.size(), 2u);
  EXPECT_EQ(shownSpeeds[1], "2X  300KB/sec");
  EXPECT_EQ(progressSpeeds, std::vector<std::string>{"2X  300KB/sec"});
}

// An audio disc recorded, then the recorder's disc file made blank from outside while the program
// runs (as discimg blank does), with nobody to ask for another disc: the run does not blame the
// user, it says what the drive reported.
TEST_F(CreateCdAgainTest, ADiscChangedBetweenTwoRecordingsIsNotTheUsersAbort) {
  addTones();
  ASSERT_FALSE(HasFailure());
  const fs::path disc = discOf("Recorder");
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressTexts.size(), 1u);
  {
    scsi::DiscFile first;
    ASSERT_TRUE(scsi::DiscFile::open(disc, first).isOk());
    ASSERT_EQ(first.description().sessions.size(), 1u) << progressTexts[0];
  }
  {
    scsi::DiscFile blank;
    ASSERT_TRUE(scsi::DiscFile::createBlank(disc, scsi::DiscDescription{}.capacity, blank).isOk());
  }
  recording::MediaCheckDialogs*& dialogs = app->document()->recordingDialogs().mediaCheck;
  recording::MediaCheckDialogs* const given = dialogs;
  dialogs = nullptr;
  boxes.clear();
  app->mainFrame()->executeCommand(32771);
  dialogs = given;
  ASSERT_EQ(progressTexts.size(), 2u);
  EXPECT_NE(progressTexts[1], "Aborted by user");
  if (progressTexts[1] != "Completed without errors") {
    bool told = false;
    for (const auto& b : boxes.shown()) told = told || b.text.contains("CD Recorder");
    EXPECT_TRUE(told) << ::testing::PrintToString(boxes.shownIds());
  }
}

// The recorder's disc file made blank by another program between two recordings ("discimg
// blank", as a user puts in a new disc): the drive takes it as a new disc, so the second recording
// fills it without a question, and cd-info reads the tones on it.
TEST_F(CreateCdAgainTest, ADiscBlankedFromOutsideIsRecordedAgain) {
  addTones();
  ASSERT_FALSE(HasFailure());
  const fs::path disc = discOf("Recorder");
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressTexts.size(), 1u);
  ASSERT_EQ(progressTexts[0], "Completed without errors");
  const std::string discimg = std::string(DISCFORGE_BINARY_DIR) + "/bin/discimg";
  std::string out;
  ASSERT_EQ(platform::testing::runTool({discimg, "blank", disc.string()}, &out), 0) << out;
  app->mainFrame()->executeCommand(32771);
  ASSERT_EQ(progressTexts.size(), 2u);
  EXPECT_EQ(progressTexts[1], "Completed without errors");
  EXPECT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  stop();
  EXPECT_EQ(exportDisc(disc), (std::vector<std::string>{"audio", "audio"}));
}

}  // namespace
}  // namespace discforge::shell::testing
