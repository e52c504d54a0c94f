// isogen's passes over both hierarchy policies, ISO 9660 and Joliet, in Mode 1 and Mode 2: the
// counters, blocks, paddings and tracks of one small layout, worked out by hand per case.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/name_rules.h"
#include "plugins/isogen/tests/generation_fixture.h"
#include "plugins/joliet/joliet_file_name.h"
#include "plugins/joliet/joliet_file_sys.h"

using namespace fsgen;
using namespace fsgen::testing;  // SourceLayout, RecordingDisc, placed ...

namespace {

enum class Hierarchy { Iso, Joliet };

// A generator as discforge makes it (18 header blocks) in the given mode: isogen's with versions
// on, or Joliet's.
std::unique_ptr<isogen::IsoFileSys> policyGenerator(Hierarchy h, SourceLayout& layout, DataMode mode) {
  std::unique_ptr<isogen::IsoFileSys> fs;
  if (h == Hierarchy::Iso) {
    layout.db.SetCompFunction(isogen::CompareIsoNames);
    auto iso = std::make_unique<isogen::IsoFileSys>(&layout.db, nullptr, true, 18);
    iso->container().SetDataMode(mode);
    fs = std::move(iso);
  } else {
    CFileSystemProperties* container = nullptr;
    std::unique_ptr<joliet::JolietFileSys> j(
        static_cast<joliet::JolietFileSys*>(joliet::initializeFileSystem(&layout.db, &container, 18)));
    j->jolietContainer().SetDataMode(mode);
    fs = std::move(j);
  }
  layoutdb::Database::SetGlobalDataMode(mode);
  fs->SetLogicalBlockSize(2048);
  return fs;
}

std::vector<std::uint8_t> imageBytes(const std::vector<std::uint8_t>& img, std::size_t at, std::size_t n) {
  return {img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at + n)};
}

// Joliet's Mode 2 image: every block carries its 8-byte XA subheader; the primary descriptor of
// the stub says "CD-XA001", and the stub's notice file (block 22) is Form 1 data like the
// terminator (18).
void jolietMode2Blocks(const std::vector<std::uint8_t>& img) {
  const std::vector<std::uint8_t> notice = {0, 0, 0x89, 0, 0, 0, 0x89, 0};
  EXPECT_EQ(imageBytes(img, 22 * 2056, 8), notice);
  EXPECT_EQ(std::string(img.begin() + 22 * 2056 + 8, img.begin() + 22 * 2056 + 8 + 12), "Please Note:");
  EXPECT_EQ(imageBytes(img, 17 * 2056, 8), (std::vector<std::uint8_t>{0, 0, 0x09, 0, 0, 0, 0x09, 0}));
  EXPECT_EQ(imageBytes(img, 18 * 2056, 8), notice);
  EXPECT_EQ(std::string(img.begin() + 17 * 2056 + 8 + 1024, img.begin() + 17 * 2056 + 8 + 1032), "CD-XA001");
}

class PolicyGeneration : public platform::testing::HomeFixture {
 protected:
  ScriptedQuestions questions;
};

}  // namespace

// fourFiles: A.TXT 0 bytes, B.DAT 2048, C.DAT 2049, SUB\D 5000; the track is padded by 10 safety
// blocks and more to 300, all of it on D.
//
// ISO 9660, Mode 1. Records: '.'/'..' 34 each; "A.TXT;1" 40; "SUB" 36; "D.;1" 38. Root 68 +
// 3 x 40 + 36 = 224 bytes, SUB 68 + 38 = 106; directory area 2 blocks. Path table 10 (root) + 12
// ("SUB") = 22. Area: 36864 + 2 x 2048 + 4096 = 45056 = 22 blocks. Files from block 22: A (0
// blocks) 22, B 22-22, C 23-24 (pad 2047), D 25-27 (pad 1144); the track is 28 blocks, padded by
// 10 + 262 more to 300: 282 x 2048 on D.
// ISO 9660, Mode 2: records carry 14 more bytes (root 96 + 3 x 54 + 50 = 308, SUB 96 + 52 =
// 148); sizes count in 2056-byte blocks with 8 bytes per started 2048: B 2056, C 2049 + 16 = 2065
// (pad 2047), D 5000 + 24 = 5024 (pad 1144); the pad is 282 x 2056.
// Joliet, Mode 1, header 23 blocks. Records in UCS-2: '.'/'..' 34 each, "A.TXT;1" 48, "SUB" 40,
// "D.;1" 42. Root 68 + 3 x 48 + 40 = 252, SUB 68 + 42 = 110: two directory blocks. Path table
// 10 + 14 = 24. Area 23 x 2048 + 2 x 2048 + 4096 = 55296 = 27 blocks. Files from 27: A 27, B 27,
// C 28-29 (pad 2047), D 30-32 (pad 1144); the track of 33 blocks gets 10 + 267 more to 300.
// Joliet, Mode 2: the 14-byte XA field (root 96 + 3 x 62 + 54 = 336, SUB 96 + 56 = 152); every
// file in 2056-byte sectors as above, the pad 277 x 2056.
TEST_F(PolicyGeneration, CountersAndPlacementOfBothHierarchies) {
  struct Case {
    const char* what;
    Hierarchy hierarchy;
    DataMode mode;
    std::uint32_t pathTable, fsArea, fileData;
    std::int32_t rootSize, subSize;
    Placed a, b, c, d;
    layoutdb::NameCompareFn compare;
    std::size_t imageSize;
    std::function<void(const std::vector<std::uint8_t>&)> imageChecks;
  } cases[] = {
      {"ISO 9660, Mode 1",
       Hierarchy::Iso,
       kMode1,
       22,
       45056,
       6 * 2048,
       224,
       106,
       {22, 0, 1},
       {22, 0, 1},
       {23, 2047, 1},
       {25, 1144 + 282 * 2048, 1},
       &isogen::CompareIsoNames,
       45056,
       nullptr},
      {"ISO 9660, Mode 2",
       Hierarchy::Iso,
       kMode2Form1,
       22,
       45056,
       6 * 2056,
       308,
       148,
       {22, 0, 1},
       {22, 0, 1},
       {23, 2047, 1},
       {25, 1144 + 282 * 2056, 1},
       &isogen::CompareIsoNames,
       22 * 2056,
       nullptr},
      {"Joliet, Mode 1",
       Hierarchy::Joliet,
       kMode1,
       24,
       55296,
       6 * 2048,
       252,
       110,
       {27, 0, 1},
       {27, 0, 1},
       {28, 2047, 1},
       {30, 1144 + 277 * 2048, 1},
       &joliet::CompareJolietNames,
       55296,
       nullptr},
      {"Joliet, Mode 2",
       Hierarchy::Joliet,
       kMode2Form1,
       24,
       55296,
       6 * 2056,
       336,
       152,
       {27, 0, 1},
       {27, 0, 1},
       {28, 2047, 1},
       {30, 1144 + 277 * 2056, 1},
       &joliet::CompareJolietNames,
       27 * 2056,
       jolietMode2Blocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceLayout layout;
    fourFiles(layout);
    auto fs = policyGenerator(c.hierarchy, layout, c.mode);
    RecordingDisc disc;
    const auto imagePath = layout.folder() / "fsys.img";
    ASSERT_EQ(runGenerationTo(imagePath, *fs, disc, questions), 0u);

    EXPECT_EQ(fs->dirAreaSize(), 4096u);
    EXPECT_EQ(fs->exactPathTableSize(), c.pathTable);
    EXPECT_EQ(fs->pathTableSize(), 2048u);
    EXPECT_EQ(fs->fsAreaSize(), c.fsArea);
    EXPECT_EQ(fs->fileBlockCount(), 6u);
    EXPECT_EQ(fs->fileDataBytes(), c.fileData);
    EXPECT_EQ(fs->sessionEndBlock(), 310u);
    EXPECT_EQ(layout.db.GetRootNode()->GetSize(), c.rootSize);
    EXPECT_EQ(layout.db.GetTheNode("\\SUB")->GetSize(), c.subSize);
    EXPECT_EQ(layout.db.GetTheNode("\\SUB")->GetLBN(), 1);
    EXPECT_EQ(layout.db.GetTheNode("\\SUB")->GetDirID(), 2);
    EXPECT_EQ(layout.db.GetCompFunction(), c.compare);

    EXPECT_EQ(placed(layout.db.GetFile("\\A.TXT")), c.a);
    EXPECT_EQ(placed(layout.db.GetFile("\\B.DAT")), c.b);
    EXPECT_EQ(placed(layout.db.GetFile("\\C.DAT")), c.c);
    EXPECT_EQ(placed(layout.db.GetFile("\\SUB\\D")), c.d);

    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].mode, c.mode == kMode1 ? engine::kMode1 : engine::kMode2Form1);
    EXPECT_EQ(disc.tracks[0].source->files.size(), 4u);
    EXPECT_EQ(disc.tracks[0].source->length, 310u);
    EXPECT_EQ(disc.tracks[0].source->image, imagePath.string());
    EXPECT_EQ(disc.plannedBlocks, 6u);
    EXPECT_EQ(disc.plannedTracks, 1u);

    const auto img = platform::testing::readFile(imagePath);
    ASSERT_EQ(img.size(), c.imageSize);
    if (c.imageChecks) c.imageChecks(img);
  }
}
