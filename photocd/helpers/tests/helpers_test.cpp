// pcdforge's helpers: name tables and the progress row's blocks.
#include <vector>

#include <gtest/gtest.h>

#include "cdrom/cdrom_cl.h"
#include "photocd/helpers/helpers.h"

using namespace photocd;

// The table covers the ways through MakeDosName: several dots, no dot, leading dots, a name that
// already fits, a long extension, a long base and nothing but dots.
TEST(PcdHelpers, DosNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"MY PHOTO.2.PCD", "MY_PHOTO.PCD"}, {"LONGFILENAME", "LONGFILE"}, {".HIDDEN", "HIDDEN"},
               {"IMG0001.PCD", "IMG0001.PCD"},     {"..A.B", "A.B"},             {"NAME.JPEG", "NAME.JPE"},
               {"ABCDEFGHIJ.PCD", "ABCDEFGH.PCD"}, {"...", ""}};
  for (const auto& c : cases) {
    std::string n = c.in;
    MakeDosName(n);
    EXPECT_EQ(n, c.out) << c.in;
  }
}

TEST(PcdHelpers, LabelsSizesAndNameParts) {
  // The digits are random, so only the label's shape can be checked: length, kept letters and the
  // digits' alphabet.
  const std::string l = MakeRandomVolumeLabel("HOLIDAYS");
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l.substr(0, 7), "HOLIDA_");
  EXPECT_EQ(l.find_first_not_of("0123456789ABCDEF", 7), std::string::npos);
  EXPECT_EQ(MakeRandomVolumeLabel("CAT").substr(0, 4), "CAT_");
  // A short name is not padded: 3 letters, the underscore and 4 digits make 8.
  EXPECT_EQ(MakeRandomVolumeLabel("CAT").size(), 8u);
  // Only options 2 and 3 have sizes of their own; the others fall back to 124.
  const int sizes[][2] = {{0, 124}, {1, 124}, {2, 96}, {3, 192}, {4, 124}};
  for (const auto& s : sizes) EXPECT_EQ(DefaultThumbnailSize(s[0]), s[1]);
  EXPECT_EQ(GetFileNamePart("C:\\PHOTO_CD\\"), "");
  EXPECT_EQ(GetFileNamePart("IMG0001.PCD"), "IMG0001.PCD");
  EXPECT_EQ(GetFileNamePart("/mnt/cd/photo_cd/images/img0001.pcd"), "img0001.pcd");
  EXPECT_FALSE(IsWindows95());
}

TEST(PcdHelpers, ProgressBlocks) {
  struct Case {
    // Ten blocks fit, so 0 of 100 already fills one and 250 of 100 stops at ten. A total of 0
    // fills none.
    int done, total, filled;
  } cases[] = {{0, 100, 1}, {100, 100, 10}, {250, 100, 10}, {50, 100, 5}, {0, 0, 0}, {7, 0, 0}};
  for (const auto& c : cases) {
    std::vector<int> xs;
    // A new row for each case, because Step only moves forward and would carry blocks over.
    CStatusProgress p(20, 8, 10, [&xs](int x) { xs.push_back(x); });
    p.Step(static_cast<std::uint16_t>(c.done), static_cast<std::uint16_t>(c.total));
    EXPECT_EQ(static_cast<int>(xs.size()), c.filled) << c.done << "/" << c.total;
    // Each block is 8 wide with a gap of 1, so they start at 20, 29, 38 and so on.
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(xs[i], 20 + 9 * static_cast<int>(i));
  }
}

TEST(PcdHelpers, PathRootsOverInjectedMounts) {
  // The mount table writes a blank as octal 040, so the first case also shows that it is decoded
  // before the path is compared.
  const auto mounts = platform::parseMountInfo(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 11:0 / /media/user/PHOTO\\040CD ro - iso9660 /dev/sr0 ro\n"
      "41 22 8:17 / /mnt/data rw - vfat /dev/sdb1 rw\n");
  // "/mnt/database/x" must not fall under "/mnt/data": mount points match by whole path parts, not
  // by leading text.
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {{"/media/user/PHOTO CD/PHOTO_CD/INFO.PCD", "/media/user/PHOTO CD/"},
               {"/mnt/data", "/mnt/data/"},
               {"/mnt/database/x", "/"},
               {"/home/u/pictures/a.pcd", "/"},
               {"//server/share/photos/a.pcd", "//server/share/"},
               {"\\\\server\\share", "\\\\server\\share"},
               {"//server", "//server"}};
  for (const auto& c : cases) EXPECT_EQ(GetPathRoot(c.path, mounts), c.root) << c.path;
  // This form asks the machine the test runs on, where "/" is the one path with a foreseeable
  // root.
  EXPECT_EQ(GetPathRoot("/"), "/");
}

namespace {

// Two drives; the second holds a disc.
class SimulatedDrives : public cdrom::cdrom_cl {
 public:
  int GetDriveCount() override { return 2; }
  // Numbers start at 1 as in the real class, and the last one asked for decides what GetStatus
  // reports.
  int OpenDrive(int n) override {
    open_ = n;
    return n >= 1 && n <= 2 ? 0 : 1;
  }
  int CloseDrive() override {
    ++closes;
    return 0;
  }
  // State 2 is what IsDiscPresent takes for an empty drive, so only drive 2 answers with a disc.
  int GetStatus(std::uint16_t* disc, int* audio) override {
    *disc = open_ == 2 ? 1 : 2;
    *audio = 1;
    return 0;
  }
  int closes = 0;

 private:
  int open_ = 0;
};

}  // namespace

TEST(PcdHelpers, DiscPresence) {
  SimulatedDrives drives;
  EXPECT_FALSE(IsDiscPresent(0, &drives, false));
  EXPECT_TRUE(IsDiscPresent(1, &drives, false));
  EXPECT_FALSE(IsDiscPresent(2, &drives, false));  // no such drive
  // Two drives were opened and each was closed again. Position 2 was turned down by the drive
  // count before any opening, so it adds no close.
  EXPECT_EQ(drives.closes, 2);
  EXPECT_TRUE(IsDiscPresent(0, &drives, true));
  EXPECT_TRUE(IsDiscPresent(7, nullptr, true));
  EXPECT_FALSE(IsDiscPresent(0, nullptr, false));
}
