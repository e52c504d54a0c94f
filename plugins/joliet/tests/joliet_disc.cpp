/*
 * Builds the bytes of a recorded disc for tests. It runs the Joliet generator over a source
 * layout, places the resulting fsys.img behind zeroes that stand for everything before the
 * session, and then copies each file's source data to the block the generator assigned. Generation
 * has to come first, since it settles the block numbers and the session's end.
 */
#include "joliet_disc.h"

#include <gtest/gtest.h>

#include "model/database/iterators.h"
#include "platform/core/testing/test_env.h"

namespace fsgen::testing {

std::vector<std::uint8_t> makeJolietDisc(SourceLayout& layout, const JolietDiscOptions& options,
                                         std::unique_ptr<joliet::JolietFileSys>* generator) {
  CFileSystemProperties* container = nullptr;
  std::unique_ptr<joliet::JolietFileSys> fs(
      static_cast<joliet::JolietFileSys*>(joliet::initializeFileSystem(&layout.db, &container, 18)));
  // The data mode is set both in the container and as the database's global value before
  // generation starts.
  fs->jolietContainer().SetDataMode(options.mode);
  layoutdb::Database::SetGlobalDataMode(options.mode);
  fs->SetLogicalBlockSize(options.blockSize);
  fs->SetVolumeLabelA(options.volumeLabel.c_str());
  if (options.specificDate) {
    fs->jolietContainer().SetSpecificDateType(kUseSpecificDate);
    fs->jolietContainer().SetDateToUse(options.specificDate);
  }
  TestOwner owner(layout.folder() / "fsys.img");
  engine::CVbt worker(&owner);
  RecordingDisc disc;
  disc.sessionStart = options.sessionStart;
  ScriptedQuestions questions;
  EXPECT_EQ(runGeneration(worker, *fs, disc, questions), 0u);

  // Files lie at their logical blocks counted from the session's start.
  const std::size_t lbs = options.blockSize;
  const std::size_t start = std::size_t(options.sessionStart) * 2048;
  std::vector<std::uint8_t> bytes(start, 0);
  const std::vector<std::uint8_t> image = platform::testing::readFile(layout.folder() / "fsys.img");
  bytes.insert(bytes.end(), image.begin(), image.end());
  // Extends the image to the session's end so that the file data has room.
  bytes.resize(start + std::size_t(fs->sessionEndBlock()) * lbs, 0);
  layoutdb::BFAllIterator walk(layout.db.GetRootNode());
  AllNode* node = nullptr;
  while (walk.GetNext(node)) {
    if (!node || node->GetType() != 'F') continue;
    std::string source;
    static_cast<FNode*>(node)->GetSourcePath(source);
    const std::vector<std::uint8_t> data = platform::testing::readFile(source);
    // With session start 100, block number 30 and 2048-byte blocks, this is 204800 + 61440 =
    // 266240.
    const std::size_t at = start + std::size_t(node->GetLBN()) * lbs;
    EXPECT_LE(at + data.size(), bytes.size()) << source;
    // EXPECT_LE does not stop the test, so the copy needs its own check.
    if (at + data.size() <= bytes.size()) std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(at));
  }
  if (generator) *generator = std::move(fs);
  return bytes;
}

}  // namespace fsgen::testing
