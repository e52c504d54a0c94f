// Disc presence as pcdforge asks it: drive numbers are positions in the CD-ROM classes' drive
// list, answered by the driver back-end over simulated drives.
#include <gtest/gtest.h>

#include "cdrom/tests/kernel_fixture.h"
#include "photocd/helpers/helpers.h"
#include "platform/core/profile.h"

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
