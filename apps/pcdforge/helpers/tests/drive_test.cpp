// Disc presence as pcdforge asks it: drive numbers are positions in the CD-ROM classes' drive
// list, answered by the driver back-end over simulated drives.
#include <gtest/gtest.h>

#include "apps/pcdforge/helpers/helpers.h"
#include "model/cdrom/tests/kernel_fixture.h"
#include "platform/core/profile.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"

namespace {

using PcdDrives = cdrom::testing::KernelDrive;

TEST_F(PcdDrives, DiscPresenceFollowsTheDriveAndTheSkipSetting) {
  addRDrive(dir() / "cd.disc", 0);
  addRDrive(dir() / "cd.disc", 1);
  drives_.back()->drive->changeDisc(scsi::DiscFile{});  // the second drive is empty
  ASSERT_TRUE(start());
  cdrom::cWinNTcd cd;
  ASSERT_TRUE(cd.IsAvailable());

  EXPECT_EQ(photocd::FirstCdromDrive(&cd), 0);
  EXPECT_EQ(photocd::CdromDriveName(1, &cd), "sim:R1");
  EXPECT_TRUE(photocd::IsCdromDrive(1, &cd));
  EXPECT_FALSE(photocd::IsCdromDrive(2, &cd));
  EXPECT_EQ(photocd::CdromDriveName(2, &cd), "");
  EXPECT_EQ(photocd::FirstCdromDrive(nullptr), -1);

  struct Case {
    int drive;
    bool present;
  } cases[] = {{0, true}, {1, false}, {2, false}, {-1, false}};
  for (const auto& c : cases) EXPECT_EQ(photocd::IsDiscPresent(c.drive, &cd), c.present) << c.drive;
  // Asked twice: the drive's one unit attention changes nothing.
  EXPECT_TRUE(photocd::IsDiscPresent(0, &cd));
  EXPECT_FALSE(photocd::IsDiscPresent(1, &cd));

  // A disc put into the empty drive is seen; taken out again, it is gone.
  scsi::DiscFile f;
  ASSERT_TRUE(scsi::DiscFile::open(dir() / "cd.disc", f).isOk());
  drives_.back()->drive->changeDisc(std::move(f));
  EXPECT_TRUE(photocd::IsDiscPresent(1, &cd));
  drives_.back()->drive->changeDisc(scsi::DiscFile{});
  EXPECT_FALSE(photocd::IsDiscPresent(1, &cd));

  platform::Profile profile(photocd::kPcdforgeProductKey);
  ASSERT_TRUE(profile.WriteProfileInt("SETTINGS", "SkipDiscPresentCheck", 1).isOk());
  for (int n : {0, 1, 5}) EXPECT_TRUE(photocd::IsDiscPresent(n, &cd)) << n;
  EXPECT_TRUE(photocd::IsDiscPresent(0, nullptr));
  ASSERT_TRUE(profile.WriteProfileInt("Settings", "SkipDiscPresentCheck", 2).isOk());
  EXPECT_FALSE(photocd::IsDiscPresent(1, &cd));
}

}  // namespace

namespace {

// A drive list of two names, as the CD-ROM classes answer it.
class NamedDrives : public cdrom::cdrom_cl {
 public:
  int GetDriveCount() override { return 2; }
  std::string GetDriveLetter(int n) override { return n <= 1 ? "sim:CD-ROM" : n == 2 ? "/dev/sr7" : ""; }
};

class PcdDriveRoots : public platform::testing::HomeFixture {};

TEST_F(PcdDriveRoots, SimulatedMountFolderAndTheSystemsMounts) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  platform::RegistryKey cd(platform::Hive::localMachine, std::string(scsi::kDevicesKey) + "\\CD-ROM");
  const std::string disc = cd.getString("discFile");
  ASSERT_TRUE(cd.setString("mountFolder", (home() / "disc").string()).isOk());
  const auto mounts = platform::parseMountInfo(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 11:7 / /media/u/PHOTOS ro - iso9660 /dev/sr7 ro\n");
  NamedDrives drives;
  EXPECT_EQ(photocd::GetDriveRoot(0, &drives, &mounts), (home() / "disc").string() + "/");
  EXPECT_EQ(photocd::GetDriveRoot(1, &drives, &mounts), "/media/u/PHOTOS/");
  EXPECT_EQ(photocd::GetDriveRoot(2, &drives, &mounts), "");
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", "").isOk());  // ejected
  EXPECT_EQ(photocd::GetDriveRoot(0, &drives, &mounts), "");
  ASSERT_TRUE(scsi::insertDisc("sim:CD-ROM", disc).isOk());  // and put back
  EXPECT_EQ(photocd::GetDriveRoot(0, &drives, &mounts), (home() / "disc").string() + "/");
  const std::vector<platform::MountEntry> none;
  EXPECT_EQ(photocd::GetDriveRoot(1, &drives, &none), "");
}

}  // namespace
