/*
 * Checks on real files in a temporary directory that a generated file replaces an old one whole,
 * and that a rewrite in place changes just the given bytes or is refused.
 */
#include "apps/vcdforge/build/vcd_file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "apps/vcdforge/build/vcd_files.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;

struct timespec mtimeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mtim;
}

TEST(VcdFileIo, GeneratedFilesReplaceOldOnesWhole) {
  pt::TempDir dir;
  const fs::path info = dir / "INFO.VCD";
  // Longer than the 2,048 new bytes, so a tail left behind would show.
  pt::writeFile(info, Bytes(5000, 1));
  ASSERT_TRUE(WriteGeneratedFile(info, MakeInfoVcd({})).isOk());
  EXPECT_EQ(pt::readFile(info), MakeInfoVcd({}));
  EXPECT_FALSE(WriteGeneratedFile(dir / "gone" / "LOT.VCD", Bytes(10, 0)).isOk());
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST(VcdFileIo, RewritesKeepSizeAndTimes) {
  pt::TempDir dir;
  const fs::path info = dir / "INFO.VCD";
  ASSERT_TRUE(WriteGeneratedFile(info, MakeInfoVcd({})).isOk());
  // Access time first, then modification time, long past: a rewrite that did not restore the
  // second would leave the present time there.
  const struct timespec old[2] = {{1000000, 0}, {2000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, info.c_str(), old, 0), 0);

  ASSERT_TRUE(RewriteInPlace(info, 54, Bytes{0, 3, 0x1E, 0x3E, 0x3E}).isOk());
  const Bytes now = pt::readFile(info);
  ASSERT_EQ(now.size(), 2048u);
  // Two bytes before the five written ones and three after them must still be 0.
  EXPECT_EQ(Bytes(now.begin() + 52, now.begin() + 62), (Bytes{0, 0, 0, 3, 0x1E, 0x3E, 0x3E, 0, 0, 0}));
  EXPECT_EQ(mtimeOf(info).tv_sec, 2000000);
  EXPECT_EQ(mtimeOf(info).tv_nsec, 500);

  // Past the end, an empty file, a missing one: refused, and nothing changes.
  EXPECT_FALSE(RewriteInPlace(info, 2047, Bytes{1, 2}).isOk());
  // Two bytes at 2047 would end at 2,049, one past the file; not even the one that fits is
  // written.
  EXPECT_EQ(pt::readFile(info), now);
  pt::writeFile(dir / "EMPTY", {});
  EXPECT_FALSE(RewriteInPlace(dir / "EMPTY", 0, Bytes{1}).isOk());
  EXPECT_EQ(fs::file_size(dir / "EMPTY"), 0u);
  EXPECT_FALSE(RewriteInPlace(dir / "MISSING", 0, Bytes{1}).isOk());
  EXPECT_FALSE(fs::exists(dir / "MISSING"));
}

}  // namespace
}  // namespace vcdforge
