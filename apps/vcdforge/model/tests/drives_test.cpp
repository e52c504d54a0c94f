/*
 * Checks how source volumes are recognised again and how the path, size, temporary file and
 * progress helpers behave at their limits. Volume facts come from FakeVolumes, so discs can be
 * swapped or moved by mounting them anew, whereas the temporary directory tests also touch the
 * real file system. CheckSourceDisk ties the parts together: it compares the volume now behind a
 * path with the stored drive, and asks through the UI until they match or the user cancels.
 */
#include "apps/vcdforge/model/drives.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/fakes.h"
#include "platform/core/testing/archive_io.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;
using namespace vcdforge::testing;

// Starts with one known disc as drive 0. The paths on it need not exist, because the drive is
// described from the mounted volume's facts.
class SourceDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    volumes.Mount("/", "ROOT", 1);
    volumes.Mount("/media/a", "HOLIDAY", 0x1A2B3C4D, platform::DriveType::cdrom, "iso9660");
    services.ui = &ui;
    services.volumes = &volumes;
    doc = std::make_unique<CReelfxDoc>(services);
    drive = SourceDrive::FromPath("/media/a/MPEGAV/AVSEQ01.DAT", volumes);
    ASSERT_EQ(doc->m_drives.AddDrive(*drive), 0);
  }
  FakeVolumes volumes;
  FakeUi ui;
  CReelfxDoc::Services services;
  std::unique_ptr<CReelfxDoc> doc;
  std::unique_ptr<SourceDrive> drive;
};

// The label, serial number and file system stay the same and just the folder changes. The disc is
// accepted without a question, and the stored drive takes over the new root so that later paths
// start from it.
TEST_F(SourceDisk, TheSameVolumeMountedElsewherePassesAndTakesItsNewRoot) {
  EXPECT_EQ(drive->root, "/media/a");
  EXPECT_EQ(drive->fileSystem, "iso9660");
  EXPECT_EQ(drive->driveType, 5u);
  // Takes the old mount away, so the match cannot come from the folder.
  volumes.volumes.erase("/media/a");
  volumes.Mount("/media/b", "HOLIDAY", 0x1A2B3C4D, platform::DriveType::cdrom, "iso9660");
  EXPECT_EQ(doc->CheckSourceDisk("/media/b/MPEGAV/AVSEQ01.DAT", 0), kDiskPresent);
  EXPECT_EQ(doc->m_drives.GetAt(0)->root, "/media/b");
  EXPECT_TRUE(ui.messages.empty());
}

// The label is the same but the serial number is not, so the label alone does not pass. Each OK
// leads to another check and another question: two OKs and a Cancel make three messages.
TEST_F(SourceDisk, AnotherDiscIsAskedForUntilCancelled) {
  volumes.Mount("/media/a", "HOLIDAY", 0x99999999, platform::DriveType::cdrom, "iso9660");
  ui.answers = {DocumentUi::kOk, DocumentUi::kOk, DocumentUi::kCancel};
  EXPECT_EQ(doc->CheckSourceDisk("/media/a/x.mpg", 0), kDiskCancelled);
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[0].id, IDS_INSERT_SOURCE_DISK);
  EXPECT_EQ(ui.messages[0].text,
            "The file /media/a/x.mpg could not be opened because the path or file does not exist or the drive is not "
            "ready. Please ensure that the source disk with volume label \"HOLIDAY\" is in drive \"/media/a\" and "
            "press \"OK\".");

  // The right disc goes in while the question is shown.
  ui.messages.clear();
  ui.answers = {DocumentUi::kOk};
  // The hook runs before the answer is returned, so the check that follows OK already finds the
  // right disc. Were it to ask again, the used-up answers would give Cancel and the test would
  // still end.
  ui.onMessage = [this](int) {
    volumes.Mount("/media/a", "HOLIDAY", 0x1A2B3C4D, platform::DriveType::cdrom, "iso9660");
  };
  EXPECT_EQ(doc->CheckSourceDisk("/media/a/x.mpg", 0), kDiskPresent);
  EXPECT_EQ(ui.messages.size(), 1u);
}

// Bad arguments are reported by return code without asking for a disc. With one drive stored,
// index 1 is the first one outside.
TEST_F(SourceDisk, EmptyPathsAndUnknownDrives) {
  EXPECT_EQ(doc->CheckSourceDisk("", 0), kDiskNoPath);
  EXPECT_EQ(doc->CheckSourceDisk("/media/a/x.mpg", 1), kDiskBadIndex);
  EXPECT_EQ(doc->CheckSourceDisk("/media/a/x.mpg", -1), kDiskBadIndex);
  EXPECT_TRUE(ui.messages.empty());
}

// The three shares have no label and a serial number of 0, so what they mount is all that tells
// them apart. Adding the second finds the first one's entry, returns 0 and moves its root; the
// third gets an entry of its own.
TEST(SourceDrives, NetworkVolumesCompareWhatTheyMount) {
  FakeVolumes volumes;
  auto& share = volumes.Mount("/net/one", "", 0, platform::DriveType::remote, "cifs");
  share.remote = true;
  share.source = "//server/films";
  auto& same = volumes.Mount("/mnt/films", "", 0, platform::DriveType::remote, "cifs");
  same.remote = true;
  same.source = "//server/films";
  auto& other = volumes.Mount("/net/two", "", 0, platform::DriveType::remote, "cifs");
  other.remote = true;
  other.source = "//server/music";
  CDrivesArray drives;
  ASSERT_EQ(drives.AddDrive(*SourceDrive::FromPath("/net/one/a.mpg", volumes)), 0);
  EXPECT_EQ(drives.GetAt(0)->networkName, "//server/films");
  EXPECT_EQ(drives.AddDrive(*SourceDrive::FromPath("/mnt/films/b.mpg", volumes)), 0);
  EXPECT_EQ(drives.GetAt(0)->root, "/mnt/films");
  EXPECT_EQ(drives.AddDrive(*SourceDrive::FromPath("/net/two/c.mpg", volumes)), 1);

  // An unreadable volume leaves the serial number 0 and the strings as they were.
  SourceDrive d = *drives.GetAt(1);
  d.serialNumber = 7;
  // A FakeVolumes without mounts makes the read fail.
  d.ReadVolumeInfo("relative/none", FakeVolumes{});
  EXPECT_EQ(d.serialNumber, 0u);
  EXPECT_EQ(d.networkName, "//server/music");

  auto bytes = pt::store(drives);
  CDrivesArray back;
  pt::load(back, bytes);
  ASSERT_EQ(back.GetSize(), 2);
  EXPECT_EQ(back.GetAt(1)->networkName, "//server/music");
  EXPECT_EQ(back.GetAt(1)->fileSystem, "cifs");
  EXPECT_EQ(pt::store(back), bytes);
}

// Both slashes separate folders, and the extension begins at the last dot. A four-letter ending
// such as .mpeg counts as no extension, and neither does a dot with nothing after it.
TEST(Helpers, PathPieces) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/films/holiday.part1.mpg", "holiday.part1.mpg", ".mpg"},
      {"/films/clip.mpeg", "clip.mpeg", ""},
      {"/films/README", "README", ""},
      {"C:\\films\\a.b", "a.b", ".b"},
      {"/films/", "", ""},
      {"plain", "plain", ""},
      {"/films/x.", "x.", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(GetFileExtension(c.path), c.ext) << c.path;
  }
}

// Results are rounded down, so a very flat picture can end with a height of 0: 1 * 116 / 65535. A
// source side of 0 gives an empty size instead of a division by zero.
TEST(Helpers, FitSize) {
  struct Case {
    Size source, box, fit;
  } cases[] = {
      {{352, 240}, {116, 95}, {116, 79}}, {{100, 200}, {116, 95}, {47, 95}}, {{116, 95}, {116, 95}, {116, 95}},
      {{0, 10}, {116, 95}, {0, 0}},       {{65535, 1}, {116, 95}, {116, 0}},
  };
  for (const Case& c : cases) {
    Size out;
    FitSize(out, c.source, c.box);
    EXPECT_EQ(out, c.fit) << c.source.cx << "x" << c.source.cy;
  }
}

// The flags add up: 1 for a path that is no existing directory, 2 for one on a drive that is not
// fixed, so a missing folder on the stick gives 3. The path is also changed in place, losing a
// trailing slash unless it is the root itself.
TEST(Helpers, TemporaryDirectoryChecks) {
  pt::TempDir dir;
  FakeVolumes volumes;
  volumes.Mount("/", "ROOT", 1);
  volumes.Mount(dir.path().string(), "STICK", 2, platform::DriveType::removable, "vfat");
  // Has to exist on disk, since the fake supplies just the volume's facts.
  std::filesystem::create_directory(dir / "work");
  volumes.Mount((dir / "work").string(), "DISK", 3, platform::DriveType::fixed);
  struct Case {
    std::string path, after;
    int flags;
  } cases[] = {
      {"", "", 1},
      {(dir / "work").string() + "/", (dir / "work").string(), 0},
      {dir.path().string(), dir.path().string(), 2},
      {(dir / "missing").string(), (dir / "missing").string(), 3},
      {"/", "/", 0},
  };
  for (Case& c : cases) {
    EXPECT_EQ(CheckTempDirectory(c.path, volumes), c.flags) << c.after;
    EXPECT_EQ(c.path, c.after);
  }
  // More than 32 bits can hold, to show that the size is not cut; the odd 123 bytes are dropped by
  // the division.
  volumes.volumes.at(dir.path().string()).freeBytes = (std::uint64_t(5) << 40) + 123;
  EXPECT_EQ(GetFreeMegabytes(dir.path().string(), volumes), std::uint64_t(5) << 20);
  EXPECT_EQ(GetRootPath((dir / "work" / "a.mpg").string(), volumes), (dir / "work").string());
  EXPECT_EQ(GetPathVolumeLabel((dir / "x").string(), volumes), "STICK");
  EXPECT_EQ(GetFreeMegabytes("", volumes), 0u);
}

// The file is created together with its name, empty and readable by its owner alone, so a second
// call must pick another name. A missing directory is an error and is not created.
TEST(Helpers, TemporaryFilesAreExclusiveAndPrivate) {
  pt::TempDir dir;
  std::filesystem::path a, b;
  ASSERT_TRUE(MakeTempFileName(dir.path(), a).isOk());
  ASSERT_TRUE(MakeTempFileName(dir.path(), b).isOk());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.filename().string().rfind("RFX", 0), 0u);
  EXPECT_EQ(a.parent_path(), dir.path());
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_FALSE(MakeTempFileName(dir / "none", a).isOk());
}

// Progress becomes done * blocks / total, so 5 of 10 with 20 blocks draws 10. A lower value later
// takes nothing back, a value above the total stops at the full row, and a total of 0 draws
// nothing.
TEST(Helpers, BlockMeter) {
  struct Step {
    std::uint16_t done, total;
    int drawn;
  };
  struct Case {
    int blocks;
    std::vector<Step> steps;
  } cases[] = {
      {20, {{5, 10, 10}, {3, 10, 10}, {10, 10, 20}, {12, 10, 20}}},
      {20, {{5, 0, 0}, {0, 0, 0}}},
      {3, {{1, 3, 1}, {65535, 65535, 3}}},
  };
  for (const Case& c : cases) {
    CBlockMeter m;
    std::vector<int> lefts;
    m.fill = [&](int l, int t, int r, int b) {
      lefts.push_back(l);
      EXPECT_EQ(r - l, 4);
      EXPECT_EQ(b - t, 6);
    };
    m.left = 10;
    m.top = 2;
    m.blockWidth = 4;
    m.blockHeight = 6;
    m.blocks = c.blocks;
    for (const Step& s : c.steps) {
      m.Update(s.done, s.total);
      EXPECT_EQ(m.drawn, s.drawn);
    }
    // One fill per block: later updates draw just the blocks that are new.
    ASSERT_EQ(static_cast<int>(lefts.size()), m.drawn);
    if (lefts.size() > 1) {
      // Blocks stand one unit apart: 10 + 4 + 1.
      EXPECT_EQ(lefts[1], 15);
    }
  }
  // The first of equal values wins, and -1 means not found.
  EXPECT_EQ(FindDWordIndex({4, 8, 8}, 8), 1);
  EXPECT_EQ(FindDWordIndex({4}, 9), -1);
  EXPECT_FALSE(IsWindows95());
}

}  // namespace
}  // namespace vcdforge
