// Generation passes 1 and 2 on the worker thread: the counters, blocks, paddings and tracks of
// small layouts checked against values worked out by hand, and the errors of the passes. The
// four-file layout over both hierarchy policies: plugins/joliet/tests/policy_generation_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "generation_fixture.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/name_rules.h"

using namespace fsgen;
using namespace fsgen::isogen;
using fsgen::testing::placed;
using fsgen::testing::Placed;
using fsgen::testing::RecordingDisc;
using fsgen::testing::runGenerationTo;
using fsgen::testing::ScriptedQuestions;
using fsgen::testing::SourceLayout;

namespace {

class Generation : public platform::testing::HomeFixture {
 protected:
  // A generator over the layout in the given mode and block size, with versions on.
  std::unique_ptr<IsoFileSys> generator(SourceLayout& layout, DataMode mode, std::uint16_t blockSize = 2048) {
    layout.db.SetCompFunction(CompareIsoNames);
    auto fs = std::make_unique<IsoFileSys>(&layout.db, nullptr, true, 18);
    fs->container().SetDataMode(mode);
    layoutdb::Database::SetGlobalDataMode(mode);
    fs->SetLogicalBlockSize(blockSize);
    return fs;
  }
  std::uint32_t run(SourceLayout& layout, IsoFileSys& fs, RecordingDisc& disc) {
    return runGenerationTo(layout.folder() / "fsys.img", fs, disc, questions);
  }
  ScriptedQuestions questions;
};

}  // namespace

// Form 2 files that carry their own subheaders (Video CD tracks and segments) are their
// sources' bytes in 2332-byte sectors, while their layout size counts 2048 bytes a sector. Root
// 96 + 3 x 54 = 258 bytes, one block; area 18 + 1 + 1 + 1 = 21 blocks. A.TXT (100 + 8 bytes)
// takes 21; B (5664 bytes: 2 sectors and 1000 bytes) 22-24, padded by 1332; C (3 whole sectors)
// 25-27. The mixed track of 28 blocks is padded in C's sectors: (10 + 272) x 2332, to 310.
TEST_F(Generation, Form2FilesWithTheirOwnSubheadersCountTheirOwnSectors) {
  SourceLayout layout;
  layout.file("\\A.TXT", 100);
  for (const auto& [name, bytes] :
       {std::pair<const char*, std::int32_t>{"\\B.DAT", 2 * 2332 + 1000}, {"\\C.DAT", 3 * 2332}}) {
    FNode* f = layout.file(name, std::size_t(bytes));
    f->SetSize(bytes / 2332 * 2048);
    f->SetDataMode(kMode2Form2);
    f->SetEmbeddedSubheadersFlag(1, bytes);
  }
  auto fs = generator(layout, kMode2Form1);
  RecordingDisc disc;
  ASSERT_EQ(run(layout, *fs, disc), 0u);

  EXPECT_EQ(fs->fsAreaSize(), 21u * 2048);
  EXPECT_EQ(fs->fileBlockCount(), 7u);
  EXPECT_EQ(placed(layout.db.GetFile("\\A.TXT")), (Placed{21, 1948, 1}));
  EXPECT_EQ(placed(layout.db.GetFile("\\B.DAT")), (Placed{22, 1332, 1}));
  EXPECT_EQ(placed(layout.db.GetFile("\\C.DAT")), (Placed{25, 282 * 2332, 1}));
  EXPECT_EQ(fs->sessionEndBlock(), 310u);
  ASSERT_EQ(disc.tracks.size(), 1u);
  EXPECT_EQ(disc.tracks[0].mode, std::uint32_t(layoutdb::kMode2Mixed));
  EXPECT_EQ(disc.tracks[0].source->length, 310u);
}

// 512-byte logical blocks: the area is 43008 bytes = 84 blocks. X (100 bytes, 1 block) goes to
// 84; F is fixed at 90, so the file order pads X up to it (5 blocks); F takes 90-91, Y (3000
// bytes, 6 blocks) 92-97. The track (98 blocks) is extended to whole 2048-byte blocks (100, two
// more blocks on Y), i.e. 25, and padded by (10 + 275) x 2048.
TEST_F(Generation, FixedLocationAndTheMode1Extension) {
  SourceLayout layout;
  layout.file("\\X.BIN", 100);
  FNode* f = layout.file("\\F.BIN", 1000);
  layout.file("\\Y.BIN", 3000);
  auto fs = generator(layout, kMode1, 512);
  ASSERT_EQ(f->SetFixedLBN(90), 0);
  RecordingDisc disc;
  ASSERT_EQ(run(layout, *fs, disc), 0u);

  EXPECT_EQ(fs->fsAreaSize(), 43008u);
  EXPECT_EQ(fs->fileBlockCount(), 3u);  // 9 blocks of 512 = 4608 bytes, in 2048-byte blocks
  EXPECT_EQ(placed(layout.db.GetFile("\\X.BIN")), (Placed{84, 412 + 5 * 512, 1}));
  EXPECT_EQ(placed(layout.db.GetFile("\\F.BIN")), (Placed{90, 24, 1}));
  EXPECT_EQ(placed(layout.db.GetFile("\\Y.BIN")), (Placed{92, 72 + 2 * 512 + 285 * 2048, 1}));
  EXPECT_EQ(fs->sessionEndBlock(), 100u + 285 * 4);
  ASSERT_EQ(disc.tracks.size(), 1u);
  EXPECT_EQ(disc.tracks[0].source->length, 25u + 285);
}

TEST_F(Generation, FixedLocationErrors) {
  struct Case {
    std::int32_t lbn;
    bool other;  // a file X.BIN that could come first
    std::uint32_t result;
    std::uint32_t fsArea;
    std::vector<int> asked;
  } cases[] = {
      {50, true, 1, 43008, {10033}},          // inside the file-system area: it must come first
      {100, false, 0, 43008 + 16 * 512, {}},  // the first file, beyond it: the area grows
      {100, true, 0, 43008, {}},              // X comes first and is padded up to it
      {87, false, 0, 43008 + 3 * 512, {}},    // the area ends between two 2048-byte blocks
  };
  for (const Case& c : cases) {
    SourceLayout layout;
    FNode* f = layout.file("\\F.BIN", 1000);
    if (c.other) layout.file("\\X.BIN", 100);
    auto fs = generator(layout, kMode1, 512);
    ASSERT_EQ(f->SetFixedLBN(c.lbn), 0);
    RecordingDisc disc;
    questions.reset();
    questions.always(10033, kIdOk);
    EXPECT_EQ(run(layout, *fs, disc), c.result) << c.lbn;
    EXPECT_EQ(fs->fsAreaSize(), c.fsArea) << c.lbn;
    EXPECT_EQ(questions.askedIds(), c.asked) << c.lbn;
    if (c.result == 0) {
      EXPECT_EQ(layout.db.GetFile("\\F.BIN")->GetLBN(), c.lbn);
      struct stat st {};
      ASSERT_EQ(::stat((layout.folder() / "fsys.img").c_str(), &st), 0);
      EXPECT_EQ(st.st_size, std::int64_t(c.fsArea));
    }
  }
}

// Files bound to their own track come last, one track each; the file-system image alone makes
// track 1. A session with a file system takes 98 tracks: the 99th is never begun.
TEST_F(Generation, StopsAtTheSessionsTrackLimit) {
  SourceLayout layout;
  for (int i = 1; i <= 99; ++i) {
    FNode* f = layout.file("\\T" + std::to_string(i) + ".BIN", 10);
    f->SetFixedTrackNumber(static_cast<std::uint8_t>(i));
  }
  auto fs = generator(layout, kMode1);
  RecordingDisc disc;
  EXPECT_EQ(run(layout, *fs, disc), std::uint32_t(kIsoTooManyTracks));
  EXPECT_EQ(disc.tracks.size(), 98u);
  EXPECT_EQ(disc.begun.back(), 98);
  EXPECT_EQ(disc.tracks[0].source->files.size(), 0u);  // the image alone
  EXPECT_EQ(disc.tracks[0].source->length, 300u);
  EXPECT_EQ(disc.tracks[1].source->files.size(), 1u);

  SourceLayout few;
  for (int i = 1; i <= 3; ++i) few.file("\\T" + std::to_string(i) + ".BIN", 10)->SetFixedTrackNumber(std::uint8_t(i));
  auto fs2 = generator(few, kMode1);
  RecordingDisc disc2;
  EXPECT_EQ(run(few, *fs2, disc2), 0u);
  ASSERT_EQ(disc2.tracks.size(), 4u);
  // Track 2 begins after track 1 (21 blocks of image, no pad, written 300 blocks long) and the
  // 152-block gap; every file track is padded to 300 + 10 blocks.
  EXPECT_EQ(few.db.GetFile("\\T1.BIN")->GetLBN(), 300 + 152);
  EXPECT_EQ(few.db.GetFile("\\T2.BIN")->GetLBN(), 300 + 152 + 310 + 152);
  EXPECT_EQ(few.db.GetFile("\\T2.BIN")->GetTrackNumber(), 3);
}

TEST_F(Generation, RefusalsAndBadSettings) {
  struct Case {
    const char* what;
    int goal, refuseBegin, refuseAdd, plan;
    std::uint32_t result;
    std::size_t tracks;
  } cases[] = {
      {"goal outside 0 to 2", 3, 0, 0, 0, kIsoNotUsable, 0},
      {"negative goal", -1, 0, 0, 0, kIsoNotUsable, 0},
      {"first track refused", 0, 1, 0, 0, kIsoFirstTrackRefused, 0},
      {"track refused", 0, 0, 1, 0, kIsoTrackRefused, 0},
      {"write plan", 0, 0, 0, kIsoOverDiscLimits, kIsoOverDiscLimits, 1},
  };
  for (const Case& c : cases) {
    SourceLayout layout;
    layout.file("\\A.TXT", 10);
    layout.prefs.Goal = c.goal;
    auto fs = generator(layout, kMode1);
    RecordingDisc disc;
    disc.refuseBeginAt = c.refuseBegin;
    disc.refuseAddAt = c.refuseAdd;
    disc.planResult = c.plan;
    EXPECT_EQ(run(layout, *fs, disc), c.result) << c.what;
    EXPECT_EQ(disc.tracks.size(), c.tracks) << c.what;
  }
}

TEST_F(Generation, ChangedAndMissingSourcesInPass1) {
  // Large layouts have their sources looked at ahead of the walk, on a thread of their own: the
  // changed and missing ones, in a folder walked last, must come out the same.
  struct Case {
    int missingAnswer, changedAnswer;
    std::uint32_t result;
    const char* folder;
    int fillers;
  } cases[] = {
      {kPass1Continue, kPass1Continue, 0, "\\", 0},  {kPass1Stop, kPass1Continue, 1, "\\", 0},
      {kPass1Continue, kPass1Stop, 1, "\\", 0},      {kPass1Continue, kPass1Continue, 0, "\\Z\\", 120},
      {kPass1Stop, kPass1Continue, 1, "\\Z\\", 120}, {kPass1Continue, kPass1Stop, 1, "\\Z\\", 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.folder << " after " << c.fillers << " files");
    SourceLayout layout;
    for (int i = 0; i < c.fillers; ++i)
      layout.file("\\F" + std::to_string(i % 4) + "\\" + std::to_string(i) + ".TXT", 100);
    const std::string at = c.folder;
    layout.file(at + "GONE1.TXT", 100);
    layout.file(at + "GONE2.TXT", 100);
    layout.file(at + "GROWN.TXT", 100);
    layout.file(at + "SHRUNK.TXT", 3000);
    std::filesystem::remove(layout.sourceOf(at + "GONE1.TXT"));
    std::filesystem::remove(layout.sourceOf(at + "GONE2.TXT"));
    platform::testing::writeFile(layout.sourceOf(at + "GROWN.TXT"), std::vector<std::uint8_t>(5000, 7));
    platform::testing::writeFile(layout.sourceOf(at + "SHRUNK.TXT"), std::vector<std::uint8_t>(1, 7));
    auto fs = generator(layout, kMode1);
    questions.reset();
    questions.always(kDlgPass1Missing, c.missingAnswer);
    questions.always(kDlgPass1Changed, c.changedAnswer);
    RecordingDisc disc;
    EXPECT_EQ(run(layout, *fs, disc), c.result);
    if (c.result != 0) continue;
    // One dialog each: the choice holds for the rest of the generation.
    EXPECT_EQ(questions.askedIds(), (std::vector<int>{kDlgPass1Missing, kDlgPass1Changed}));
    EXPECT_EQ(layout.db.GetTotalFileCount(), 2 + c.fillers);
    EXPECT_EQ(layout.db.GetFile(at + "GROWN.TXT")->GetSize(), 5000);
    EXPECT_EQ(layout.db.GetFile(at + "SHRUNK.TXT")->GetSize(), 1);
    EXPECT_EQ(fs->fileBlockCount(), 3u + 1u + static_cast<std::uint32_t>(c.fillers));
  }
}

TEST_F(Generation, SourcesJustReadAreSizedAsRecorded) {
  // A source gone and one grown since the layout was made, among enough files to be looked at
  // ahead. Told that the layout was made from its sources just now, pass 1 asks nothing and sizes
  // every file as recorded (the write refuses a source that changed after all); otherwise both are
  // asked about, the user goes on, and the grown size is taken.
  struct Case {
    bool justRead;
    std::vector<int> asked;
    long files;
    std::int32_t grownSize;
    std::uint32_t fileBlocks;
  } cases[] = {
      {true, {}, 122, 100, 122},
      {false, {kDlgPass1Missing, kDlgPass1Changed}, 121, 5000, 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.justRead ? "just read" : "made earlier");
    SourceLayout layout;
    for (int i = 0; i < 120; ++i) layout.file("\\F" + std::to_string(i % 4) + "\\" + std::to_string(i) + ".TXT", 100);
    layout.file("\\Z\\GONE.TXT", 100);
    layout.file("\\Z\\GROWN.TXT", 100);
    std::filesystem::remove(layout.sourceOf("\\Z\\GONE.TXT"));
    platform::testing::writeFile(layout.sourceOf("\\Z\\GROWN.TXT"), std::vector<std::uint8_t>(5000, 7));
    auto fs = generator(layout, kMode1);
    EXPECT_FALSE(fs->sourcesJustRead());
    fs->SetSourcesJustRead(c.justRead);
    questions.reset();
    questions.always(kDlgPass1Missing, kPass1Continue);
    questions.always(kDlgPass1Changed, kPass1Continue);
    RecordingDisc disc;
    ASSERT_EQ(run(layout, *fs, disc), 0u);
    EXPECT_EQ(questions.askedIds(), c.asked);
    EXPECT_EQ(layout.db.GetTotalFileCount(), c.files);
    EXPECT_EQ(layout.db.GetFile("\\Z\\GROWN.TXT")->GetSize(), c.grownSize);
    EXPECT_EQ(fs->fileBlockCount(), c.fileBlocks);
  }
}

TEST_F(Generation, DepthQuestionOnceInPass1) {
  for (int answer : {kIdNo, kIdYes}) {
    SourceLayout layout;
    layout.dir("\\L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9");  // directories at levels 8 and 9
    layout.file("\\L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\X.TXT", 10);
    auto fs = generator(layout, kMode1);
    questions.reset();
    questions.always(10006, answer);
    RecordingDisc disc;
    EXPECT_EQ(run(layout, *fs, disc), answer == kIdYes ? 0u : 1u);
    EXPECT_EQ(questions.askedIds(), std::vector<int>{10006});
  }
}

// Long names allow 255 characters of path. Whichever entry first passes them, a folder or a file,
// the message names its whole layout path, so the user finds the folder to shorten.
TEST_F(Generation, PathTooLongNamesTheWholePath) {
  const std::string a(30, 'A'), b(30, 'B');
  std::string deep;
  for (int level = 0; level < 8; ++level) deep += "\\" + (level % 2 ? b : a).substr(0, 29) + char('0' + level);
  // Eight folders of 30 characters: 8 x 30 + 7 separators = 247; a ninth folder passes 255.
  const std::string tooLong = deep + "\\" + std::string(29, 'C') + "9";
  struct Case {
    const char* what;
    std::string made, named;
  } cases[] = {
      {"a folder", tooLong, tooLong},
      {"a file", deep + "\\" + std::string(20, 'F') + ".TXT", deep + "\\" + std::string(20, 'F') + ".TXT"},
  };
  for (const Case& c : cases) {
    SourceLayout layout;
    if (c.what == std::string("a folder")) {
      layout.dir(c.made);
      layout.file(c.made + "\\X.TXT", 10);
    } else {
      layout.file(c.made, 10);
    }
    auto fs = generator(layout, kMode1);
    fs->container().SetFileSysType(kFSysLongNames);
    questions.reset();
    questions.always(10006, kIdYes);  // deeper than eight levels: go on
    RecordingDisc disc;
    EXPECT_EQ(run(layout, *fs, disc), 1u) << c.what;
    const auto asked = questions.asked();
    ASSERT_FALSE(asked.empty()) << c.what;
    EXPECT_EQ(asked.back().id, 10028) << c.what;
    EXPECT_EQ(asked.back().text,
              "The complete path \"" + c.named + "\" is longer than 255 characters. The disc creation cannot continue.")
        << c.what;
  }
}

// An edit of the layout while a generation waits for its controller, its tracks handed over: an
// entry entered then was never sized nor placed. The generation does not write its record with
// block 0 for its data (zeros, or another file's bytes, on the disc) but fails, naming the first
// such entry; the worker tells the layout changed since it began. The generation's own changes
// (directory sizes, blocks) leave it current.
TEST_F(Generation, AnEntryEnteredAfterThePlacementIsNeverWritten) {
  struct Case {
    const char* what;
    std::function<void(SourceLayout&)> edit;
    std::uint32_t result;
    std::string named;  // the layout path in the message; "" no message
  } cases[] = {
      {"no edit", [](SourceLayout&) {}, kIsoOk, ""},
      {"a file entered", [](SourceLayout& l) { l.file("\\SUB\\LATE.TXT", 3000); }, kIsoNotUsable, "\\SUB\\LATE.TXT"},
      {"a folder with a file entered", [](SourceLayout& l) { l.file("\\NEW\\LATE.TXT", 3000); }, kIsoNotUsable,
       "\\NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceLayout layout;
    fsgen::testing::fourFiles(layout);
    auto fs = generator(layout, kMode1);
    questions.reset();
    RecordingDisc disc;
    fsgen::testing::TestOwner owner(layout.folder() / "fsys.img");
    engine::CVbt worker(&owner);
    worker.SetGenerator(fs.get());
    worker.SetDisc(&disc);
    worker.SetQuestions(&questions);
    ASSERT_EQ(worker.StartThread(), 1);
    bool edited = false;
    while (worker.IsThreadRunning()) {
      if (worker.RequestEvent().IsSet()) {
        if (!edited && worker.IsTracksReady()) {
          EXPECT_FALSE(worker.LayoutChangedSinceStart());
          c.edit(layout);
          edited = true;
        }
        worker.Continue();
      }
      if (!worker.AnswerPendingQuestion()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.AnswerPendingQuestion();
    EXPECT_TRUE(edited);
    EXPECT_EQ(worker.GetState(), c.result);
    EXPECT_EQ(worker.LayoutChangedSinceStart(), !c.named.empty());
    std::vector<std::string> named;
    for (const engine::VbtQuestion& q : questions.asked())
      if (q.id == int(kMsgEntryModified)) named.push_back(q.args.empty() ? std::string() : q.args[0]);
    EXPECT_EQ(named, c.named.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.named});
  }
}
