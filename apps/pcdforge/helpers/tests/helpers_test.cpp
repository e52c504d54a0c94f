// pcdforge's helpers: name tables, text and folder helpers, the registry helpers and the progress
// row's blocks.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "apps/pcdforge/helpers/helpers.h"
#include "formats/photocd/photocd.h"
#include "model/cdrom/cdrom_cl.h"
#include "platform/core/testing/test_env.h"

using namespace photocd;

// MakeDosName works in place, so each case runs on its own copy. The table covers extra dots, a
// missing extension, leading dots, a name that already fits, and a base or extension that is too
// long.
TEST(PcdHelpers, DosNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"MY PHOTO.2.PCD", "MY_PHOTO.PCD"},
               {"LONGFILENAME", "LONGFILE"},
               {".HIDDEN", "HIDDEN"},
               {"IMG0001.PCD", "IMG0001.PCD"},
               {"..A.B", "A.B"},
               {"NAME.JPEG", "NAME.JPE"},
               {"ABCDEFGHIJ.PCD", "ABCDEFGH.PCD"},
               {"...", ""}};
  for (const auto& c : cases) {
    std::string n = c.in;
    MakeDosName(n);
    EXPECT_EQ(n, c.out) << c.in;
  }
}

TEST(PcdHelpers, LabelsSizesAndNameParts) {
  const std::string l = MakeRandomVolumeLabel("HOLIDAYS");
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l.substr(0, 7), "HOLIDA_");
  // The digits start at index 7, after six letters and the underscore; their values are random, so
  // just the alphabet is checked.
  EXPECT_EQ(l.find_first_not_of("0123456789ABCDEF", 7), std::string::npos);
  EXPECT_EQ(MakeRandomVolumeLabel("CAT").substr(0, 4), "CAT_");
  EXPECT_EQ(MakeRandomVolumeLabel("CAT").size(), 8u);
  // 0x51A2B keeps its low 16 bits, 1A2B; 0xA below is padded to four digits.
  EXPECT_EQ(MakeRandomVolumeLabel("HALVANE", 0x51A2B), "HALVAN_1A2B");
  EXPECT_EQ(MakeRandomVolumeLabel("CAT", 0xA), "CAT_000A");
  // Indexes 2 and 3 have sizes of their own and the rest fall back to 124, including 4, which lies
  // past them.
  const int sizes[][2] = {{0, 124}, {1, 124}, {2, 96}, {3, 192}, {4, 124}};
  for (const auto& s : sizes) EXPECT_EQ(DefaultThumbnailSize(s[0]), s[1]);
  EXPECT_EQ(GetFileNamePart("C:\\PHOTO_CD\\"), "");
  EXPECT_EQ(GetFileNamePart("IMG0001.PCD"), "IMG0001.PCD");
  EXPECT_EQ(GetFileNamePart("/mnt/cd/photo_cd/images/img0001.pcd"), "img0001.pcd");
  EXPECT_FALSE(IsWindows95());
}

TEST(PcdHelpers, ProgressBlocks) {
  struct Case {
    // filled counts blocks, not the last index: 0 of 100 already fills one, 250 of 100 stops at
    // all ten, and a total of 0 fills none.
    int done, total, filled;
  } cases[] = {{0, 100, 1}, {100, 100, 10}, {250, 100, 10}, {50, 100, 5}, {0, 0, 0}, {7, 0, 0}};
  for (const auto& c : cases) {
    std::vector<int> xs;
    CStatusProgress p(20, 8, 10, [&xs](int x) { xs.push_back(x); });
    p.Step(static_cast<std::uint16_t>(c.done), static_cast<std::uint16_t>(c.total));
    EXPECT_EQ(static_cast<int>(xs.size()), c.filled) << c.done << "/" << c.total;
    // Each block lies 9 further on: 8 for its width and 1 for the gap.
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(xs[i], 20 + 9 * static_cast<int>(i));
  }
}

TEST(PcdHelpers, PathRootsOverInjectedMounts) {
  // The mount table writes the space in a mount point as the octal escape \040; the first case
  // passes only if the parser turns it back.
  const auto mounts = platform::parseMountInfo(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 11:0 / /media/user/PHOTO\\040CD ro - iso9660 /dev/sr0 ro\n"
      "41 22 8:17 / /mnt/data rw - vfat /dev/sdb1 rw\n");
  // /mnt/database must not match the mount /mnt/data, so mount points have to be compared by whole
  // path components. Network paths never reach the table, and one that ends at the server or the
  // share comes back unchanged.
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
  // This overload asks the running system, so the test uses the one path whose root is the same on
  // every machine.
  EXPECT_EQ(GetPathRoot("/"), "/");
}

namespace {

// Two drives; the second holds a disc.
class SimulatedDrives : public cdrom::cdrom_cl {
 public:
  int GetDriveCount() override { return 2; }
  // Drive numbers count from 1 here; open_ is kept so that GetStatus can tell which drive is being
  // asked.
  int OpenDrive(int n) override {
    open_ = n;
    return n >= 1 && n <= 2 ? 0 : 1;
  }
  int CloseDrive() override {
    ++closes;
    return 0;
  }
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
  // Two closes for three calls: the drives in range were each opened and closed, and number 2 was
  // refused before any opening.
  EXPECT_EQ(drives.closes, 2);
  // With the check skipped, neither the empty drive nor the missing object matters.
  EXPECT_TRUE(IsDiscPresent(0, &drives, true));
  EXPECT_TRUE(IsDiscPresent(7, nullptr, true));
  EXPECT_FALSE(IsDiscPresent(0, nullptr, false));
}

TEST(PcdHelpers, TextTimeAndTemporaryFolder) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7";  // A, e acute, euro, camera
  // The characters take 1, 2, 3 and 4 bytes, which gives the running sums; asking for a fifth
  // stays at the end of the text.
  const std::size_t bytes[] = {0, 1, 3, 6, 10, 10};
  for (std::size_t n = 0; n < std::size(bytes); ++n) EXPECT_EQ(CharsToBytes(text, n), bytes[n]) << n;

  const char* oldTz = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards oldTz
  // merely tells whether the variable was set.
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  // localtime_r need not reread TZ by itself, so tzset must follow each change.
  tzset();
  EXPECT_EQ(FormatDateTime(825687930, " ", "%m/%d/%y", "%H:%M:%S"), "03/01/96 13:45:30");
  // An empty time format adds nothing, yet the separator stays.
  EXPECT_EQ(FormatDateTime(825687930, ", ", "%d.%m.%Y", ""), "01.03.1996, ");
  // A variable that was not set is removed again, since an empty TZ is not the same as none.
  if (oldTz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", "/var/tmp/pcd", 1);
  EXPECT_EQ(GetTempFolder(), "/var/tmp/pcd/");
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(GetTempFolder(), "/var/tmp/");
  // A relative TMPDIR is not used; the answer falls back to /tmp/.
  setenv("TMPDIR", "relative", 1);
  EXPECT_EQ(GetTempFolder(), "/tmp/");
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");

  EXPECT_EQ(GetVolumeLabel("/no/such/place/at/all"), "");
  EXPECT_EQ(GetVolumeSerial(""), 0u);
}

TEST(PcdHelpers, DecodingSetsTheResolutionAndStopsAtTheFirstFailedStep) {
  // A grey pack: Base/16, Base/4 and Base planes of one value.
  std::vector<std::uint8_t> b(385 * 0x800, 0);
  std::memcpy(&b[0x800], "PCD_IPI", 7);
  // These are the first sectors of the three planes, in units of 0x800 bytes. At 1.5 bytes a pixel
  // the planes take 18, 72 and 288 sectors, so the last one ends at sector 384, within the 385
  // allocated.
  const std::size_t sectors[3] = {4, 23, 96};
  for (int r = 0; r < 3; ++r) {
    const std::size_t w = 192u << r, h = 128u << r;
    std::uint8_t* p = &b[sectors[r] * 0x800];
    for (std::size_t row = 0; row < h; row += 2) {
      // Two rows of luma share one row of each chroma at half width, so every pass writes 3 * w
      // bytes; 156 and 137 are the Photo YCC chroma values without colour.
      std::memset(p, 120, 2 * w), p += 2 * w;
      std::memset(p, 156, w / 2), p += w / 2;
      std::memset(p, 137, w / 2), p += w / 2;
    }
  }
  std::unique_ptr<ImagePack> pack;
  ASSERT_EQ(ImagePack::FromBytes(b, &pack), kOk);
  // Resolution 9 fails at the first step, format 99 only after the resolution has been accepted.
  EXPECT_TRUE(DecodePcdImage(*pack, 9, kFormatRgb).empty());
  EXPECT_TRUE(DecodePcdImage(*pack, 2, 99).empty());
  struct Case {
    int resolution, format, width, bits;
  } cases[] = {{2, kFormatRgb, 384, 24}, {1, kFormatPalette, 192, 8}, {3, kFormatRgbAlt, 768, 24}};
  for (const auto& c : cases) {
    const auto dib = DecodePcdImage(*pack, c.resolution, c.format);
    ASSERT_GE(dib.size(), 40u);
    // The bitmap starts with its 40-byte header: the width begins at byte 4, little-endian, and
    // the bits per pixel at byte 14.
    EXPECT_EQ(dib[4] | dib[5] << 8, c.width);
    EXPECT_EQ(dib[14], c.bits);
    EXPECT_EQ(pack->Resolution(), c.resolution);
  }
  // The library's progress callback steps a progress row to its end.
  std::vector<int> xs;
  CStatusProgress row(0, 4, 5, [&xs](int x) { xs.push_back(x); });
  pack->SetProgress(&PcdProgressCallback, &row);
  ASSERT_FALSE(DecodePcdImage(*pack, 2, kFormatRgb).empty());
  // All five blocks are filled only if the last report says that done has reached total.
  EXPECT_EQ(xs.size(), 5u);
  PcdProgressCallback(70000, 140000, &row);  // totals past 16 bits
  // Without a progress object the callback must simply return.
  PcdProgressCallback(1, 2, nullptr);
}

namespace {

class PcdRegistry : public platform::testing::HomeFixture {};

}  // namespace

TEST_F(PcdRegistry, Values) {
  using platform::Hive;
  platform::RegKey closed;
  EXPECT_FALSE(SetRegDword(closed, "n", 1));
  EXPECT_FALSE(SetRegString(closed, "s", "x"));
  platform::RegKey key;
  ASSERT_TRUE(platform::RegKey::create(Hive::localMachine, "Software\\Halvane Corp\\T", key).isOk());
  EXPECT_TRUE(SetRegDword(key, "GrossType", 7));
  EXPECT_TRUE(SetRegString(key, "AppName", "Halvane Photoforge"));
  std::uint32_t n = 0;
  std::string text;
  ASSERT_TRUE(key.queryDword("GrossType", n).isOk());
  EXPECT_EQ(n, 7u);
  ASSERT_TRUE(key.queryString("AppName", text).isOk());
  EXPECT_EQ(text, "Halvane Photoforge");
  EXPECT_TRUE(SetRegString(key, "AppName", nullptr));
  EXPECT_FALSE(key.queryString("AppName", text).isOk());
  // Deleting a value that does not exist counts as a failure.
  EXPECT_FALSE(SetRegString(key, "Missing", nullptr));
}
