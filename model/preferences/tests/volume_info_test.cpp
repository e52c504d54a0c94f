/*
 * Checks the rule for which drive types may hold temporary files, and the probe that finds the
 * type, root and free space of a path's volume. The rule is tested with a fixed table, the probe
 * on the machine's real mounts. The last test joins the two by passing the probe's answer to the
 * rule.
 */
#include "model/preferences/volume_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/testing/test_env.h"
#include "platform/core/volume.h"

namespace discforge::preferences {
namespace {

// The mask adds 1 for removable, 2 for remote and 4 for RAM disks. Mask 5 is 4 + 1 and so refuses
// a remote drive; mask 3 is 2 + 1 and refuses a RAM disk.
TEST(VolumeInfo, DriveTypeMaskAllowsFixedAlwaysAndNeverCdromOrUnknown) {
  struct Case {
    DriveType type;
    int mask;
    bool allowed;
  };
  const Case cases[] = {
      {DriveType::fixed, 0, true},    {DriveType::removable, 0, false}, {DriveType::removable, 1, true},
      {DriveType::remote, 0, false},  {DriveType::remote, 2, true},     {DriveType::remote, 5, false},
      {DriveType::ramdisk, 4, true},  {DriveType::ramdisk, 3, false},   {DriveType::cdrom, 7, false},
      {DriveType::unknown, 7, false}, {DriveType::noRootDir, 7, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDriveTypeAllowed(c.type, c.mask), c.allowed) << static_cast<int>(c.type) << " mask " << c.mask;
}

TEST(VolumeInfo, SystemProbeAnswersForRealAndMissingPaths) {
  platform::testing::TempDir dir;
  const VolumeProbe& v = SystemVolumes();
  EXPECT_NE(v.driveType(dir.path().string()), DriveType::noRootDir);
  const std::string root = v.rootOf(dir.path().string());
  // Must stop the test here, because back() on an empty string is undefined.
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), '/');
  // Searching backwards from position 0 tests for a prefix. The root's final slash is cut off
  // first, so "/" becomes an empty prefix that fits any path.
  EXPECT_EQ(dir.path().string().rfind(root.substr(0, root.size() - 1), 0), 0u);
  // A missing folder is judged by the volume of its nearest existing parent.
  EXPECT_EQ(v.driveType((dir / "no/such/folder").string()), v.driveType(dir.path().string()));
  EXPECT_GT(v.freeBytes(dir.path().string()), 0u);
  // Unlike the drive type, free space is not taken from a parent folder.
  EXPECT_EQ(v.freeBytes((dir / "missing").string()), 0u);
}

// The default temporary folder is often tmpfs; it must pass the temporary-folder rule with no
// drive-type bits set.
TEST(VolumeInfo, TmpfsCountsAsAFixedDisk) {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::string tmpfs;
  for (const platform::MountEntry& m : platform::parseMountInfo(text.str()))
    if (m.fsType == "tmpfs" && m.options.rfind("rw", 0) == 0) tmpfs = m.mountPoint.string();
  // The loop keeps the last tmpfs whose options begin with "rw". A machine without one fails the
  // test instead of skipping it.
  ASSERT_FALSE(tmpfs.empty()) << "no writable tmpfs mounted";
  EXPECT_EQ(SystemVolumes().driveType(tmpfs), DriveType::fixed) << tmpfs;
  EXPECT_TRUE(IsDriveTypeAllowed(SystemVolumes().driveType(tmpfs), 0));
}

}  // namespace
}  // namespace discforge::preferences
