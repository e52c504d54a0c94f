// Layout validation: the special files of the disc properties, and the walk over the layout's
// files against their sources, answered by a scripted user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generation_fixture.h"
#include "model/database/iterators.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/isogen_strings.h"

using namespace fsgen;
using namespace fsgen::isogen;
using fsgen::testing::RecordingWindow;
using fsgen::testing::ScopedUiRequests;
using fsgen::testing::SourceLayout;

namespace {

// Runs validation over small layouts with real source files and checks the result code, the
// dialogs raised and what is left in the layout. Answers are scripted through ScopedUiRequests
// before the call, and that object has to stay alive during it. Where changes matter, the sources
// are altered on disk after being entered in the layout, which creates the differences the walk
// should find. Each case makes a new generator, so a remembered answer cannot carry over, and
// progress is read from the recording window's log.
class Validation : public platform::testing::HomeFixture {};

// Changes the file's dates and leaves its size and bytes alone, so a difference that validation
// then reports can only come from the date.
void touch(const std::filesystem::path& p, std::time_t mtime) {
  struct utimbuf t {
    mtime, mtime
  };
  ASSERT_EQ(::utime(p.c_str(), &t), 0);
}

// Whether the layout still has a file of that path (a walk: cached handles outlive removals).
bool inLayout(SourceLayout& l, const std::string& path) {
  BFAllIterator it(l.db.GetRootNode());
  AllNode* node = nullptr;
  while (it.GetNext(node)) {
    std::string p;
    // The layout gives paths without a leading backslash while the tests write one, so it is added
    // before comparing.
    if (node && node->GetType() == 'F' && "\\" + node->GetCompletePathInLayout(p) == path) return true;
  }
  return false;
}

}  // namespace

TEST_F(Validation, SpecialFilesMustBeInTheRoot) {
  SourceLayout layout;
  layout.file("\\COPY.TXT", 10);
  layout.file("\\SUB\\ABSTRACT.TXT", 10);
  struct Case {
    const char* publisher;
    const char* copyright;
    const char* abstract;
    int answer;
    std::vector<int> asked;
    ISORETURN result;
  } cases[] = {
      {"_PUB.TXT", "", "", kIdNo, {10016}, kIsoStopped},      // missing, the user stops
      {"_PUB.TXT", "", "", kIdYes, {10016}, kIsoOk},          // missing, the user goes on
      {"PUB.TXT", "copy.txt", "", kIdNo, {}, kIsoOk},         // no '_': not a file; case-blind match
      {"", "", "ABSTRACT.TXT", kIdNo, {10014}, kIsoStopped},  // only in a subdirectory
  };
  for (const Case& c : cases) {
    ScopedUiRequests ui;
    // Both messages get the same answer, so the list of asked ids shows which check spoke up and
    // not which one happened to be scripted.
    ui.questions.always(10016, c.answer);
    ui.questions.always(10014, c.answer);
    IsoFileSys fs(&layout.db, nullptr, true, 18);
    fs.SetPubId(c.publisher);
    fs.SetCopyFileId(c.copyright);
    fs.SetAbstFileId(c.abstract);
    EXPECT_EQ(fs.ValidateFileSysSpecificInfo(), c.result) << c.publisher << c.abstract;
    EXPECT_EQ(ui.questions.askedIds(), c.asked) << c.publisher << c.abstract;
    ui.questions.always(10016, c.answer);
    // The full validation includes the special-file check and must end the same way. It also has
    // to work without a window.
    EXPECT_EQ(fs.ValidateFileSys(nullptr), c.result);
  }
  ScopedUiRequests ui;
  ui.questions.always(10016, kIdYes);
  IsoFileSys fs(&layout.db, nullptr, true, 18);
  fs.SetPubId("_PUB.TXT");
  fs.ValidateFileSysSpecificInfo();
  // The message names the file without the '_', which only marks the publisher text as a file
  // name.
  EXPECT_EQ(ui.questions.asked().at(0).text, formatMessage(isogenString(10016), {"PUB.TXT"}));
}

TEST_F(Validation, ChangedAndMissingSourcesFollowTheAnswers) {
  // The changed answers are used up one per dialog. A list shorter than the three changed files
  // therefore works only if its answer covers the rest or ends the walk. In "delete then update"
  // three dialogs lead to one file removed and two updated.
  struct Case {
    const char* name;
    std::vector<int> changedAnswers;  // to dialog 10020, in order
    int missingAnswer;                // to dialog 10021
    int changedDialogs;               // how many 10020 dialogs appear
    int updated, removed;             // of the three changed files
    bool missingKept;
    ISORETURN result;
  } cases[] = {
      {"update each", {kChangedUpdate, kChangedUpdate, kChangedUpdate}, kMissingYes, 3, 3, 0, false, kIsoOk},
      {"update all", {kChangedUpdateAll}, kMissingNo, 1, 3, 0, true, kIsoOk},
      {"delete all", {kChangedDeleteAll}, kMissingYes, 1, 0, 3, false, kIsoOk},
      {"delete then update", {kChangedDelete, kChangedUpdate, kChangedUpdate}, kMissingNo, 3, 2, 1, true, kIsoOk},
      {"stop", {kChangedStop}, kMissingYes, 1, 0, 0, true, kIsoStopped},
  };
  for (const Case& c : cases) {
    SourceLayout layout;
    layout.file("\\A.TXT", 100);
    layout.file("\\B.TXT", 100);
    layout.file("\\D\\C.TXT", 100);
    layout.file("\\D\\SAME.TXT", 100);
    layout.file("\\GONE.TXT", 100);
    // A and C grow, B only gets a new date; GONE disappears.
    platform::testing::writeFile(layout.sourceOf("\\A.TXT"), std::vector<std::uint8_t>(150, 1));
    // 70 bytes against the 100 entered: a smaller size counts as a change just as A's 150 does.
    platform::testing::writeFile(layout.sourceOf("\\D\\C.TXT"), std::vector<std::uint8_t>(70, 1));
    touch(layout.sourceOf("\\B.TXT"), 1600000000);
    std::filesystem::remove(layout.sourceOf("\\GONE.TXT"));

    ScopedUiRequests ui;
    for (int a : c.changedAnswers) ui.questions.answer(kDlgValidateChanged, a);
    ui.questions.always(kDlgValidateMissing, c.missingAnswer);
    // No date choice is set, yet the bare date change of B.TXT is expected to raise a dialog, so
    // files keep their own dates by default.
    IsoFileSys fs(&layout.db, nullptr, true, 18);
    RecordingWindow window;
    EXPECT_EQ(fs.ValidateFileSys(&window), c.result) << c.name;

    const auto ids = ui.questions.askedIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kDlgValidateChanged), c.changedDialogs) << c.name;
    // A stop can end the walk before it reaches GONE.TXT, so the dialog for missing files is
    // counted only when the walk was completed.
    if (c.result == kIsoOk) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), kDlgValidateMissing), 1) << c.name;
    }
    int updated = 0, removed = 0;
    for (const char* p : {"\\A.TXT", "\\B.TXT", "\\D\\C.TXT"}) {
      // Presence is settled by the walk before GetFile is called, since a handle looked up by path
      // may belong to a file already removed.
      if (!inLayout(layout, p)) {
        ++removed;
        continue;
      }
      FNode* f = layout.db.GetFile(p);
      struct stat st {};
      ASSERT_EQ(::stat(layout.sourceOf(p).c_str(), &st), 0);
      // A file counts as updated only if the layout now has both the size and the date of its
      // source.
      if (f->GetSize() == st.st_size && f->GetTime() == static_cast<std::int32_t>(st.st_mtime)) ++updated;
    }
    EXPECT_EQ(updated, c.updated) << c.name;
    EXPECT_EQ(removed, c.removed) << c.name;
    EXPECT_EQ(inLayout(layout, "\\GONE.TXT"), c.missingKept) << c.name;
    // An unchanged file must survive every answer, including the one that deletes all changed
    // files.
    EXPECT_TRUE(inLayout(layout, "\\D\\SAME.TXT")) << c.name;
  }
}

TEST_F(Validation, ADateChangeCountsOnlyWhenFilesKeepTheirOwnDates) {
  for (USEDATE choice : {kUseFileDate, kUseSpecificDate, kUseWriteDate}) {
    SourceLayout layout;
    layout.file("\\A.TXT", 100);
    touch(layout.sourceOf("\\A.TXT"), 1600000000);
    ScopedUiRequests ui;
    ui.questions.always(kDlgValidateChanged, kChangedUpdate);
    IsoFileSys fs(&layout.db, nullptr, true, 18);
    // Only the date differs here. It matters when the files' own dates go onto the disc; the other
    // two choices replace them, so nothing is asked.
    fs.SetSpecificDateType(choice);
    EXPECT_EQ(fs.ValidateFileSys(nullptr), kIsoOk);
    EXPECT_EQ(ui.questions.askedIds().size(), choice == kUseFileDate ? 1u : 0u) << choice;
  }
}

TEST_F(Validation, DepthQuestionComesOnceAndIsRemembered) {
  const std::string deep = "\\L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8";  // a file here sits at level 9
  for (int answer : {kIdNo, kIdYes}) {
    SourceLayout layout;
    layout.file("\\L1\\L2\\L3\\L4\\L5\\L6\\L7\\OK.TXT", 10);  // level 8 passes
    layout.file(deep + "\\X.TXT", 10);
    layout.file(deep + "\\Y.TXT", 10);
    ScopedUiRequests ui;
    ui.questions.always(10006, answer);
    IsoFileSys fs(&layout.db, nullptr, true, 18);
    EXPECT_EQ(fs.ValidateFileSys(nullptr), answer == kIdYes ? kIsoOk : kIsoStopped);
    // X.TXT and Y.TXT both lie too deep, yet there is one question: "no" ends the walk at once,
    // and "yes" sets the generator's depth flag, which lets the second file through.
    EXPECT_EQ(ui.questions.askedIds(), std::vector<int>{10006});
    EXPECT_EQ(fs.CanExceedMaxLevel(), answer == kIdYes ? 1 : 0);
    if (answer == kIdYes) {
      EXPECT_EQ(fs.ValidateFileSys(nullptr), kIsoOk);
      EXPECT_EQ(ui.questions.askedIds().size(), 1u);  // the archived answer holds
    }
  }
}

namespace {

// Volumes whose labels a test scripts: each read of a path gives the next scripted label.
class ScriptedVolumes : public SourceVolumes {
 public:
  // Hands out the scripted labels in order and "DATA.1" once they run out. Counting the reads lets
  // the test tell how often the disk was looked at.
  std::string Label(const std::string&) override {
    ++reads;
    if (labels.empty()) return "DATA.1";
    std::string l = labels.front();
    labels.erase(labels.begin());
    return l;
  }
  std::string DriveName(const std::string&) override { return "/media/disk"; }
  std::vector<std::string> labels;
  int reads = 0;
};

}  // namespace

TEST_F(Validation, InsertDiskPromptUntilTheRightLabel) {
  SourceLayout layout;
  layout.file("\\A.TXT", 10);
  layout.file("\\B.TXT", 10);
  // Both files come from the disk labelled "DATA1" (a label's first '.' is not compared).
  for (const char* p : {"\\A.TXT", "\\B.TXT"}) {
    FNode* f = layout.db.GetFile(p);
    // The file is entered again with its own name, size, date and source, so the volume label is
    // the only thing added and validation finds no other difference.
    layoutdb::FileParams params;
    params.name = f->GetName();
    params.size = f->GetSize();
    params.time = f->GetTime();
    params.sourcePath = layout.sourceOf(p).string();
    params.volumeLabel = "DATA1";
    ASSERT_TRUE(layout.db.GetRootNode()->AddFile(&params, 1, nullptr, nullptr));
  }
  ScriptedVolumes volumes;
  setSourceVolumes(&volumes);
  volumes.labels = {"OTHER", "STILL_OTHER"};  // then "DATA.1"
  ScopedUiRequests ui;
  ui.questions.always(kMsgInsertDisk, kIdOk);
  IsoFileSys fs(&layout.db, nullptr, true, 18);
  RecordingWindow window;
  EXPECT_EQ(fs.ValidateFileSys(&window), kIsoOk);
  // The setting holds a pointer to a local object, so it is cleared before the assertions below,
  // one of which can leave the test early.
  setSourceVolumes(nullptr);

  const auto asked = ui.questions.asked();
  ASSERT_EQ(asked.size(), 2u);  // two wrong disks, one prompt each; the second file asks nothing
  EXPECT_EQ(asked[0].text, "Please insert the disk labeled \"DATA1\" into drive /media/disk");
  // One read each for "OTHER", "STILL_OTHER" and "DATA.1". B.TXT wants the same label, so its disk
  // is not read again.
  EXPECT_EQ(volumes.reads, 3);
  // The window is told the wanted label once, however many prompts it took to get there.
  EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "606 DATA1"), 1);
}

TEST_F(Validation, ProgressMessagesAndStopFromTheWindow) {
  {
    SourceLayout empty;
    IsoFileSys fs(&empty.db, nullptr, true, 18);
    RecordingWindow window;
    EXPECT_EQ(fs.ValidateFileSys(&window), kIsoOk);
    // With no files to walk, the log holds just the opening text and the final 100.
    EXPECT_EQ(window.log, (std::vector<std::string>{"600 Validating layout", "601 100"}));
  }
  SourceLayout layout;
  for (int i = 0; i < 12; ++i) layout.file("\\F" + std::to_string(i) + ".TXT", 10);
  IsoFileSys fs(&layout.db, nullptr, true, 18);
  RecordingWindow window;
  EXPECT_EQ(fs.ValidateFileSys(&window), kIsoOk);
  EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "604"), 12);
  // Steps of 10 per two files (12 / 10 rounded up), then the final 100.
  EXPECT_EQ(
      std::count_if(window.log.begin(), window.log.end(), [](const std::string& s) { return s.rfind("601", 0) == 0; }),
      7);
  EXPECT_EQ(window.log.back(), "601 100");

  RecordingWindow stopping;
  stopping.stopAtFileDone = 2;
  fs.ValidateFileSys(&stopping);
  // The value 2 lets three file messages through, so the count starts at zero: the third message
  // returns the stop, and the other nine files send none.
  EXPECT_EQ(std::count(stopping.log.begin(), stopping.log.end(), "604"), 3);
}
