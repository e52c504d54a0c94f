// Start-up's plain parts: sizes and date forms, the command line, the About box's pick, the
// remembered placement, the splash timing and the start-up checks.
#include <gtest/gtest.h>

#include <QLocale>

#include <map>

#include "apps/pcdforge/app/app.h"
#include "apps/pcdforge/app/formats.h"
#include "apps/pcdforge/app/startup.h"
#include "model/cdrom/mci_cl.h"

namespace photocd::app {
namespace {

// The unit changes at 1024 and at 1048576, and a fraction of zero is left out. 12544 / 1024 is
// 12.25, but 1048575 / 1024 is about 1023.999 and gives 1023.9, so it is not rounded up to 1024.
// The last row is about 629.297 by division and is expected as 629.25, so the fraction is not
// simply rounded to two digits.
TEST(PcdFormats, FormatSizeTable) {
  struct Case {
    std::int64_t bytes;
    char decimal;
    const char* text;
  } const cases[] = {
      {0, '.', "0 bytes"},      {1023, '.', "1023 bytes"},     {1024, '.', "1 kb"},    {1536, '.', "1.5 kb"},
      {12544, ',', "12,25 kb"}, {1048575, '.', "1023.9 kb"},   {1048576, '.', "1 Mb"}, {1572864, '.', "1.5 Mb"},
      {1572864, ',', "1,5 Mb"}, {659865600, '.', "629.25 Mb"},  // a full 74-minute disc of blocks
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes, c.decimal), c.text) << c.bytes;
  EXPECT_EQ(FormatSize(12544, QLocale(QLocale::German, QLocale::Germany)), "12,25 kb");
  EXPECT_EQ(FormatSize(12544, QLocale(QLocale::English, QLocale::UnitedStates)), "12.25 kb");
}

TEST(PcdFormats, DateFormatBuilderTable) {
  // Both cases of the letter m stand for the month, one or two letters give the same form, and the
  // year has four digits only for yyyy.
  const std::map<std::string, std::string> cases = {
      {"m/d/yy", "%m/%d/%y"}, {"dd.MM.yyyy", "%d.%m.%Y"}, {"yyyy-MM-dd", "%Y-%m-%d"},
      {"d/M/y", "%d/%m/%y"},  {"M/d/yy", "%m/%d/%y"},
  };
  for (const auto& [pattern, form] : cases) EXPECT_EQ(BuildDateFormat(pattern), form) << pattern;
  // The arguments are the separator, whether the clock has twelve hours, and an ending that is
  // added unchanged.
  EXPECT_EQ(BuildTimeFormat(":", false, ""), "%H:%M:%S");
  EXPECT_EQ(BuildTimeFormat(".", true, " %p"), "%I.%M.%S %p");

  const DateTimeFormats de = FormatsFromLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(de.date, "%d.%m.%y");
  EXPECT_EQ(de.time, "%H:%M:%S");
  const DateTimeFormats us = FormatsFromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(us.date, "%m/%d/%y");
  EXPECT_EQ(us.time, "%I:%M:%S %p");
}

// A registration switch counts even behind a file name, but from the first word that is not a
// switch the rest of the line is the file, blanks included. A leading slash alone does not make a
// switch, since "/tmp/a b.pcl" is taken as a path.
TEST(PcdStartup, CommandLineTable) {
  struct Case {
    const char* line;
    bool reg, unreg;
    const char* file;  // nullptr: a new layout
  } const cases[] = {
      {"", false, false, nullptr},
      {"   ", false, false, nullptr},
      {"/WINDOW:120,80", false, false, nullptr},
      {"-WINDOW:1,2 -x", false, false, nullptr},
      {"/regserver", true, false, nullptr},
      {"layout.pcl /REGSERVER", true, false, "layout.pcl /REGSERVER"},
      {"/UNREGSERVER", false, true, nullptr},
      {"/home/u/my photos.pcl", false, false, "/home/u/my photos.pcl"},
      {"/WINDOW:3,4 /tmp/a b.pcl", false, false, "/tmp/a b.pcl"},
      {"-q  x.pcl", false, false, "x.pcl"},
  };
  for (const Case& c : cases) {
    const CommandLine l = ParseCommandLine(c.line);
    EXPECT_EQ(l.regServer, c.reg) << c.line;
    EXPECT_EQ(l.unregServer, c.unreg) << c.line;
    EXPECT_EQ(l.file.has_value(), c.file != nullptr) << c.line;
    // Skips the comparison when the file is missing, which the line above has already reported, so
    // that an empty optional is not read.
    if (c.file && l.file) {
      EXPECT_EQ(*l.file, c.file);
    }
  }
  // A path with a blank that reached the program as two arguments becomes one again.
  EXPECT_EQ(JoinArguments({"/tmp/a", "b.pcl"}), "/tmp/a b.pcl");
}

TEST(PcdStartup, AboutPictureIsUniformFromOneToN) {
  // The fixed seed gives the same numbers on each run, so the counts below do not vary from run to
  // run.
  std::mt19937 random(7);
  // With no pictures the answer is 0, which lies outside the numbering from 1.
  EXPECT_EQ(PickAboutImage(0, random), 0);
  EXPECT_EQ(PickAboutImage(1, random), 1);
  std::map<int, int> seen;
  for (int i = 0; i < 30000; ++i) ++seen[PickAboutImage(3, random)];
  ASSERT_EQ(seen.size(), 3u);
  for (auto [image, count] : seen) {
    EXPECT_GE(image, 1);
    EXPECT_LE(image, 3);
    // 30000 draws over three pictures should give 10000 each, with a standard deviation of about
    // 82, so a margin of 600 fails only when the draw is clearly uneven.
    EXPECT_NEAR(count, 10000, 600) << image;  // the old formula gave image 3 one draw in 32768
  }
  // Large counts stay in range.
  for (int i = 0; i < 1000; ++i) {
    const int n = PickAboutImage(100000, random);
    EXPECT_TRUE(n >= 1 && n <= 100000) << n;
  }
}

TEST(PcdStartup, WindowPosNeedsAllTenNumbers) {
  EXPECT_FALSE(ParseWindowPos("0,1,-1,-1,-1,-1,10,20,800"));
  EXPECT_FALSE(ParseWindowPos("0,1,-1,-1,-1,-1,10,20,800,x"));
  EXPECT_FALSE(ParseWindowPos(""));
  // The first two numbers are the flags and the show command, and the last four are the
  // rectangle's left, top, right and bottom, so right is 810.
  const auto p = ParseWindowPos("2,3,-1,-1,-4,-4,10,20,810,620");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->flags, 2u);
  EXPECT_EQ(p->showCommand, 3u);
  EXPECT_EQ(p->right, 810);
  EXPECT_EQ(FormatWindowPos(*p), "2,3,-1,-1,-4,-4,10,20,810,620");
  EXPECT_EQ(ParseWindowPos(FormatWindowPos(*p)), p);
}

TEST(PcdStartup, SplashClosesAtTheFirstIdlePassAfterStartup) {
  // Until StartupDone() the splash stays whatever the time. After it, this one closes even at
  // 10001, one tick after its start.
  SplashTimer late(10000);
  EXPECT_TRUE(late.KeepSplash(10500));
  late.StartupDone();
  EXPECT_FALSE(late.KeepSplash(10001));
  // Shown within the first 3 s of the clock: it keeps its whole time.
  SplashTimer early(2000);
  early.StartupDone();
  EXPECT_TRUE(early.KeepSplash(5000));
  EXPECT_FALSE(early.KeepSplash(5001));
}

// An object that exists but reports itself unusable, as distinct from a factory that returns
// nothing. Both have to end in message 162.
class UnavailableCdrom : public cdrom::mci_cl {
 public:
  bool IsAvailable() override { return false; }
};

TEST(PcdStartup, DiscforgeIsCheckedBeforeAnyDriveAndAnUnusableCdromObjectStops) {
  // Counts how often the factory is called; it is still 0 after the first check, which proves that
  // no drive object is made when Discforge is missing.
  int made = 0;
  auto usable = [&made]() -> std::unique_ptr<cdrom::cdrom_cl> {
    ++made;
    return std::make_unique<cdrom::mci_cl>();
  };
  StartupCheck r = CheckStartup([] { return false; }, usable);
  EXPECT_EQ(r.message, 130u);
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(r.cdrom);

  r = CheckStartup([] { return true; }, [] { return std::unique_ptr<cdrom::cdrom_cl>(); });
  EXPECT_EQ(r.message, 162u);
  r = CheckStartup([] { return true; }, [] { return std::unique_ptr<cdrom::cdrom_cl>(new UnavailableCdrom); });
  EXPECT_EQ(r.message, 162u);
  // The unusable object is not handed on to the caller.
  EXPECT_FALSE(r.cdrom);

  r = CheckStartup([] { return true; }, usable);
  EXPECT_EQ(r.message, 0u);
  EXPECT_TRUE(r.cdrom);
  // One call in all: the refused first check made no object, and the two checks in between used
  // factories of their own.
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace photocd::app
