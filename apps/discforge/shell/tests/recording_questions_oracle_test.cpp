// The questions a disc creation asks in the program, answered through the program's own dialogs
// by reading their text: a source file gone since it was added, a WAV gone, a recorded disc in the
// recorder, the blank disc for a second copy; and Joliet chosen in Disc Properties, judged on the
// recorded disc by isoinfo.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "apps/discforge/recording_ui/creation_dialogs.h"
#include "apps/discforge/recording_ui/disc_properties.h"
#include "apps/discforge/shell/prompt_dialogs.h"
#include "apps/discforge/shell/tests/recording_app_fixture.h"
#include "model/engine/vbt.h"
#include "platform/scsi/disc_change.h"
#include "platform/scsi/disc_file.h"

namespace discforge::shell::testing {
namespace {

constexpr unsigned kCreateCd = 32771, kDiscProperties = 32773;

// Every label of a dialog, one a line.
std::string labelsOf(const QWidget& d) {
  std::string out;
  for (const QLabel* l : d.findChildren<QLabel*>())
    if (!l->text().isEmpty()) out += l->text().toStdString() + "\n";
  return out;
}

bool clickButton(QWidget& d, const QString& text) {
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text() == text) {
      b->click();
      return true;
    }
  return false;
}

class RecordingQuestions : public RecordingAppTest {
 protected:
  // A layout of one data file (and its folder), nothing else.
  fs::path addDataFile(const std::string& name, std::size_t size) {
    app->document()->CreateDefaultFileSystem();
    app->mainFrame()->executeCommand(32799);
    const fs::path src = home() / "src";
    fs::create_directories(src);
    Bytes bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 31 + 7);
    platform::testing::writeFile(src / name, bytes);
    EXPECT_EQ(app->mainFrame()->dataView()->AddFiles({(src / name).string()}, false, nullptr, false), 1);
    return src / name;
  }

  // A new blank disc file, swapped into the running program's recorder.
  fs::path insertBlank(const std::string& name) {
    const fs::path disc = home() / name;
    {
      scsi::DiscFile blank;
      EXPECT_TRUE(scsi::DiscFile::createBlank(disc, scsi::DiscDescription{}.capacity, blank).isOk());
    }
    EXPECT_TRUE(scsi::changeDisc("sim:Recorder", disc).isOk());
    return disc;
  }

  // "Check Media": its text kept, a blank disc put in, Retry until the recorder takes it.
  int answerCheckMedia(recording::ui::CCheckMediaDlg& d, const std::string& blankName) {
    d.show();
    mediaQuestions.push_back(d.message()->text().toStdString());
    blanks.push_back(insertBlank(blankName));
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         d.isVisible() && std::chrono::steady_clock::now() < end;)
      d.retryButton()->click();
    EXPECT_FALSE(d.isVisible()) << "the recorder never took the blank disc";
    return d.result();
  }

  // The setup sheet, OK'd after `body` acted on its General page.
  void discProperties(const std::function<void(recording::ui::CDiscGeneralPage&)>& body) {
    int shown = 0;
    answerDialog = [&](ui::CDialog& d) -> int {
      auto* sheet = dynamic_cast<recording::ui::CDiscPropertiesSheet*>(&d);
      if (!sheet) return -1;
      ++shown;
      d.show();
      body(*sheet->generalPage());
      sheet->OnOK();
      return d.result();
    };
    app->mainFrame()->executeCommand(kDiscProperties);
    answerDialog = nullptr;
    EXPECT_EQ(shown, 1);
  }

  // Idle time until the background worker has the layout's tracks ready.
  void generate() {
    app->OnIdle(1);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         std::chrono::steady_clock::now() < end;) {
      const int r = app->worker()->WaitTracksReady(100);
      if (r == engine::kVbtWaitTracksReady) return;
      if (r == engine::kVbtWaitRequest) (void)app->worker()->AnswerPendingQuestion();
    }
    ADD_FAILURE() << "the layout was never generated";
  }

  void twoCopiesAfterADisc(bool pushedIn, const std::string& firstQuestion);

  std::vector<std::string> mediaQuestions;
  std::vector<fs::path> blanks;
};

// A source file deleted after the layout was generated. Gone before Create CD, it is found by the
// check of the sources, made again since the folder changed: "moved or deleted" is asked before
// anything is written and Continue leaves it out of the disc. Gone once the recording began, the
// find-data-file question names it and Skip leaves it out (its data zeros), the disc-creation
// error list naming it.
TEST_F(RecordingQuestions, ASourceFileGoneIsAskedForAndLeftOut) {
  const fs::path kept = addDataFile("KEEP.BIN", 20000);
  for (const bool midRecording : {false, true}) {
    SCOPED_TRACE(midRecording ? "gone once the recording began" : "gone before Create CD");
    const std::string name = midRecording ? "GONE2.BIN" : "GONE1.BIN";
    const fs::path gone = kept.parent_path() / name;
    platform::testing::writeFile(gone, Bytes(30000, 0x5A));
    ASSERT_EQ(app->mainFrame()->dataView()->AddFiles({gone.string()}, false, nullptr, false), 1);
    generate();
    ASSERT_FALSE(HasFailure());
    if (!midRecording) fs::remove(gone);
    onProgress = [&] {
      if (midRecording) fs::remove(gone);
    };
    std::vector<std::string> found, moved;
    answerDialog = [&](ui::CDialog& d) -> int {
      if (auto* prompt = dynamic_cast<CGeneratorPromptDlg*>(&d)) {
        d.show();
        moved.push_back(labelsOf(d));
        EXPECT_TRUE(clickButton(*prompt, "&Continue"));
        return d.result();
      }
      auto* find = dynamic_cast<recording::ui::CFindDataFileDlg*>(&d);
      if (!find) return -1;
      d.show();
      found.push_back(labelsOf(d));
      find->skipButton()->click();
      return d.result();
    };
    progressTexts.clear();
    progressShown = 0;
    app->mainFrame()->executeCommand(kCreateCd);
    onProgress = nullptr;
    answerDialog = nullptr;
    ASSERT_EQ(progressShown, 1);
    const bool listed = std::any_of(progressTexts.begin(), progressTexts.end(), [&](const std::string& t) {
      return t.rfind("  ", 0) == 0 && t.find(gone.string()) != std::string::npos;
    });
    if (midRecording) {
      ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(otherDialogs);
      EXPECT_NE(found[0].find(gone.string()), std::string::npos) << found[0];
      EXPECT_NE(found[0].find("No such file or directory"), std::string::npos) << found[0];
      EXPECT_EQ(moved, std::vector<std::string>{});
      EXPECT_TRUE(listed) << ::testing::PrintToString(progressTexts);
    } else {
      ASSERT_EQ(moved.size(), 1u) << ::testing::PrintToString(otherDialogs);
      EXPECT_NE(moved[0].find("Some source files have been moved or deleted"), std::string::npos) << moved[0];
      EXPECT_EQ(found, std::vector<std::string>{});
      EXPECT_FALSE(listed) << ::testing::PrintToString(progressTexts);
    }
    const fs::path disc = discOf("Recorder");
    ASSERT_NO_FATAL_FAILURE(insertBlank(midRecording ? "blank2" : "blank1"));
    EXPECT_EQ(exportDisc(disc), std::vector<std::string>{"data"});
    const std::string listing = isoListing(home() / "out" / "track01.iso");
    EXPECT_NE(listing.find("KEEP.BIN"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(name) != std::string::npos, midRecording) << listing;
  }
  stop();
}

// Each message box an add shows is a time the main loop idles, as a real box's own loop does:
// the background worker may start on the layout as it stands then.
class IdlingBoxes : public ui::MessageBoxes {
 public:
  IdlingBoxes(ui::MessageBoxes& answers, std::function<void()> idle) : answers_(answers), idle_(std::move(idle)) {
    ui::setMessageBoxes(this);
  }
  ~IdlingBoxes() override { ui::setMessageBoxes(&answers_); }
  int show(const ui::MessageBoxRequest& request) override {
    idle_();
    return answers_.show(request);
  }

 private:
  ui::MessageBoxes& answers_;
  std::function<void()> idle_;
};

// An add that asks about one item (a file dated after 2038, "corrupt", answered Yes to go on)
// while the worker lays out the part already added: the files entered after the question are
// placed by the disc's own generation, made again since the layout changed, and every file is on
// the disc with its bytes (xorriso's extraction), none at block 0 reading as zeros.
TEST_F(RecordingQuestions, FilesAddedAfterAQuestionReachTheDiscWhole) {
  REQUIRE_TOOL(xorriso, "xorriso");
  app->document()->CreateDefaultFileSystem();
  app->mainFrame()->executeCommand(32799);
  const fs::path first = home() / "src" / "ONE", second = home() / "src" / "TWO";
  std::vector<Bytes> expected;
  for (const fs::path& folder : {first, second}) {
    fs::create_directories(folder);
    for (int i = 0; i < 6; ++i) {
      Bytes bytes(3000 + std::size_t(i) * 1111 + (folder == second ? 50 : 0));
      for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = std::uint8_t(b * 29 + std::size_t(i) * 7 + 1);
      if (folder == second) bytes[0] = 0xEE;
      const fs::path file = folder / ("F" + std::to_string(i) + ".BIN");
      platform::testing::writeFile(file, bytes);
      expected.push_back(bytes);
    }
  }
  const fs::path dated = first / "DATED.BIN";
  platform::testing::writeFile(dated, Bytes(4000, 0x44));
  const struct timespec in2040[2] = {{2208988800, 0}, {2208988800, 0}};  // 2040-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, dated.c_str(), in2040, 0), 0);
  int idles = 0;
  {
    IdlingBoxes idling(boxes, [&] {
      ++idles;
      generate();
    });
    // Both folders and their twelve files; the dated file is left out.
    EXPECT_EQ(app->mainFrame()->dataView()->AddFiles({first.string(), second.string()}, false, nullptr, false), 14);
  }
  ASSERT_EQ(boxes.shownIds(), std::vector<unsigned>{6022});
  EXPECT_EQ(idles, 1);
  app->mainFrame()->executeCommand(kCreateCd);
  ASSERT_EQ(progressShown, 1);
  ASSERT_EQ(progressTexts.size(), 1u);
  EXPECT_EQ(progressTexts[0], "Completed without errors");
  const fs::path disc = discOf("Recorder");
  stop();
  ASSERT_EQ(exportDisc(disc), std::vector<std::string>{"data"});
  std::string out;
  ASSERT_EQ(platform::testing::runTool({xorriso, "-osirrox", "on", "-indev", (home() / "out" / "track01.iso").string(),
                                        "-extract", "/", (home() / "files").string()},
                                       &out),
            0)
      << out;
  std::vector<Bytes> found;
  for (const auto& e : fs::recursive_directory_iterator(home() / "files"))
    if (e.is_regular_file()) found.push_back(platform::testing::readFile(e.path()));
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found.size(), expected.size());
  EXPECT_TRUE(found == expected) << "a file's bytes on the disc are not its source's";
}

// A WAV removed after it was added: the track-preparation question; Skip records the rest.
TEST_F(RecordingQuestions, AWaveGoneIsAskedForAndItsTrackSkipped) {
  buildLayout();
  ASSERT_FALSE(HasFailure());
  fs::remove(waves[0]);
  std::vector<std::string> asked;
  answerDialog = [&](ui::CDialog& d) -> int {
    if (!dynamic_cast<recording::ui::CTrackPrepErrorDlg*>(&d)) return -1;
    d.show();
    asked.push_back(labelsOf(d));
    EXPECT_TRUE(clickButton(d, "&Skip"));
    return d.result();
  };
  app->mainFrame()->executeCommand(kCreateCd);
  ASSERT_EQ(asked.size(), 1u) << ::testing::PrintToString(otherDialogs);
  EXPECT_NE(asked[0].find("You may choose to either skip this track"), std::string::npos) << asked[0];
  ASSERT_EQ(progressShown, 1);
  const fs::path disc = discOf("Recorder");
  stop();
  EXPECT_EQ(exportDisc(disc), (std::vector<std::string>{"data", "audio"}));
}

// Two copies: after the first the program asks for the next blank disc (the write plan checked a
// blank disc in the recorder, so a blank one is asked for); both discs read the same.
TEST_F(RecordingQuestions, TheSecondCopyWaitsForTheNextBlankDiscAndEqualsTheFirst) {
  addDataFile("COPY.BIN", 90000);
  copies = 2;
  const fs::path first = discOf("Recorder");
  answerDialog = [&](ui::CDialog& d) -> int {
    auto* check = dynamic_cast<recording::ui::CCheckMediaDlg*>(&d);
    return check ? answerCheckMedia(*check, "second.disc") : -1;
  };
  app->mainFrame()->executeCommand(kCreateCd);
  ASSERT_EQ(mediaQuestions.size(), 1u);
  EXPECT_EQ(mediaQuestions[0].rfind("Disc creation was successful. Please insert a blank disc for the next copy.", 0),
            0u)
      << mediaQuestions[0];
  EXPECT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  ASSERT_EQ(blanks.size(), 1u);
  stop();
  scsi::testing::ExportedDisc one, two;
  ASSERT_TRUE(scsi::testing::exportDisc(first, home() / "one", one));
  ASSERT_TRUE(scsi::testing::exportDisc(blanks[0], home() / "two", two));
  const Bytes a = platform::testing::readFile(one.bin), b = platform::testing::readFile(two.bin);
  EXPECT_GT(a.size(), 90000u);
  EXPECT_TRUE(a == b) << a.size() << " and " << b.size() << " bytes";
  EXPECT_EQ(scsi::testing::trackKinds(two.cue), std::vector<std::string>{"data"});
}

// After a recording of one copy the tray is open; pushed in with the recorded disc (its session
// closed) or left open (the check closes it, as its Retry would), the next recording of two copies
// asks through Check Media for another disc before the first copy (`firstQuestion` says why) and
// for the next blank disc before the second; the two new discs read the same.
void RecordingQuestions::twoCopiesAfterADisc(bool pushedIn, const std::string& firstQuestion) {
  addDataFile("COPY.BIN", 90000);
  closeDisc = 1;
  app->mainFrame()->executeCommand(kCreateCd);
  ASSERT_EQ(progressShown, 1);
  ASSERT_EQ(progressTexts[0], "Completed without errors");
  ASSERT_TRUE(mediaQuestions.empty());
  if (pushedIn) {
    ASSERT_TRUE(scsi::changeDisc("sim:Recorder", discOf("Recorder")).isOk());
  }
  copies = 2;
  answerDialog = [&](ui::CDialog& d) -> int {
    auto* check = dynamic_cast<recording::ui::CCheckMediaDlg*>(&d);
    return check ? answerCheckMedia(*check, "copy" + std::to_string(blanks.size() + 1) + ".disc") : -1;
  };
  app->mainFrame()->executeCommand(kCreateCd);
  answerDialog = nullptr;
  ASSERT_EQ(progressShown, 2);
  EXPECT_EQ(progressTexts.back(), "Completed without errors");
  ASSERT_EQ(mediaQuestions.size(), 2u) << ::testing::PrintToString(mediaQuestions);
  EXPECT_EQ(mediaQuestions[0].rfind(firstQuestion, 0), 0u) << mediaQuestions[0];
  EXPECT_EQ(mediaQuestions[1].rfind("Disc creation was successful. Please insert a blank disc for the next copy.", 0),
            0u)
      << mediaQuestions[1];
  EXPECT_TRUE(otherDialogs.empty()) << ::testing::PrintToString(otherDialogs);
  ASSERT_EQ(blanks.size(), 2u);
  stop();
  scsi::testing::ExportedDisc one, two;
  ASSERT_TRUE(scsi::testing::exportDisc(blanks[0], home() / "one", one));
  ASSERT_TRUE(scsi::testing::exportDisc(blanks[1], home() / "two", two));
  const Bytes a = platform::testing::readFile(one.bin), b = platform::testing::readFile(two.bin);
  EXPECT_GT(a.size(), 90000u);
  EXPECT_TRUE(a == b) << a.size() << " and " << b.size() << " bytes";
  ASSERT_EQ(exportDisc(blanks[0]), std::vector<std::string>{"data"});
  const std::string listing = isoListing(home() / "out" / "track01.iso");
  EXPECT_NE(listing.find("COPY.BIN"), std::string::npos) << listing;
}

TEST_F(RecordingQuestions, AClosedDiscPushedInAgainIsAskedAwayBeforeEachOfTwoCopies) {
  twoCopiesAfterADisc(true,
                      "The disc in the CD Recorder is either write protected or is not writeable. Please insert a disc "
                      "with at least 1 free track(s)");
}

TEST_F(RecordingQuestions, ATrayLeftOpenIsClosedAndItsDiscAskedAwayBeforeEachOfTwoCopies) {
  twoCopiesAfterADisc(false,
                      "The disc in the CD Recorder is either write protected or is not writeable. Please insert a disc "
                      "with at least 1 free track(s)");
}

// Joliet chosen in Disc Properties on a new layout (its warning answered OK) is the file system
// recorded, and the sheet shows it when it opens again; the page counts the layout's file and
// its size.
TEST_F(RecordingQuestions, JolietChosenInDiscPropertiesIsRecorded) {
  std::string shownFirst;
  boxes.clear();
  discProperties([&](recording::ui::CDiscGeneralPage& page) {
    shownFirst = page.fileSystemList()->currentText().toStdString();
    EXPECT_TRUE(page.fileSystemList()->isEnabled());
    page.fileSystemList()->setCurrentIndex(page.fileSystemList()->findText("Joliet", Qt::MatchFixedString));
    page.OnFileSystemSelected();
  });
  EXPECT_EQ(shownFirst, "ISO9660");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_TRUE(boxes.shown()[0].text.startsWith("Warning:  CDs written using the Joliet File System"))
      << boxes.shown()[0].text.toStdString();

  app->mainFrame()->executeCommand(32799);
  const fs::path src = home() / "src" / "Long folder name";
  fs::create_directories(src);
  platform::testing::writeFile(src / "a file with a long name.bin", Bytes(5 * 1048576, 0x33));
  ASSERT_EQ(app->mainFrame()->dataView()->AddFiles({src.string()}, false, nullptr, false), 2);

  std::string shownAgain, dataCount;
  discProperties([&](recording::ui::CDiscGeneralPage& page) {
    shownAgain = page.fileSystemList()->currentText().toStdString();
    dataCount = page.dataCountText()->text().toStdString();
  });
  EXPECT_EQ(shownAgain, "Joliet");
  EXPECT_EQ(dataCount, "1 data files in this disc layout (5.0 Mb).");

  app->mainFrame()->executeCommand(kCreateCd);
  ASSERT_EQ(progressShown, 1);
  const fs::path disc = discOf("Recorder");
  stop();
  ASSERT_EQ(exportDisc(disc), std::vector<std::string>{"data"});
  const std::string isoinfo = platform::testing::findTool("isoinfo");
  ASSERT_FALSE(isoinfo.empty()) << "isoinfo is needed";
  std::string volume, names;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-d", "-i", (home() / "out" / "track01.iso").string()}, &volume), 0);
  EXPECT_NE(volume.find("Joliet with UCS level"), std::string::npos) << volume;
  ASSERT_EQ(platform::testing::runTool({isoinfo, "-J", "-l", "-i", (home() / "out" / "track01.iso").string()}, &names),
            0);
  // The long name whole, as only the Joliet tree holds it (its case is the generator's).
  EXPECT_NE(QString::fromStdString(names).indexOf("a file with a long name.bin", 0, Qt::CaseInsensitive), -1) << names;
}

}  // namespace
}  // namespace discforge::shell::testing
