// The dialogs a disc creation opens: the error list and its saved file, Find WAV file against WAVs
// made by sox, the skipped tracks, the failing item's sheet, Find data file and the preparation
// errors. A PNG of the errors dialog goes to build/screenshots.
#include "apps/discforge/recording_ui/creation_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/database/database.h"
#include "model/engine/audio_resource.h"
#include "model/engine/cd_resource.h"
#include "model/engine/tests/audio_fakes.h"
#include "model/engine/tests/engine_test_support.h"
#include "progress_fixture.h"
#include "ui/core/file_dialog.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Each test scripts the answers that message boxes and file dialogs will give, runs a dialog with
// its modal loop replaced by a lambda, and calls its handlers or clicks its buttons there.
// Afterwards it checks the answer, the message ids shown and what changed on disk or in the source
// object. The scripted boxes, file dialogs and beep recorder are members, so a test starts with
// fresh ones. The audio and help services are global instead, and TearDown has to clear them.
class CreationDialogs : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    env = std::make_unique<engine::testing::ScopedEnvironment>();
  }
  void TearDown() override {
    // The Use Track test installs a pointer to a player on its own stack, and the help test a
    // lambda that refers to a local vector. Left in place, both would dangle into the next test.
    engine::SetAudioServices({});
    SetHelpService(nullptr);
    env.reset();
    HomeFixture::TearDown();
  }
  // Makes one second of a 440 Hz sine from sox's null input. The format options must stand before
  // the output path, because sox applies them to the file named after them. A missing tool or a
  // failed run is reported by EXPECT, so the path is returned even then.
  std::string sox(const std::string& name, const std::vector<std::string>& format) {
    const std::string tool = platform::testing::findTool("sox");
    EXPECT_FALSE(tool.empty()) << "outside tool 'sox' is not installed";
    const std::string path = (dir / name).string();
    std::vector<std::string> argv{tool, "-n"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.insert(argv.end(), {path, "synth", "1", "sine", "440"});
    std::string output;
    EXPECT_EQ(platform::testing::runTool(argv, &output), 0) << output;
    return path;
  }
  // Goes through raw bytes so that the carriage returns can be compared exactly.
  static std::string slurp(const fs::path& p) {
    const auto bytes = platform::testing::readFile(p);
    return std::string(bytes.begin(), bytes.end());
  }

  std::unique_ptr<engine::testing::ScopedEnvironment> env;
  platform::testing::TempDir dir;
  ::ui::ScriptedMessageBoxes boxes;
  ::ui::ScriptedFileDialogs files;
  BeepRecorder beeps;
};

// The help file names cover three situations: a bare name, a path that climbs out of its folder
// and no name at all. The contexts differ, so a test can tell which entry a help request came
// from.
std::vector<ErrorEntry> threeErrors() {
  return {{QStringLiteral("S0003: Medium error"), 0x30000 + 1086, QStringLiteral("DRIVER.HLP")},
          {QStringLiteral("P0102: File not found"), 0x30000 + 1215, QStringLiteral("../../etc/passwd")},
          {QStringLiteral("A0000: Bad address"), 0x30000 + 1094, QString()}};
}

TEST_F(CreationDialogs, ErrorListSavedAsOneCrLfLinePerEntryThroughATemporaryFile) {
  CDiscErrorsDlg dlg(threeErrors());
  // An ASSERT that fails in here leaves only the lambda, not the test.
  runModal(dlg, [&] {
    ASSERT_EQ(dlg.list()->count(), 3);
    EXPECT_FALSE(dlg.saveButton()->isHidden());
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "disc_creation_errors");
    const fs::path saved = dir / "errors.log";
    // The three lines come to 21 + 23 + 20 = 64 bytes, so writing over these 100 without
    // truncating would leave 36 of the old ones at the end, and the comparison would fail.
    platform::testing::writeFile(saved, std::vector<std::uint8_t>(100, 'x'));  // an older, longer file
    files.answer(QString::fromStdString(saved.string()));
    dlg.OnSaveAs();
    EXPECT_EQ(slurp(saved), "S0003: Medium error\r\nP0102: File not found\r\nA0000: Bad address\r\n");
    ASSERT_EQ(files.shown().size(), 1u);
    EXPECT_TRUE(files.shown()[0].save);
    EXPECT_EQ(files.shown()[0].fileName, QStringLiteral("error.log"));
    // Only errors.log may be in the folder at this point. The count has to come before taken.log
    // is made below.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";

    // A file that cannot be made shows its path and leaves what is there.
    fs::create_directories(dir / "taken.log");
    // A folder already has the chosen name, and a file cannot replace a folder whatever rights the
    // user running the test has.
    const QString blocked = QString::fromStdString((dir / "taken.log").string());
    files.answer(blocked);
    dlg.OnSaveAs();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(blocked)) << boxes.shown()[0].text.toStdString();
    EXPECT_TRUE(fs::is_directory(dir / "taken.log"));
    // This time the parent folder does not exist. The boxes add up over the whole test, so this
    // message is the second one.
    const QString missingFolder = QString::fromStdString((dir / "none" / "e.log").string());
    files.answer(missingFolder);
    dlg.OnSaveAs();
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown()[1].text.contains(missingFolder));
    dlg.EndDialog(::ui::IDOK);
  });

  CDiscErrorsDlg empty({});
  runModal(empty, [&] {
    EXPECT_EQ(empty.list()->count(), 0);
    EXPECT_TRUE(empty.saveButton()->isHidden());
    empty.EndDialog(::ui::IDOK);
  });
}

TEST_F(CreationDialogs, HelpOpensOnlyABareNameInTheHelpFolder) {
  std::vector<HelpRequest> opened;
  // Records the requests in place of opening help: one without a selection, then one for each of
  // the three rows, four in all.
  SetHelpService([&](const HelpRequest& r) { opened.push_back(r); });
  SetHelpFolder(QStringLiteral("/opt/discforge/help"));
  CDiscErrorsDlg dlg(threeErrors());
  runModal(dlg, [&] {
    dlg.OnHelp();  // no selection: the dialog's own help
    for (int row : {0, 1, 2}) {
      dlg.list()->setCurrentRow(row);
      dlg.OnHelp();
    }
    dlg.EndDialog(::ui::IDOK);
  });
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0].file, QString());
  EXPECT_EQ(opened[0].context, 2003u);
  EXPECT_EQ(opened[1].file, QStringLiteral("/opt/discforge/help/DRIVER.HLP"));
  EXPECT_EQ(opened[1].context, 0x30000u + 1086);
  // Only the file name is dropped. The entry's context still goes out, as it does for the entry
  // that has no help file.
  EXPECT_EQ(opened[2].file, QString()) << "a path in the driver's record is not followed";
  EXPECT_EQ(opened[2].context, 0x30000u + 1215);
  EXPECT_EQ(opened[3].file, QString());
  EXPECT_EQ(opened[3].context, 0x30000u + 1094);
  // The help folder is global as well, and TearDown does not reset it.
  SetHelpFolder(QString());
}

TEST_F(CreationDialogs, FindWavTakesOnlyAFileOfTheSameFormat) {
  const std::string original = sox("track.wav", {"-r", "44100", "-c", "2", "-b", "16"});
  const std::string other = sox("mono.wav", {"-r", "22050", "-c", "1", "-b", "16"});
  const std::string moved = (dir / "moved.wav").string();
  fs::copy_file(original, moved);
  auto source = engine::WAVResource::Create(original);
  ASSERT_TRUE(source);
  // The request points at the source's own wave, which was opened while the file was still there.
  // This is what a candidate is compared with once the path is gone.
  engine::LocateFileRequest request{source.get(), &source->Wave(), "No such file or directory"};
  fs::rename(original, dir / "gone.wav");

  CFindWavDlg dlg(request);
  const int result = runModal(dlg, [&] {
    EXPECT_FALSE(dlg.useTrackButton()->isEnabled()) << "a plain WAV source has no track to use";
    EXPECT_EQ(dlg.errorLabel()->text(), QStringLiteral("No such file or directory"));
    dlg.OnRetry();
    EXPECT_TRUE(dlg.isVisible()) << "Retry while the file is missing keeps the dialog";
    // The mono file differs in both sample rate and channel count, with the same 16 bits per
    // sample.
    files.answer(QString::fromStdString(other));
    dlg.OnFind();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{1171});
    EXPECT_EQ(boxes.shown()[0].text.toStdString(), "The WAV file \"" + other + "\" is different from \"" + original +
                                                       "\".\n\n Please try again to locate the correct file.");
    // One beep in all by now, although both a Retry on a missing file and a refused file came
    // before it.
    EXPECT_EQ(beeps.beeps, std::vector<unsigned>{::ui::MB_OK});
    // A byte copy of the original, so its format matches. Accepting it closes the dialog and
    // points the source at the new path.
    files.answer(QString::fromStdString(moved));
    dlg.OnFind();
  });
  EXPECT_EQ(result, ::ui::IDOK);
  EXPECT_EQ(dlg.answer(), 1);
  EXPECT_EQ(source->GetWavePath(), moved);

  // The same path again: found, the source left as it is.
  CFindWavDlg again(request);
  runModal(again, [&] {
    files.answer(QString::fromStdString(moved));
    again.OnFind();
  });
  EXPECT_EQ(again.answer(), 1);
  EXPECT_EQ(source->GetWavePath(), moved);
}

TEST_F(CreationDialogs, UseTrackNeedsACdSourceAndADrive) {
  engine::testing::FakePlayer player;
  engine::CDResource cd;
  engine::CWaveFile wave;
  engine::LocateFileRequest request{&cd, &wave, ""};
  // The services are set before the dialog is constructed in each pass, so that it sees the drive
  // state of that pass.
  for (bool drive : {true, false}) {
    player.hasDrive = drive;
    engine::AudioServices services;
    services.player = &player;
    engine::SetAudioServices(services);
    CFindWavDlg dlg(request);
    runModal(dlg, [&] {
      EXPECT_EQ(dlg.useTrackButton()->isEnabled(), drive);
      if (drive)
        dlg.OnUseTrack();
      else
        dlg.OnCancel();
    });
    // 2 means the track is to be used and 0 that the user cancelled. The answer 1, for a file that
    // was found, belongs to the test above.
    EXPECT_EQ(dlg.answer(), drive ? 2 : 0);
  }
}

TEST_F(CreationDialogs, SkippedTracksAndTheFailingItem) {
  // The first number of each track is its length in blocks, 300 and 22050, and the last is the
  // title that the skipped list shows.
  auto disc = makeDisc({{{300, true, 0, "Overture"}, {22050, true, 0, "Finale"}}});
  std::vector<engine::TrackDescriptor*> skipped{disc->GetFirstSession()->GetTrack(0),
                                                disc->GetFirstSession()->GetTrack(1)};
  CSkippedTracksDlg dlg(skipped);
  EXPECT_EQ(dlg.text()->text(), QStringLiteral("The following tracks will not be written because they require source "
                                               "material which is not available."));
  ASSERT_EQ(dlg.list()->count(), 2);
  EXPECT_EQ(dlg.list()->item(0)->text(), QStringLiteral("Overture"));
  EXPECT_EQ(dlg.list()->item(1)->text(), QStringLiteral("Finale"));

  CTrackPropsDlg track(*disc->GetFirstSession()->GetTrack(1));
  // At 75 blocks a second, 22050 blocks are 294 seconds, or 4 minutes 54 seconds with no blocks
  // over.
  EXPECT_EQ(track.lengthLabel()->text(), QStringLiteral("4:54:00 [22050 blocks]"));
  // 4500 blocks make a minute and 75 a second, so the sum gives one of each field and shows that
  // minutes, seconds and the remaining blocks are split correctly.
  EXPECT_EQ(CTrackPropsDlg::LengthText(4500 + 75 + 1), QStringLiteral("1:01:01 [4576 blocks]"));

  auto* page = new CFilePropsDlg(QStringLiteral("\\DATA\\REPORT.TXT"), QStringLiteral("12 KB"),
                                 QStringLiteral("/home/user/a/very/long/path/with/many/folders/inside/it/report.txt"));
  CPropsSheet sheet(1336, nullptr, page);
  const int r = runModal(sheet, [&] {
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("File properties"));
    // Nothing has been edited, yet the button must be enabled, since here it serves as the sheet's
    // OK.
    EXPECT_EQ(sheet.applyButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    EXPECT_EQ(page->nodeLabel()->text(), QStringLiteral("\\DATA\\REPORT.TXT"));
    // Only the end is compared, so the check holds whether or not the label shortens a long path.
    EXPECT_TRUE(page->sourceLabel()->text().endsWith(QStringLiteral("report.txt")));
    sheet.applyButton()->click();
  });
  EXPECT_EQ(r, ::ui::IDOK);
}

TEST_F(CreationDialogs, FindDataFileChecksTheSizeAndPointsTheNodeAtTheChosenFile) {
  // The constructor reports through this variable, and 1 is success. Starting from 0 keeps an
  // untouched value from passing.
  int dbResult = 0;
  layoutdb::Database db{(dir / "LAYOUT.TMP").string(), dbResult, 1};
  ASSERT_EQ(dbResult, 1);
  const std::string source = (dir / "report.txt").string();
  layoutdb::FileParams p;
  p.name = "\\REPORT.TXT";
  // A replacement must have this size: the 7-byte file below is refused and the 10-byte one
  // accepted. report.txt itself is never written, so the node names a missing file.
  p.size = 10;
  p.sourcePath = source;
  ASSERT_EQ(db.GetRootNode()->AddItem(&p, 1), 1);
  layoutdb::FNode* node = db.GetFile("\\REPORT.TXT");
  ASSERT_NE(node, nullptr);
  platform::testing::writeFile(dir / "short.txt", std::vector<std::uint8_t>(7, 'a'));
  platform::testing::writeFile(dir / "found.txt", std::vector<std::uint8_t>(10, 'b'));

  QtFileSourcePrompts prompts;
  // Passed in as the missing path and overwritten with the chosen one, so the caller can go on
  // with the new file.
  std::string path = source;
  ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
    // The cast is to a reference, so any other dialog opening here throws std::bad_cast and does
    // not go unnoticed.
    auto& find = dynamic_cast<CFindDataFileDlg&>(d);
    files.answer(QString::fromStdString((dir / "short.txt").string()));
    find.OnFind();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{1202});
    std::string kept;
    EXPECT_EQ(node->GetSourcePath(kept), source) << "a file of another size leaves the node";
    files.answer(QString::fromStdString((dir / "found.txt").string()));
    find.OnFind();
    return d.result();
  });
  // The choice must show in three places: the return value 1, the caller's path and the node's own
  // source path.
  EXPECT_EQ(prompts.AskForSourceFile(*node, "No such file or directory", path), 1);
  ::ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(path, (dir / "found.txt").string());
  std::string now;
  EXPECT_EQ(node->GetSourcePath(now), (dir / "found.txt").string());
}

// A dialog that ends without any button (the program quitting, its parent closing) must not tell
// the data source that the file was found.
TEST_F(CreationDialogs, FindDataFileClosedWithoutAnAnswerFindsNothing) {
  QtFileSourcePrompts prompts;
  std::string path = (dir / "missing.txt").string();
  ::ui::CDialog::setModalRunner([](::ui::CDialog&) { return int(::ui::IDCANCEL); });
  // This overload takes no layout node, so the path is the only thing that could change, and it
  // must not.
  EXPECT_EQ(prompts.AskForSourceFile("No such file or directory", path), 0);
  ::ui::CDialog::setModalRunner(nullptr);
  EXPECT_EQ(path, (dir / "missing.txt").string());

  // The qualified call goes straight to Qt's own done and skips any override, which is how a
  // dialog ends when none of its buttons was used.
  CFindDataFileDlg dlg({nullptr, QString(), QString::fromStdString(path)});
  runModal(dlg, [&] { dlg.QDialog::done(QDialog::Rejected); });
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CreationDialogs, WithSkipDisabledOnlyRetryFindAndAbortLeave) {
  CFindDataFileDlg dlg({nullptr, QStringLiteral("Cannot open file:"), QString::fromStdString((dir / "x").string())},
                       nullptr, true);
  const int r = runModal(dlg, [&] {
    EXPECT_FALSE(dlg.skipButton()->isEnabled());
    // Called directly because a disabled button cannot be clicked. The handler itself has to
    // ignore the request, without asking anything.
    dlg.OnSkip();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(boxes.shown().empty());
    boxes.answer(::ui::IDNO);
    dlg.OnAbort();
    EXPECT_TRUE(dlg.isVisible()) << "No keeps the dialog";
    boxes.answer(::ui::IDYES);
    dlg.OnCancel();  // Escape asks the same question
  });
  // Two values are in play: the modal loop returns IDCANCEL, while the dialog's own result is 0.
  EXPECT_EQ(r, ::ui::IDCANCEL);
  EXPECT_EQ(dlg.result(), 0);
  // One question from Abort and one from Escape. The ignored Skip added none.
  EXPECT_EQ(boxes.shownIds(), (std::vector<unsigned>{1198, 1198}));

  // Without the last constructor argument Skip is allowed, but it asks first and then ends with
  // result 2.
  CFindDataFileDlg skip({nullptr, QString(), QString()});
  runModal(skip, [&] {
    boxes.answer(::ui::IDYES);
    skip.OnSkip();
  });
  EXPECT_EQ(skip.result(), 2);
  // The boxes are shared with the dialog above, so only the newest id is looked at.
  EXPECT_EQ(boxes.shownIds().back(), 1222u);
}

TEST_F(CreationDialogs, PreparationErrorsAnswerSkipOrAbort) {
  QtFileSourcePrompts prompts;
  QtTrackPreparationPrompt track;
  for (bool skip : {true, false}) {
    ::ui::CDialog::setModalRunner([&](::ui::CDialog& d) {
      // The button is found by its visible text, ampersand included, so changing a caption means
      // changing this test too.
      for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == (skip ? QStringLiteral("&Skip") : QStringLiteral("&Abort"))) b->click();
      return d.result();
    });
    // The two prompts code Abort differently: the file prompt returns 2 and the track prompt 0.
    // Skip is 1 in both.
    EXPECT_EQ(prompts.ShowFileError(1213, "The file could not be read.", "/data/file.bin"), skip ? 1 : 2);
    EXPECT_EQ(track.AskSkipTrack("The current track could not be prepared."), skip ? 1 : 0);
  }
  ::ui::CDialog::setModalRunner(nullptr);
}

}  // namespace
}  // namespace recording::ui
