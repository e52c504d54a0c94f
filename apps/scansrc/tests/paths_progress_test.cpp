/*
 * Exercises temporary file naming, path splitting, progress percentages and line-width rounding.
 * The naming test works on a real directory and depends on order: a call that returns a name also
 * takes it, so the numbering carries on from one expectation to the next. The remaining tests feed
 * literal values in and compare the results.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/scansrc/image_errors.h"
#include "apps/scansrc/progress.h"
#include "apps/scansrc/temp_paths.h"
#include "platform/core/testing/test_env.h"

namespace scansrc {
namespace {

class TempPathsTest : public platform::testing::HomeFixture {};

TEST_F(TempPathsTest, NamesRunToNinetyNineAndCreateExclusively) {
  const std::string dir = GetTempDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(MakeTempFileName(dir), "httemp00.tmp");
  EXPECT_EQ(MakeTempFileName(dir), "httemp01.tmp");
  ASSERT_EQ(::stat((dir + "httemp01.tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 00 and 01 are gone already, so taking 02 to 99 uses up the two-digit range before the call
  // that has to throw.
  for (int i = 2; i < 100; ++i) {
    char want[16];
    std::snprintf(want, sizeof want, "httemp%02d.tmp", i);
    ASSERT_EQ(MakeTempFileName(dir), want);
  }
  try {
    MakeTempFileName(dir);
    ADD_FAILURE();
  } catch (const CCException& e) {
    EXPECT_EQ(e.GetCode(), EX_TMPFILES_OVERFLOW);
  }
  // A name taken by a link is not followed.
  const std::string other = dir + "IMG00000.tmp";
  // The target does not exist, so a check that followed the link would find the name free.
  // IMG00001 shows that the link itself counts.
  ASSERT_EQ(::symlink("/nonexistent-target", other.c_str()), 0);
  EXPECT_EQ(MakeTempFileName(dir, "/scans/IMG.BMP"), "IMG00001.tmp");
  try {
    // Nine characters exceed the eight-character base that PadName fills.
    MakeTempFileName(dir, "/scans/LONGNAMES.BMP");
    ADD_FAILURE();
  } catch (const CCException& e) {
    EXPECT_EQ(e.GetCode(), EX_FILENAME_OVERFLOW);
  }
}

TEST(PathParts, SplitAtTheLastSeparator) {
  std::string out = "unchanged";
  EXPECT_FALSE(GetFileName("noslash", out));
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(GetFileName("/a/b/c.bmp", out));
  EXPECT_EQ(out, "c.bmp");
  EXPECT_TRUE(GetDirectory("/a/b/c.bmp", out));
  EXPECT_EQ(out, "/a/b/");
  EXPECT_TRUE(StripExtension("c.tar.bmp", out));
  EXPECT_EQ(out, "c.tar");
  EXPECT_EQ(PadName("IMG"), "IMG00000");
}

TEST(Progress, PercentOfPassesAndAWholeOfZero) {
  struct Case {
    int current, passes, part, whole, want;
  };
  // Pass 2 of 2, half done, is (1 + 0.5) / 2 = 75 percent.
  const Case cases[] = {
      {2, 2, 50, 100, 75}, {1, 1, 100, 100, 100},
      {1, 1, 0, 100, 0},   {2, 2, 5, 0, 50},  // the driver had nothing to count: the start of the pass
      {1, 0, 30, 100, 30},                    // passes below 1 count as 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressPercent(c.current, c.passes, c.part, c.whole), c.want) << c.current << "/" << c.passes;
  ProgressModel m;
  m.SetPasses(2);
  m.NextPass();
  m.NextPass();
  m.Progress(50, 100);
  EXPECT_EQ(m.Pos(), 75);
  EXPECT_TRUE(m.Visible());
  m.Cancel();
  EXPECT_TRUE(m.Cancelled());
  m.Reset();
  EXPECT_FALSE(m.Cancelled());
  EXPECT_NE(m.Handle(), 0u);
}

}  // namespace
}  // namespace scansrc

#include "apps/scansrc/image_info.h"

namespace scansrc {
namespace {

TEST(Prepare, WidthsAreWholeLinesOfTheirType) {
  struct Case {
    int type;
    std::uint32_t w, want;
  };
  // Types 1, 2 and 3 round up (101 to 104, 151 to 152), type 0 rounds down (130 to 128) and type 5
  // is left alone.
  const Case cases[] = {
      {2, 150, 150}, {2, 151, 152}, {1, 101, 104}, {3, 101, 104}, {0, 101, 96}, {0, 130, 128}, {5, 77, 77},
  };
  for (const Case& c : cases) EXPECT_EQ(PrepareWidth(c.w, c.type), c.want) << c.type << " " << c.w;
}

}  // namespace
}  // namespace scansrc
