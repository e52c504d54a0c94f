/*
 * Checks volume lookup first on literal text, where the answers are fixed, then against the
 * running machine. Mount table text is parsed into a list that path lookup searches; the live
 * tests ask for a whole volume record, its free space or its root and hold it against findmnt, df,
 * statvfs and stat. Apart from / and /proc/self, the live paths lie in temporary directories, so
 * the figures depend on where those are mounted.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <sstream>

#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"

using namespace platform;

TEST(Volume, ParsesMountInfoAndPicksTheDeepestMount) {
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "40 22 0:35 / /media/user/MY\\040DISC ro,nosuid master:2 - iso9660 /dev/sr0 ro,uid=1000\n"
      "41 22 0:36 / /mnt/share rw - cifs //server/share rw,vers=3.0\n"
      "42 22 0:37 / /media rw - tmpfs tmpfs rw\n"
      "broken line\n"
      "43 22 0:38 / /mnt/sharedir rw - nfs4 server:/export rw\n";
  const auto mounts = parseMountInfo(text);
  // Six lines go in and five entries come out: the malformed line is dropped, and the line after
  // it must still be parsed.
  ASSERT_EQ(mounts.size(), 5u);
  // The doubled backslash puts the four characters \040 into the text, the mount table's octal
  // escape for a space.
  EXPECT_EQ(mounts[1].mountPoint, "/media/user/MY DISC");
  EXPECT_EQ(mounts[1].fsType, "iso9660");
  EXPECT_EQ(mounts[1].source, "/dev/sr0");
  // These are the options of the mount itself, from before the dash, not the ro,uid=1000 that
  // follows the source.
  EXPECT_EQ(mounts[1].options, "ro,nosuid");
  EXPECT_EQ(mounts[2].deviceNumber, "0:36");

  // The longest mount point that ends at a path separator wins: /media/user/other lies under both
  // / and /media and gets /media, while /mnt/shared continues /mnt/share with a letter and falls
  // back to /.
  struct Case {
    const char* path;
    const char* mount;
  } cases[] = {
      {"/home/user/x", "/"},           {"/media/user/MY DISC/track.wav", "/media/user/MY DISC"},
      {"/media/user/other", "/media"}, {"/mnt/sharedir/a", "/mnt/sharedir"},
      {"/mnt/share", "/mnt/share"},    {"/mnt/shared", "/"},  // a name that only starts like a mount point
  };
  for (const Case& c : cases) {
    const MountEntry* m = findMount(mounts, c.path);
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->mountPoint, c.mount) << c.path;
  }
}

TEST(Volume, SerialNumbersFromFileSystemIds) {
  EXPECT_EQ(serialFromUuid("1A2B-3C4D"), 0x1A2B3C4Du);
  // Sixteen digits do not fit in 32 bits; the low half is kept, while the longer UUID below gives
  // its first eight digits.
  EXPECT_EQ(serialFromUuid("0123456789ABCDEF"), 0x89ABCDEFu);
  EXPECT_EQ(serialFromUuid("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), 0x1b4e28bau);
  EXPECT_EQ(serialFromUuid(""), 0u);
  // Date-like ids may differ only at the end; taking the first eight digits, as for the UUID,
  // would give 20230101 for both.
  EXPECT_NE(serialFromUuid("2023-01-01-12-00-00-00"), serialFromUuid("2023-01-01-12-00-00-01"));
}

TEST(Volume, AgreesWithFindmnt) {
  REQUIRE_TOOL(findmnt, "findmnt");
  platform::testing::TempDir t;
  for (const std::filesystem::path& p : {std::filesystem::path("/"), t.path(), std::filesystem::path("/proc/self")}) {
    std::string out;
    // Without a header (-n) and in raw form (-r), the output is one line of space-separated
    // fields, which the stream extraction below relies on.
    ASSERT_EQ(
        platform::testing::runTool({findmnt, "-n", "-r", "-o", "TARGET,FSTYPE,MAJ:MIN", "--target", p.string()}, &out),
        0)
        << out;
    std::istringstream in(out);
    std::string target, fstype, majmin;
    in >> target >> fstype >> majmin;
    VolumeInfo v;
    ASSERT_TRUE(volumeInfo(p, v).isOk()) << p;
    EXPECT_EQ(v.mountPoint, target) << p;
    EXPECT_EQ(v.fsType, fstype) << p;
    EXPECT_EQ(v.deviceNumber, majmin) << p;
  }
  VolumeInfo v;
  ASSERT_TRUE(volumeInfo(t.path(), v).isOk());
  EXPECT_GT(v.totalBytes, 0u);
  EXPECT_LE(v.freeBytes, v.totalBytes);
  EXPECT_FALSE(v.remote);
  EXPECT_NE(v.driveType, DriveType::unknown);
  // A missing path is an error here and is not answered from its parent, unlike volumeRoot, which
  // accepts a path that does not exist yet.
  EXPECT_EQ(volumeInfo(t / "missing", v).code(), Errc::notFound);
}

// The status bar's cheap probe gives the space df gives (files written meanwhile aside), and
// nothing for a path that is not there.
TEST(Volume, FreeBytesAgreeWithDf) {
  REQUIRE_TOOL(df, "df");
  platform::testing::TempDir t;
  std::uint64_t free = 0;
  ASSERT_TRUE(volumeFreeBytes(t.path(), free).isOk());
  std::string out;
  // With -B1 df counts in bytes, the unit of volumeFreeBytes; the column title comes first and is
  // read into header.
  ASSERT_EQ(platform::testing::runTool({df, "--output=avail", "-B1", t.path().string()}, &out), 0) << out;
  std::istringstream in(out);
  std::string header;
  std::uint64_t avail = 0;
  in >> header >> avail;
  // 64 MiB either way. It is added to one side at a time because the values are unsigned: avail -
  // slack would wrap on a nearly full disk.
  const std::uint64_t slack = 64ull << 20;
  EXPECT_LE(free, avail + slack);
  EXPECT_GE(free + slack, avail);
  EXPECT_EQ(volumeFreeBytes(t.path() / "missing", free).code(), Errc::notFound);
  EXPECT_FALSE(volumeFreeBytes("", free).isOk());
}

// A folder bound onto another folder of the same file system is a volume root of its own: the
// device number stays the same across it, but the mount table names it.
TEST(Volume, BindMountIsItsOwnRoot) {
  platform::testing::TempDir dir;
  // The mount table holds resolved paths, so a temporary directory reached through a symbolic link
  // would not compare equal to them.
  const std::filesystem::path real = std::filesystem::canonical(dir.path());
  std::filesystem::create_directories(real / "source" / "sub");
  std::filesystem::create_directories(real / "bound");
  // The body answers with a number for each failed step, since a gtest failure recorded in the
  // child would not reach this process.
  const int rc = platform::testing::inPrivateMountNamespace([&] {
    if (::mount((real / "source").c_str(), (real / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0) return 20;
    if (volumeRoot(real / "bound" / "sub") != real / "bound") return 21;
    // The last two folders do not exist; the root still has to be found from the part of the path
    // that does.
    if (volumeRoot(real / "bound" / "sub" / "not" / "yet") != real / "bound") return 22;
    if (volumeRoot(real / "bound") != real / "bound") return 23;
    VolumeInfo v;
    if (!volumeInfo(real / "bound" / "sub", v).isOk() || v.mountPoint != real / "bound") return 24;
    // The same folder reached by its source path belongs to the surrounding volume. Which one that
    // is depends on the machine, so it is only required to exist and to differ from the bind
    // mount.
    const std::filesystem::path outer = volumeRoot(real / "source" / "sub");
    if (outer.empty() || outer == real / "bound") return 25;
    if (!volumeInfo(real / "source", v).isOk() || v.mountPoint != outer) return 26;
    return 0;
  });
  EXPECT_EQ(rc, 0) << "90: no private mount namespace; 20: bind mount refused; 21-26: see the test";
  EXPECT_EQ(volumeRoot(real / "bound"), volumeRoot(real));  // nothing leaked out of the child
  EXPECT_EQ(volumeRoot(""), "");
  EXPECT_EQ(volumeRoot("relative/path"), "");
}

// A path the mount table does not hold (a chroot whose root is not a mount point, or no /proc at
// all) is still a volume: its space is what statvfs says, its root the top of its device.
TEST(Volume, PathOutsideTheMountTableKeepsItsSpace) {
  platform::testing::TempDir dir;
  const std::filesystem::path real = std::filesystem::canonical(dir.path());
  struct statvfs vs {};
  ASSERT_EQ(::statvfs(real.c_str(), &vs), 0);
  // statvfs counts blocks in units of f_frsize; f_bsize stands in where that is zero.
  const std::uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // One table is empty and the other holds only an unrelated mount, so neither names an ancestor
  // of the test folder.
  const std::vector<MountEntry> tables[] = {
      {},
      parseMountInfo("40 22 0:35 / /media/user/DISC ro - iso9660 /dev/sr0 ro\n"),
  };
  for (const auto& mounts : tables) {
    VolumeInfo v;
    ASSERT_TRUE(volumeInfo(real, v, mounts).isOk()) << mounts.size();
    EXPECT_EQ(v.totalBytes, std::uint64_t(vs.f_blocks) * unit);
    EXPECT_EQ(v.blockSize, unit);
    const std::uint64_t statFree = std::uint64_t(vs.f_bavail) * unit;
    EXPECT_GT(v.freeBytes, 0u);
    // The larger value is put first to keep the unsigned difference from wrapping. The allowance
    // is a twentieth of the volume plus 256 MiB: 5376 MiB on a volume of 100 GiB.
    EXPECT_LE(v.freeBytes > statFree ? v.freeBytes - statFree : statFree - v.freeBytes,
              v.totalBytes / 20 + (256u << 20))
        << "others write to this volume meanwhile, but not that much";
    EXPECT_EQ(v.deviceNumber, std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
    // The root is an ancestor on the same device whose parent is not.
    const std::string rel = real.lexically_relative(v.mountPoint).string();
    // The relative path is "." when the folder is the root itself, and starts with ".." when the
    // reported root is not an ancestor.
    EXPECT_TRUE(!rel.empty() && rel.rfind("..", 0) != 0) << v.mountPoint;
    struct stat top {
    }, above{};
    ASSERT_EQ(::stat(v.mountPoint.c_str(), &top), 0);
    EXPECT_EQ(top.st_dev, st.st_dev);
    // The top directory is its own parent, so it would always be on the same device; it is left
    // out.
    if (v.mountPoint.has_relative_path() && ::stat(v.mountPoint.parent_path().c_str(), &above) == 0) {
      EXPECT_NE(above.st_dev, st.st_dev) << v.mountPoint;
    }
    // Only the mount table gives the type, so it stays empty.
    EXPECT_EQ(v.fsType, "");
  }
  VolumeInfo v;
  EXPECT_EQ(volumeInfo(real / "missing", v, {}).code(), Errc::notFound);
}
