/*
 * Takes the document through New, Open, Save, Save As and Close on real files and checks what is
 * left on disk, in its title and path, and in its modified and undo state. Two temporary folders
 * keep working files apart from the sounds being edited, while scripted prompts and progress play
 * the user. A test typically writes a sound, opens it, changes a block through the sequence and
 * then saves or closes. File bytes read beforehand show whether an operation touched the file.
 */
#include "apps/waveedit/model/wave_doc.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;
using testing::ScriptedProgress;
using testing::writeWave;

// Answers the document's questions from its fields and records what was asked, so a test sets the
// answer before the call and reads the record after it. Untouched, it confirms a save, discards on
// close and cancels Save As.
struct Prompts : DocPrompts {
  bool ConfirmSave(const std::string& p) override {
    confirmed.push_back(p);
    return true;
  }
  std::optional<std::string> AskSaveAsPath(const std::string&) override {
    ++asked;
    return saveAsPath;
  }
  void ReportSaveFailure(const std::string& p, const std::string&) override { failures.push_back(p); }
  CloseAnswer AskToSaveOnClose(const std::string& name) override {
    askedToSave.push_back(name);
    return closeAnswer;
  }
  std::vector<std::string> confirmed, failures, askedToSave;
  CloseAnswer closeAnswer = CloseAnswer::discard;
  std::optional<std::string> saveAsPath;
  int asked = 0;
};

class DocTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // Joining an empty name leaves a separator at the end of the path; wd() relies on it, as it
    // appends the name directly.
    settings.m_workingDirectory = (work.path() / "").string();
    settings.m_blockSize = 1024;
  }
  std::string wd(const std::string& name) { return settings.m_workingDirectory + name; }
  // Replaces a whole block of 1024 bytes, 512 frames of two-byte mono, without reading it first.
  // The write goes straight to the sequence, so the document's modified flag is raised by hand.
  void edit(CWAVEDoc& doc, std::uint32_t index, std::uint8_t v) {
    CDataBlock b(index, {8000, 2, 1}, 1024);
    std::fill(b.data(), b.data() + 1024, v);
    b.length_ = 1024;
    doc.GetSequence()->WriteBlock(b);
    doc.SetModifiedFlag();
  }
  std::vector<std::string> listedTempFiles() {
    std::vector<std::string> out;
    platform::RegistryKey k(platform::Hive::currentUser, std::string(kProductKey) + "\\Temp Files");
    for (const auto& v : k.values()) out.push_back(v.text());
    return out;
  }

  TempDir work, files;
  CWAVESettings settings;
  ScriptedProgress progress;
  Prompts prompts;
};

TEST_F(DocTest, NewNumbersAfterTheUntitledFilesThereAndCloseDeletesAnUnsavedOne) {
  // With 1 and 2 taken the new document gets 3, and closing it must leave these two alone.
  writeFile(work / "Untitled Wave 1.wav", {1});
  writeFile(work / "Untitled Wave 2.wav", {2});
  CWAVEDoc doc(settings, progress, prompts);
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(doc.GetTitle(), "Untitled Wave 3.wav");
  EXPECT_TRUE(doc.GetPathName().empty());
  EXPECT_TRUE(doc.IsNewDocument());
  EXPECT_TRUE(std::filesystem::exists(work / "Untitled Wave 3.wav"));
  EXPECT_TRUE(std::filesystem::exists(work / "Untitled Wave 3.WRK"));
  auto listed = listedTempFiles();
  EXPECT_NE(std::find(listed.begin(), listed.end(), wd("Untitled Wave 3.wav")), listed.end());
  // Save of an untitled document is Save As; cancelled here.
  doc.OnFileSave();
  EXPECT_EQ(prompts.asked, 1);
  EXPECT_TRUE(prompts.confirmed.empty());
  doc.OnCloseDocument();
  EXPECT_FALSE(std::filesystem::exists(work / "Untitled Wave 3.wav"));
  EXPECT_FALSE(std::filesystem::exists(work / "Untitled Wave 3.WRK"));
  EXPECT_TRUE(std::filesystem::exists(work / "Untitled Wave 1.wav"));
  EXPECT_TRUE(listedTempFiles().empty());
}

TEST_F(DocTest, SaveAsLeavesTheOldFileAndTakesTheNewOne) {
  // 2048 frames of two bytes make 4096 data bytes, four blocks of 1024. Block 1, edited below,
  // covers bytes 1024 to 2047, which are frames 512 to 1023.
  writeWave(files / "old.wav", 1, 2, 8000, 2048, {"fmt", "data", "LIST"});
  const auto before = readFile(files / "old.wav");
  CWAVEDoc doc(settings, progress, prompts);
  ASSERT_TRUE(doc.OnOpenDocument((files / "old.wav").string()));
  EXPECT_TRUE(std::filesystem::exists(work / "old.WRK"));
  edit(doc, 1, 0x44);
  prompts.saveAsPath = (files / "new.wav").string();
  doc.OnFileSaveAs();
  EXPECT_EQ(readFile(files / "old.wav"), before);
  EXPECT_EQ(doc.GetPathName(), (files / "new.wav").string());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(std::filesystem::exists(work / "old.WRK"));
  EXPECT_TRUE(std::filesystem::exists(work / "new.WRK"));
  CRiffWaveFile saved((files / "new.wav").string());
  ASSERT_TRUE(saved.Open());
  EXPECT_EQ(saved.GetFrameCount(), 2048u);  // the LIST after the data is not samples
  std::vector<std::uint8_t> frames(1024);
  saved.ReadFrames(frames.data(), 512, 512);
  EXPECT_EQ(frames, std::vector<std::uint8_t>(1024, 0x44));

  // The same file by another way to it (a link to its folder) is saved in place; a name in other
  // letter case is another file, written beside it, the first left as it was.
  std::filesystem::create_directory_symlink(files.path(), work.path() / "link");
  edit(doc, 0, 0x55);
  prompts.saveAsPath = (work.path() / "link" / "new.wav").string();
  doc.OnFileSaveAs();
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), (files / "new.wav").string());
  const auto saved55 = readFile(files / "new.wav");
  EXPECT_NE(saved55, readFile(files / "old.wav"));
  edit(doc, 0, 0x66);
  // Needs a file system that tells letter case apart; elsewhere NEW.wav and new.wav would be one
  // file and the two comparisons below could not both hold.
  prompts.saveAsPath = (files / "NEW.wav").string();
  doc.OnFileSaveAs();
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), (files / "NEW.wav").string());
  EXPECT_EQ(readFile(files / "new.wav"), saved55);
  ASSERT_TRUE(std::filesystem::exists(files / "NEW.wav"));
  EXPECT_NE(readFile(files / "NEW.wav"), saved55);
}

// A new sound saved elsewhere is that file now: its untitled file in the working folder goes with
// its listing, and there is nothing left to undo.
TEST_F(DocTest, SaveAsOfANewSoundLeavesNoUntitledFileAndNoUndo) {
  CWAVEDoc doc(settings, progress, prompts);
  ASSERT_TRUE(doc.OnNewDocument());
  ASSERT_EQ(doc.GetTitle(), "Untitled Wave 1.wav");
  // A Begin and End with no write between them is enough for CanUndo to answer true here; the
  // modified flag is raised by hand, as no block changes.
  doc.GetSequence()->BeginUndo();
  doc.GetSequence()->EndUndo();
  doc.SetModifiedFlag();
  ASSERT_TRUE(doc.CanUndo());
  prompts.saveAsPath = (files / "take.wav").string();
  // Save, not Save As, is called: having no path, the document asks for one and gets take.wav.
  doc.OnFileSave();
  EXPECT_EQ(doc.GetTitle(), "take.wav");
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.CanUndo());
  EXPECT_TRUE(std::filesystem::exists(files / "take.wav"));
  EXPECT_FALSE(std::filesystem::exists(work / "Untitled Wave 1.wav"));
  const auto listed = listedTempFiles();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), wd("Untitled Wave 1.wav")), listed.end());
  // Closing deletes the file of a new document that was not saved. After Save As the document is
  // no longer new, so its file must outlive the close.
  doc.OnCloseDocument();
  EXPECT_TRUE(std::filesystem::exists(files / "take.wav"));
}

TEST_F(DocTest, TwoDocumentsTitledAlikeKeepTwoWorkCopies) {
  std::filesystem::create_directory(files / "x");
  std::filesystem::create_directory(files / "y");
  // Seeds 1 and 2 give the files different samples under one title. 600 frames are 1200 bytes, so
  // block 0 is full and block 1 holds 176.
  writeWave(files / "x/song.wav", 1, 2, 8000, 600, {"fmt", "data"}, 1);
  writeWave(files / "y/song.wav", 1, 2, 8000, 600, {"fmt", "data"}, 2);
  CWAVEDoc a(settings, progress, prompts), b(settings, progress, prompts);
  ASSERT_TRUE(a.OnOpenDocument((files / "x/song.wav").string()));
  ASSERT_TRUE(b.OnOpenDocument((files / "y/song.wav").string()));
  const std::string wa = a.GetSequence()->GetWorkCopy()->GetPath(), wb = b.GetSequence()->GetWorkCopy()->GetPath();
  EXPECT_NE(wa, wb);
  struct stat st;
  ASSERT_EQ(::stat(wb.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  edit(a, 0, 0xAA);
  edit(b, 0, 0xBB);
  CDataBlock r(0, {8000, 2, 1}, 1024);
  a.GetSequence()->FlushCache();
  a.GetSequence()->ReadBlock(r);
  // b wrote 0xBB to the same block index after a wrote 0xAA, so 0xBB here would mean that they
  // share a work copy.
  EXPECT_EQ(r.data()[0], 0xAA);
  b.OnCloseDocument();
  EXPECT_TRUE(std::filesystem::exists(wa));
  EXPECT_FALSE(std::filesystem::exists(wb));
}

TEST_F(DocTest, OpenRefusesQuietlyAndSaveAnswersTheCommit) {
  writeFile(files / "text.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  CWAVEDoc bad(settings, progress, prompts);
  EXPECT_FALSE(bad.OnOpenDocument((files / "text.wav").string()));
  EXPECT_FALSE(std::filesystem::exists(work / "text.WRK"));

  writeWave(files / "s.wav", 1, 2, 8000, 4096);
  const auto before = readFile(files / "s.wav");
  CWAVEDoc doc(settings, progress, prompts);
  ASSERT_TRUE(doc.OnOpenDocument((files / "s.wav").string()));
  edit(doc, 2, 0x12);
  // The step count is not reset between operations, so the limit includes any steps the open took.
  // Counts of 0 and 1 let the Save go on; from 2 the continue flag is false, and the Save must
  // fail with the file unchanged.
  progress.stopAfter = 2;
  EXPECT_FALSE(doc.OnSaveDocument((files / "s.wav").string()));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(readFile(files / "s.wav"), before);
  // 0 lifts the limit. With 2 left in place the next Save would be told to stop at once, as the
  // count is already there.
  progress.stopAfter = 0;
  doc.OnFileSave();
  EXPECT_EQ(prompts.confirmed.size(), 1u);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_NE(readFile(files / "s.wav"), before);
}

// Before a modified document closes it is asked about by its title: Cancel keeps it open and the
// file as it was, No lets it close unsaved, Yes saves (an untitled one through Save As, whose
// Cancel keeps it open). An unmodified one closes unasked.
TEST_F(DocTest, SaveModifiedAsksBeforeAModifiedDocumentCloses) {
  using Answer = DocPrompts::CloseAnswer;
  struct Case {
    const char* name;
    Answer answer;
    bool untitled;
    std::optional<std::string> saveAs;
    bool closes, written;
  } cases[] = {{"cancel", Answer::keepOpen, false, std::nullopt, false, false},
               {"no", Answer::discard, false, std::nullopt, true, false},
               {"yes", Answer::save, false, std::nullopt, true, true},
               {"untitled, yes", Answer::save, true, "named.wav", true, true},
               {"untitled, yes, Save As cancelled", Answer::save, true, std::nullopt, false, false}};
  // The cases share folders and prompts, so each turn rewrites m.wav, removes named.wav and clears
  // the questions. Removing a file that is not there is no error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = files / "m.wav";
    writeWave(path, 1, 2, 8000, 4096);
    std::filesystem::remove(files / "named.wav");
    const auto before = readFile(path);
    prompts.askedToSave.clear();
    prompts.closeAnswer = c.answer;
    prompts.saveAsPath = c.saveAs ? std::optional<std::string>((files / *c.saveAs).string()) : std::nullopt;
    CWAVEDoc doc(settings, progress, prompts);
    ASSERT_TRUE(c.untitled ? doc.OnNewDocument() : doc.OnOpenDocument(path.string()));
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_TRUE(prompts.askedToSave.empty());
    edit(doc, 1, 0x34);
    // Taken before SaveModified, as Save As changes the title: the untitled document may end as
    // named.wav but is asked about under its old title.
    const std::string title = doc.GetTitle();
    EXPECT_EQ(doc.SaveModified(), c.closes);
    EXPECT_EQ(prompts.askedToSave, std::vector<std::string>{title});
    if (c.untitled) {
      EXPECT_EQ(std::filesystem::exists(files / "named.wav"), c.written);
    } else {
      EXPECT_EQ(prompts.askedToSave.front(), "m.wav");
      EXPECT_EQ(readFile(path) != before, c.written);
    }
    // Answering No lets the document close but leaves the flag set, so the flag follows what was
    // written, not whether closing is allowed.
    EXPECT_EQ(doc.IsModified(), !c.written);
    doc.OnCloseDocument();
  }
}

}  // namespace
}  // namespace waveedit

namespace waveedit {
namespace {

// A Save whose pump runs the user interface: nothing re-enters the storage meanwhile, Stop ends
// the Save, and the next long operation runs with the continue flag set again.
TEST_F(DocTest, AScriptedSaveThatPumpsEvents) {
  writeWave(files / "p.wav", 1, 2, 8000, 8192);
  const auto before = readFile(files / "p.wav");
  // Declared before the document, which goes on using it after construction, so that it is
  // destroyed after the document.
  ProgressController frame;
  CWAVEDoc doc(settings, frame, prompts);
  ASSERT_TRUE(doc.OnOpenDocument((files / "p.wav").string()));
  edit(doc, 3, 0x21);
  doc.GetSequence()->BeginUndo();
  doc.GetSequence()->EndUndo();
  EXPECT_TRUE(doc.CanUndo());
  EXPECT_TRUE(doc.CanApplyEffect());
  int pumps = 0;
  frame.SetPump([&] {
    ++pumps;
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_FALSE(doc.CanSave());
    EXPECT_FALSE(doc.CanClose());
    EXPECT_FALSE(doc.CanApplyEffect());
    doc.OnCloseDocument();  // refused while the Save runs
    EXPECT_NE(doc.GetSequence(), nullptr);
    frame.Stop();
    return true;
  });
  EXPECT_FALSE(doc.OnSaveDocument((files / "p.wav").string()));
  // Without this the test could pass with the checks inside the pump not run at all.
  EXPECT_GT(pumps, 0);
  EXPECT_FALSE(frame.Busy());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(readFile(files / "p.wav"), before);
  // The pump has to go first, or its Stop would end the second Save as well.
  frame.SetPump(nullptr);
  EXPECT_TRUE(doc.OnSaveDocument((files / "p.wav").string()));
  EXPECT_EQ(frame.Done(), frame.Total());
  EXPECT_NE(readFile(files / "p.wav"), before);
  EXPECT_TRUE(doc.CanClose());
}

}  // namespace
}  // namespace waveedit
