/*
 * Checks the volume rules in two ways: parsing, lookup, classification and masks run on fixed
 * data, so their results do not depend on the machine, while the last test asks the running system
 * about a temporary folder. That test compares answers with each other and with the path instead
 * of expecting a particular kind of volume.
 */
#include "discforge/shell/model/volume_info.h"

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"

namespace discforge::shell {
namespace {

// Ten well-formed mounts and one broken line. They cover lines with and without optional fields
// before the "-", an escaped space, two mounts on /tmp and a mount inside another's tree.
constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw - proc proc rw\n"
    "24 22 0:30 / /tmp rw shared:5 - tmpfs tmpfs rw\n"
    "25 22 0:40 / /net/share rw - nfs4 srv:/export rw\n"
    "26 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "27 22 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
    "28 22 0:50 / /home/me/remote rw - fuse.sshfs me@host: rw\n"
    "29 22 0:60 / /var/lib/box rw - overlay overlay rw\n"
    "30 22 8:2 / /mnt/a rw - xfs /dev/sda2 rw\n"
    "31 24 0:31 / /tmp rw - ramfs none rw\n"
    "garbage line\n";

TEST(VolumeInfo, FindsTheMountHoldingAPathAndItsKind) {
  auto mounts = ParseMountInfo(kMountInfo);
  // The broken line must be dropped without losing its neighbours; the lookups below make no sense
  // if this count is off.
  ASSERT_EQ(mounts.size(), 10u);
  // Only 8:17, mounted at "/media/usb stick", answers as removable, so the result does not come
  // from the machine's sysfs.
  auto removable = [](unsigned major, unsigned minor) { return major == 8 && minor == 17; };
  struct Case {
    const char* path;
    const char* mountPoint;
    DriveType type;
  };
  const Case cases[] = {
      {"/home/me/work", "/", DriveType::fixed},
      {"/tmp/x", "/tmp", DriveType::ramDisk},  // the later of two mounts on /tmp
      {"/tmp", "/tmp", DriveType::ramDisk},
      {"/net/share/dir", "/net/share", DriveType::remote},
      {"/media/cdrom/a", "/media/cdrom", DriveType::cdrom},
      {"/media/usb stick/photos", "/media/usb stick", DriveType::removable},
      {"/home/me/remote/f", "/home/me/remote", DriveType::remote},
      {"/var/lib/box/x", "/var/lib/box", DriveType::fixed},
      {"/mnt/ab", "/", DriveType::fixed},  // /mnt/a is no prefix of /mnt/ab
      {"/mnt/a/b", "/mnt/a", DriveType::fixed},
      {"/proc/self", "/proc", DriveType::unknown},
  };
  for (const Case& c : cases) {
    const MountEntry* m = FindMount(mounts, c.path);
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(ClassifyMount(*m, removable), c.type) << c.path;
  }
  // Even the "/" mount holds absolute paths only.
  EXPECT_EQ(FindMount(mounts, "relative/path"), nullptr);
}

TEST(VolumeInfo, DriveTypeMaskAllowsFixedAlwaysAndNeverCdromOrUnknown) {
  struct Case {
    DriveType type;
    int mask;
    bool allowed;
  };
  // The bits are 1 removable, 2 remote and 4 RAM disk. Mask 5 is 1 + 4 and so refuses remote, 3 is
  // 1 + 2 and refuses a RAM disk, and 7 sets all three yet still refuses the last kinds.
  const Case cases[] = {
      {DriveType::fixed, 0, true},          {DriveType::removable, 0, false},
      {DriveType::removable, 1, true},      {DriveType::remote, 0, false},
      {DriveType::remote, 2, true},         {DriveType::remote, 5, false},
      {DriveType::ramDisk, 4, true},        {DriveType::ramDisk, 3, false},
      {DriveType::cdrom, 7, false},         {DriveType::unknown, 7, false},
      {DriveType::noRootDir, 7, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDriveTypeAllowed(c.type, c.mask), c.allowed) << static_cast<int>(c.type) << " mask " << c.mask;
}

TEST(VolumeInfo, SystemProbeAnswersForRealAndMissingPaths) {
  platform::testing::TempDir dir;
  const VolumeProbe& v = SystemVolumes();
  EXPECT_NE(v.driveType(dir.path().string()), DriveType::noRootDir);
  const std::string root = v.rootOf(dir.path().string());
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), '/');
  // The slash that rootOf adds is cut off first, so a folder that is itself a mount point still
  // matches. For the root "/" this leaves an empty prefix, which matches any path.
  EXPECT_EQ(dir.path().string().rfind(root.substr(0, root.size() - 1), 0), 0u);
  // A missing folder is judged by the volume of its nearest existing parent.
  EXPECT_EQ(v.driveType((dir / "no/such/folder").string()), v.driveType(dir.path().string()));
  EXPECT_GT(v.freeBytes(dir.path().string()), 0u);
  // Unlike driveType, freeBytes does not move up to an existing parent.
  EXPECT_EQ(v.freeBytes((dir / "missing").string()), 0u);
}

}  // namespace
}  // namespace discforge::shell
