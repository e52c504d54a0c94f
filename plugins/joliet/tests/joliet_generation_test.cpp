// Joliet generation on the worker thread: counters, placement and tracks worked out by hand, the
// choice of a closed or open disc, the image layout block by block, and the errors of the passes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/database/host_services.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/isogen_strings.h"
#include "plugins/isogen/tests/generation_fixture.h"
#include "plugins/joliet/joliet_file_name.h"
#include "plugins/joliet/joliet_file_sys.h"

using namespace fsgen;
using namespace fsgen::joliet;
using fsgen::testing::placed;
using fsgen::testing::Placed;
using fsgen::testing::RecordingDisc;
using fsgen::testing::runGenerationTo;
using fsgen::testing::ScriptedQuestions;
using fsgen::testing::SourceLayout;
using platform::testing::readFile;

namespace {

// Records what the generator decides about closing the disc.
class ClosingDisc : public RecordingDisc {
 public:
  void SetCloseDisc(std::uint32_t close, int apply) override { closeCalls.push_back({close, apply}); }
  std::vector<std::pair<std::uint32_t, int>> closeCalls;
};

// The profile value "Advanced" / "MultiSessionJolietMode1".
class ProfileHost : public layoutdb::HostServices {
 public:
  int profileInt(const std::string& section, const std::string& entry, int def) override {
    if (section == "Advanced" && entry == "MultiSessionJolietMode1") return multiSessionMode1;
    return def;
  }
  int multiSessionMode1 = 0;
};

class JolietGeneration : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    layoutdb::HostServices::set(&host);
  }
  void TearDown() override {
    layoutdb::HostServices::set(nullptr);
    HomeFixture::TearDown();
  }
  // A generator as discforge makes it (18 header blocks), in the given mode and block size.
  std::unique_ptr<JolietFileSys> generator(SourceLayout& layout, DataMode mode, std::uint16_t blockSize = 2048,
                                           int headerBlocks = 18) {
    CFileSystemProperties* container = nullptr;
    std::unique_ptr<JolietFileSys> fs(
        static_cast<JolietFileSys*>(initializeFileSystem(&layout.db, &container, headerBlocks)));
    fs->jolietContainer().SetDataMode(mode);
    layoutdb::Database::SetGlobalDataMode(mode);
    fs->SetLogicalBlockSize(blockSize);
    return fs;
  }
  std::uint32_t run(SourceLayout& layout, JolietFileSys& fs, RecordingDisc& disc) {
    return runGenerationTo(layout.folder() / "fsys.img", fs, disc, questions);
  }
  std::vector<std::uint8_t> image(SourceLayout& layout) { return readFile(layout.folder() / "fsys.img"); }

  ProfileHost host;
  ScriptedQuestions questions;
};

std::vector<std::uint8_t> bytes(const std::vector<std::uint8_t>& img, std::size_t at, std::size_t n) {
  return {img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at + n)};
}
std::vector<std::uint8_t> ucs2(const std::string& ascii) {
  std::vector<std::uint8_t> out;
  for (char c : ascii) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

}  // namespace

// Files bound to tracks of their own: track 1 is the file-system image alone, written 300 blocks
// long, so track 2 begins past those 300 blocks and the 152-block gap (in logical blocks of 512
// bytes: 1200 and 608), never inside what track 1 writes.
TEST_F(JolietGeneration, TrackAfterTheImageAloneBeginsPastItsMinimumLength) {
  struct Case {
    DataMode mode;
    std::uint16_t blockSize;
    std::int32_t first;
  };
  for (const Case& c :
       {Case{kMode1, 2048, 300 + 152}, Case{kMode1, 512, 1200 + 608}, Case{kMode2Form1, 2048, 300 + 152}}) {
    SourceLayout layout;
    for (int i = 1; i <= 2; ++i)
      layout.file("\\T" + std::to_string(i) + ".BIN", 10)->SetFixedTrackNumber(std::uint8_t(i));
    auto fs = generator(layout, c.mode, c.blockSize);
    RecordingDisc disc;
    ASSERT_EQ(run(layout, *fs, disc), 0u) << c.blockSize;
    ASSERT_EQ(disc.tracks.size(), 3u);
    EXPECT_EQ(disc.tracks[0].source->files.size(), 0u);
    EXPECT_EQ(disc.tracks[0].source->length, 300u);
    EXPECT_EQ(layout.db.GetFile("\\T1.BIN")->GetLBN(), c.first) << c.mode << " " << c.blockSize;
    if (c.mode == kMode1 && c.blockSize == 2048) {
      // Every file track is padded to 300 + 10 blocks.
      EXPECT_EQ(layout.db.GetFile("\\T2.BIN")->GetLBN(), c.first + 310 + 152);
    }
  }
}

// A Form 2 file of a Mode 2 layout still counts in 2056-byte sectors (5000 + 24 bytes, pad 1144);
// its track is handed over as a Form 2 track, padded in that form's sectors.
TEST_F(JolietGeneration, Form2FilesCountIn2056ByteSectors) {
  SourceLayout layout;
  FNode* f = layout.file("\\F.BIN", 5000);
  f->SetDataMode(kMode2Form2);
  auto fs = generator(layout, kMode2Form1);
  ClosingDisc disc;
  ASSERT_EQ(run(layout, *fs, disc), 0u);
  EXPECT_EQ(fs->fsAreaSize(), 26u * 2048);
  EXPECT_EQ(fs->fileDataBytes(), 5024u + 1144u);
  EXPECT_EQ(f->GetLBN(), 26);
  EXPECT_EQ(f->GetPadding(), std::int32_t(1144 + (10 + 300 - 29) * 2332));
  ASSERT_EQ(disc.tracks.size(), 1u);
  EXPECT_EQ(disc.tracks[0].mode, engine::kMode2Form2);
  EXPECT_EQ(disc.plannedBlocks, 3u);
}

TEST_F(JolietGeneration, ClosedOrOpenDisc) {
  struct Case {
    DataMode mode;
    int multiSessionMode1;
    std::uint32_t targetClose;
    std::vector<std::pair<std::uint32_t, int>> calls;
  };
  const Case cases[] = {
      {kMode1, 0, 1, {{1, 0}}},
      {kMode1, 1, 0, {}},
      {kMode2Form1, 0, 7, {{0, 0}}},  // the target record is left alone
      {kMode2Form1, 1, 7, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SourceLayout layout;
    layout.file("\\A.TXT", 10);
    auto fs = generator(layout, c.mode);
    host.multiSessionMode1 = c.multiSessionMode1;
    ClosingDisc disc;
    disc.target.setCloseFlag(7);
    ASSERT_EQ(run(layout, *fs, disc), 0u);
    EXPECT_EQ(disc.target.closeFlag(), c.targetClose) << c.mode << " " << c.multiSessionMode1;
    EXPECT_EQ(disc.closeCalls, c.calls) << c.mode << " " << c.multiSessionMode1;
  }
}

// Blocks 16 to 23 of a Mode 1 image from discforge's generator, and what moves with the header
// size and the session start.
TEST_F(JolietGeneration, ImageLayout) {
  struct Case {
    int headerBlocks;
    std::uint32_t sessionStart;
    std::uint32_t jolietTypeL;  // data block of the Joliet type L table in the image
  };
  for (const Case c : {Case{18, 0, 23}, Case{19, 0, 24}, Case{18, 1000, 23}}) {
    SourceLayout layout;
    layout.file("\\Annual Report 1996.doc", 300);
    auto fs = generator(layout, kMode1, 2048, c.headerBlocks);
    fs->SetVolumeLabelA("My Disc");
    ClosingDisc disc;
    disc.sessionStart = c.sessionStart;
    ASSERT_EQ(run(layout, *fs, disc), 0u);
    const auto img = image(layout);
    ASSERT_GE(img.size(), (c.jolietTypeL + 1) * 2048u);
    const std::uint32_t S = c.sessionStart;
    const auto block = [&](std::uint32_t b) { return &img[b * 2048]; };

    EXPECT_EQ(block(16)[0], 1);
    EXPECT_EQ(block(17)[0], 2);
    EXPECT_EQ(block(18)[0], 255);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block(18)) + 1, 5), "CD001");
    // Volume flags and the escape sequence of UCS-2 level 3.
    EXPECT_EQ(block(17)[7], 2);
    EXPECT_EQ(bytes(img, 17 * 2048 + 88, 3), (std::vector<std::uint8_t>{0x25, 0x2F, 0x45}));
    // The volume label, filtered by the descriptor's rules, in both descriptors.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block(16)) + 40, 8), "MYDISC  ");
    std::vector<std::uint8_t> label = ucs2("MYDISC");
    label.insert(label.end(), {0, 0});
    label.resize(32, 0x20);
    EXPECT_EQ(bytes(img, 17 * 2048 + 40, 32), label);

    // The stub: its L table at 19 holds the root record alone; the primary descriptor says so.
    const std::uint32_t rootExtent = S + 21;
    EXPECT_EQ(bytes(img, 19 * 2048, 10), (std::vector<std::uint8_t>{1, 0, std::uint8_t(rootExtent),
                                                                    std::uint8_t(rootExtent >> 8), 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(block(16)[140] | block(16)[141] << 8, int(S + 19));
    EXPECT_EQ(block(16)[148 + 3] | block(16)[148 + 2] << 8, int(S + 20));
    EXPECT_EQ(block(16)[132], 10);  // path table size
    // The stub's root at 21: '.', '..', "README.TXT" (what a system without Joliet shows) at the
    // block after it.
    const std::string notice =
        "Please Note: This disc was recorded using the Microsoft Joliet File System.  Systems that read Joliet "
        "discs (Linux, macOS, Windows 95 and later) show its files; systems without Joliet support see only "
        "this file.";
    const std::uint8_t* root = block(21);
    EXPECT_EQ(root[0], 34);
    EXPECT_EQ(root[34], 34);
    const std::uint8_t* readme = root + 68;
    EXPECT_EQ(readme[0], 33 + 10 + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(readme) + 33, readme[32]), "README.TXT");
    EXPECT_EQ(readme[10], notice.size());
    EXPECT_EQ(readme[2] | readme[3] << 8, int(S + 22));
    EXPECT_EQ(readme[readme[0]], 0);  // nothing after it
    EXPECT_EQ(reinterpret_cast<const char*>(block(22)), notice);
    // Block 23 of a 24-block header is zero.
    if (c.jolietTypeL == 24) {
      EXPECT_EQ(bytes(img, 23 * 2048, 2048), std::vector<std::uint8_t>(2048, 0));
    }

    // The supplementary descriptor points at the Joliet tables; the L table starts with the root.
    EXPECT_EQ(block(17)[140] | block(17)[141] << 8, int(S + c.jolietTypeL));
    EXPECT_EQ(block(17)[148 + 3] | block(17)[148 + 2] << 8, int(S + c.jolietTypeL + 1));
    EXPECT_EQ(block(c.jolietTypeL)[0], 1);
    const std::uint32_t jolietRoot = S + c.jolietTypeL + 2;
    EXPECT_EQ(block(17)[156 + 2] | block(17)[156 + 3] << 8, int(jolietRoot));
    // The file's record in the Joliet root, after '.' and '..'.
    const std::uint8_t* file = block(c.jolietTypeL + 2) + 68;
    EXPECT_EQ(bytes(img, (c.jolietTypeL + 2) * 2048 + 68 + 33, file[32]), ucs2("Annual Report 1996.doc;1"));
  }
}

TEST_F(JolietGeneration, FileWithoutExtensionGetsTheDotAndVersion) {
  SourceLayout layout;
  layout.file("\\README", 10);
  auto fs = generator(layout, kMode1);
  ClosingDisc disc;
  ASSERT_EQ(run(layout, *fs, disc), 0u);
  const auto img = image(layout);
  const std::uint8_t* rec = &img[25 * 2048 + 68];
  EXPECT_EQ(rec[32], 18);
  EXPECT_EQ(bytes(img, 25 * 2048 + 68 + 33, 18), ucs2("README.;1"));
}

TEST_F(JolietGeneration, DeepLayoutsNeedNoQuestion) {
  SourceLayout layout;
  std::string path;
  for (int level = 0; level < 12; ++level) path += "\\Level " + std::to_string(level);
  layout.file(path + "\\deep file.txt", 100);
  auto fs = generator(layout, kMode1);
  ClosingDisc disc;
  ASSERT_EQ(run(layout, *fs, disc), 0u);
  EXPECT_TRUE(questions.askedIds().empty());
  EXPECT_EQ(layout.db.GetFile(path + "\\deep file.txt")->GetTrackNumber(), 1);
}

TEST_F(JolietGeneration, PathOf256CharactersStops) {
  for (const std::size_t length : {255u, 256u}) {
    SourceLayout layout;
    // Directories of 60 characters, then a file name that makes the path `length` long.
    std::string path;
    for (int i = 0; i < 4; ++i) path += "\\" + std::string(59, char('a' + i)) + "x";
    const std::size_t fileChars = length - (path.size() - 1) - 1;
    layout.file(path + "\\" + std::string(fileChars, 'f'), 10);
    auto fs = generator(layout, kMode1);
    ClosingDisc disc;
    questions.reset();
    const std::uint32_t state = run(layout, *fs, disc);
    if (length == 255) {
      EXPECT_EQ(state, 0u);
      EXPECT_TRUE(questions.askedIds().empty());
    } else {
      EXPECT_EQ(state, 1u);
      ASSERT_EQ(questions.askedIds(), std::vector<int>{10028});
      // The whole layout path, so the user sees which folders make it long.
      EXPECT_EQ(questions.asked()[0].args, std::vector<std::string>{path + "\\" + std::string(fileChars, 'f')});
      EXPECT_TRUE(disc.tracks.empty());
    }
  }
}

// A fixed-location file must not lie in the file-system area or over files placed before it.
TEST_F(JolietGeneration, FixedLocationInsideTheFileSystemAreaIsRefused) {
  SourceLayout layout;
  layout.file("\\A.TXT", 5000);
  FNode* fixed = layout.file("\\F.BIN", 100);
  ASSERT_EQ(fixed->SetFixedLBN(10), 0);  // inside the 25-block area
  auto fs = generator(layout, kMode1);
  ClosingDisc disc;
  EXPECT_EQ(run(layout, *fs, disc), 1u);
  ASSERT_EQ(questions.askedIds(), std::vector<int>{10033});
  EXPECT_EQ(questions.asked()[0].args, std::vector<std::string>{"F.BIN"});
  EXPECT_TRUE(disc.tracks.empty());
}

TEST_F(JolietGeneration, FixedLocationBeyondTheAreaGrowsIt) {
  SourceLayout layout;
  FNode* fixed = layout.file("\\F.BIN", 100);
  ASSERT_EQ(fixed->SetFixedLBN(40), 0);
  auto fs = generator(layout, kMode1);
  ClosingDisc disc;
  ASSERT_EQ(run(layout, *fs, disc), 0u);
  EXPECT_EQ(fs->fsAreaSize(), 40u * 2048);  // 25 blocks and the 15 the file skips
  EXPECT_EQ(fixed->GetLBN(), 40);
  EXPECT_TRUE(questions.askedIds().empty());
}

// The file order pads the file before a fixed-location one up to it; nothing more is added, or
// the fixed file would be streamed past its block. Area 26 blocks: X (100 bytes) at 26, padded
// over 27-29 up to F at 30.
TEST_F(JolietGeneration, FixedLocationPadsTheFileBeforeItOnce) {
  SourceLayout layout;
  FNode* x = layout.file("\\X.BIN", 100);
  FNode* fixed = layout.file("\\F.BIN", 100);
  ASSERT_EQ(fixed->SetFixedLBN(30), 0);
  auto fs = generator(layout, kMode1);
  ClosingDisc disc;
  ASSERT_EQ(run(layout, *fs, disc), 0u);
  EXPECT_EQ(x->GetLBN(), 26);
  EXPECT_EQ(x->GetPadding(), 1948 + 3 * 2048);
  EXPECT_EQ(fixed->GetLBN(), 30);
}

TEST_F(JolietGeneration, MissingSourceAsksOnceAndRemovesTheFile) {
  SourceLayout layout;
  layout.file("\\KEEP.TXT", 10);
  layout.file("\\GONE.TXT", 10);
  std::filesystem::remove(layout.sourceOf("\\GONE.TXT"));
  auto fs = generator(layout, kMode1);
  ClosingDisc disc;
  questions.always(10023, 2);  // Continue
  ASSERT_EQ(run(layout, *fs, disc), 0u);
  EXPECT_EQ(questions.askedIds(), std::vector<int>{10023});
  EXPECT_EQ(layout.db.GetFile("\\GONE.TXT"), nullptr);
  ASSERT_EQ(disc.tracks.size(), 1u);
  EXPECT_EQ(disc.tracks[0].source->files.size(), 1u);
}

TEST_F(JolietGeneration, WritePlanAndTemporaryImageFailures) {
  {  // The disc model's answer to the write plan is the result; nothing is written.
    SourceLayout layout;
    layout.file("\\A.TXT", 10);
    auto fs = generator(layout, kMode1);
    ClosingDisc disc;
    disc.planResult = 6;
    EXPECT_EQ(run(layout, *fs, disc), 6u);
    EXPECT_EQ(image(layout), std::vector<std::uint8_t>(fs->fsAreaSize(), 0));
  }
  {  // A temporary image that cannot be created: message 1302 naming it, result 11.
    SourceLayout layout;
    layout.file("\\A.TXT", 10);
    auto fs = generator(layout, kMode1);
    ClosingDisc disc;
    const auto missing = layout.folder() / "no such folder" / "fsys.img";
    questions.reset();
    EXPECT_EQ(runGenerationTo(missing, *fs, disc, questions), 11u);
    ASSERT_EQ(questions.askedIds(), std::vector<int>{1302});
    EXPECT_EQ(questions.asked()[0].args, std::vector<std::string>{missing.string()});
  }
}
