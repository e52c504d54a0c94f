// The flat image read by several threads side by side, or beside the generation's last pass: the
// same image as one reader writes, every file's bytes at its block with zeros after them, and of
// several failing sources the first in block order is named.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "generation_fixture.h"
#include "platform/core/testing/test_env.h"
#include "plugins/isogen/iso_file_sys.h"
#include "plugins/isogen/name_rules.h"
#include "plugins/isogen/tools/flat_image.h"

using namespace fsgen;
using namespace fsgen::isogen;
using fsgen::testing::patternBytes;
using fsgen::testing::RecordingDisc;
using fsgen::testing::runGenerationTo;
using fsgen::testing::ScriptedQuestions;
using fsgen::testing::SourceLayout;
using platform::testing::readFile;
using platform::testing::writeFile;
namespace fs = std::filesystem;

namespace {

struct Source {
  layoutdb::FNode* node;
  fs::path path;
  std::vector<std::uint8_t> bytes;
};

class FlatImage : public platform::testing::HomeFixture {
 protected:
  // Small files of every awkward size around a block, now and then one larger than a gathering
  // buffer, and one too large to gather; sources of one folder spread over several layout
  // folders, so block order mixes folders.
  void SetUp() override {
    layout_.db.SetCompFunction(CompareIsoNames);
    gen_ = std::make_unique<IsoFileSys>(&layout_.db, nullptr, true, 18);
    gen_->container().SetDataMode(kMode1);
    layoutdb::Database::SetGlobalDataMode(kMode1);
    gen_->SetFileSysType(kFSysIso9660);
    const std::size_t sizes[] = {0, 1, 2047, 2048, 2049, 4096, 6000, 70000};
    for (int i = 0; i < 600; ++i) {
      const std::size_t size = i == 5        ? (std::size_t(9) << 19) + 1
                               : i % 97 == 5 ? 300000 + std::size_t(i)
                                             : sizes[i % 8] + std::size_t(i % 3);
      char name[16];
      std::snprintf(name, sizeof name, "F%d.DAT", 1000 + i);
      Source s;
      s.path = layout_.folder() / ("src" + std::to_string(i % 7)) / name;
      s.bytes = patternBytes(size, static_cast<std::uint32_t>(i + 1));
      fs::create_directories(s.path.parent_path());
      writeFile(s.path, s.bytes);
      struct stat st {};
      ASSERT_EQ(::stat(s.path.c_str(), &st), 0);
      layoutdb::FileParams p;
      p.name = name;
      p.size = static_cast<std::int32_t>(size);
      p.time = static_cast<std::int32_t>(st.st_mtime);
      p.sourcePath = s.path.string();
      ASSERT_TRUE(layout_.dir("\\D" + std::to_string(i % 5))->AddFile(&p, 0, &s.node, nullptr));
      sources_.push_back(std::move(s));
    }
    RecordingDisc disc;
    ScriptedQuestions questions;
    ASSERT_EQ(runGenerationTo(layout_.folder() / "fsys.img", *gen_, disc, questions), 0u);
  }

  // `ended`: written as beside a generation still writing its file-system area, which then ends
  // with that outcome.
  platform::Result write(const fs::path& image, unsigned readers, std::optional<bool> ended = std::nullopt) {
    FlatImageOptions options;
    options.readers = readers;
    if (ended) options.generationEnded = [&] { return *ended; };
    return writeFlatImage(*gen_, image, options);
  }

  // Every source's bytes at its block in `image`, zeros after them to the block's end.
  void expectEverySourceAtItsBlock(const std::vector<std::uint8_t>& image) {
    for (const Source& s : sources_) {
      const auto at = std::size_t(s.node->GetLBN()) * 2048;
      const std::size_t padded = (s.bytes.size() + 2047) / 2048 * 2048;
      ASSERT_LE(at + padded, image.size()) << s.path;
      EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), image.begin() + long(at))) << s.path;
      EXPECT_TRUE(std::all_of(image.begin() + long(at + s.bytes.size()), image.begin() + long(at + padded),
                              [](std::uint8_t c) { return c == 0; }))
          << s.path;
    }
  }

  SourceLayout layout_;
  std::unique_ptr<IsoFileSys> gen_;
  std::vector<Source> sources_;
};

TEST_F(FlatImage, ReadersSideBySideWriteWhatOneWrites) {
  const fs::path one = layout_.folder() / "one.iso", four = layout_.folder() / "four.iso",
                 beside = layout_.folder() / "beside.iso", failed = layout_.folder() / "failed.iso";
  const platform::Result a = write(one, 1), b = write(four, 4), c = write(beside, 4, true);
  ASSERT_TRUE(a.isOk()) << a.message();
  ASSERT_TRUE(b.isOk()) << b.message();
  ASSERT_TRUE(c.isOk()) << c.message();
  EXPECT_FALSE(write(failed, 4, false).isOk());
  EXPECT_FALSE(fs::exists(failed));
  const auto image = readFile(one);
  ASSERT_EQ(readFile(four), image);
  ASSERT_EQ(readFile(beside), image);
  expectEverySourceAtItsBlock(image);
}

// Files the layout keeps out of block order (two of a size swapped places, far apart): each
// still lands at its own block, and of two failing sources the first in block order is named.
TEST_F(FlatImage, FilesOutOfBlockOrderLandAtTheirBlocks) {
  Source& a = sources_[9];
  Source& b = sources_[9 + 24 * 20];
  ASSERT_EQ(a.bytes.size(), b.bytes.size());
  const std::int32_t lbnA = a.node->GetLBN(), lbnB = b.node->GetLBN();
  a.node->SetLBN(lbnB);
  b.node->SetLBN(lbnA);
  for (unsigned readers : {1u, 4u}) {
    const fs::path image = layout_.folder() / ("swapped" + std::to_string(readers) + ".iso");
    const platform::Result r = write(image, readers);
    ASSERT_TRUE(r.isOk()) << r.message();
    expectEverySourceAtItsBlock(readFile(image));
  }
  // The one that was placed later now comes first in block order.
  const Source& first = lbnA < lbnB ? b : a;
  fs::remove(a.path);
  fs::remove(b.path);
  for (unsigned readers : {1u, 4u}) {
    const platform::Result r = write(layout_.folder() / "failed.iso", readers);
    ASSERT_FALSE(r.isOk());
    EXPECT_NE(r.message().find(first.path.string()), std::string::npos) << readers << ": " << r.message();
  }
}

TEST_F(FlatImage, TheFirstFailingSourceInBlockOrderIsNamed) {
  std::vector<const Source*> byBlock;
  for (const Source& s : sources_) {
    if (!s.bytes.empty()) byBlock.push_back(&s);
  }
  std::sort(byBlock.begin(), byBlock.end(),
            [](const Source* x, const Source* y) { return x->node->GetLBN() < y->node->GetLBN(); });
  const Source& early = *byBlock[byBlock.size() / 3];
  writeFile(early.path, std::vector<std::uint8_t>(early.bytes.size() + 1, 1));
  fs::remove(byBlock[byBlock.size() * 2 / 3]->path);
  fs::remove(byBlock.back()->path);
  for (unsigned readers : {1u, 4u}) {
    const fs::path image = layout_.folder() / ("failed" + std::to_string(readers) + ".iso");
    const platform::Result r = write(image, readers);
    ASSERT_FALSE(r.isOk());
    EXPECT_NE(r.message().find(early.path.string()), std::string::npos) << readers << ": " << r.message();
    EXPECT_FALSE(fs::exists(image));
  }
}

}  // namespace
