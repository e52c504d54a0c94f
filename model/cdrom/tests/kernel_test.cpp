// Drives as the driver back-end finds them over the real CD-ROM driver: the system's drive list,
// the drive map to the driver's units, and the lists kept for the process.
#include <gtest/gtest.h>

#include <functional>

#include "model/cdrom/tests/kernel_fixture.h"

namespace cdrom::testing {
namespace {

using DriveMap = KernelDrive;

TEST_F(DriveMap, TwoDrivesOfDeviceZeroAreUnitsZeroAndOneAndTheListIsKept) {
  const auto disc = dir() / "cd.disc";
  addRDrive(disc, 0);
  addRDrive(disc, 1);
  ASSERT_TRUE(start());
  cWinNTcd cd;
  ASSERT_TRUE(cd.IsAvailable());
  EXPECT_EQ(cd.deviceCount, 1);
  ASSERT_EQ(cd.GetDriveCount(), 2);
  EXPECT_EQ(cd.GetDriveLetter(0), "sim:R0");
  EXPECT_EQ(cd.GetDriveLetter(1), "sim:R0");
  EXPECT_EQ(cd.GetDriveLetter(2), "sim:R1");
  EXPECT_EQ(cd.GetDriveLetter(3), "");

  ASSERT_EQ(cd.OpenDrive(2), 0);
  EXPECT_EQ(cd.unit, 1);
  EXPECT_EQ(cd.IsDriverDrive(), 1);
  std::uint8_t adapter = 9, target = 9, lun = 9;
  ASSERT_EQ(cd.GetScsiAddress(&adapter, &target, &lun), 0);
  EXPECT_EQ(adapter, 0);
  EXPECT_EQ(target, 1);
  EXPECT_EQ(lun, 0);
  ASSERT_EQ(cd.CloseDrive(), 0);
  ASSERT_EQ(cd.OpenDrive(1), 0);
  EXPECT_EQ(cd.unit, 0);
  ASSERT_EQ(cd.GetScsiAddress(&adapter, &target, &lun), 0);
  EXPECT_EQ(target, 0);
  cd.CloseDrive();

  // A drive added later is not seen: the list was made once.
  scsi::DiscFile f;
  ASSERT_TRUE(scsi::DiscFile::open(disc, f).isOk());
  scsi::DeviceInfo info;
  info.name = "sim:LATE";
  info.address.adapter = 0;
  info.address.target = 5;
  scsi::SimulatedCdrom late(info, *scsi::findPersonality("cdrom-R"), std::move(f));
  ASSERT_TRUE(nt::NT_SUCCESS(nt::createCdromClassDevices({&late})));
  ASSERT_EQ(nt::cdromClassDriveNames().size(), 3u);
  cWinNTcd again;
  EXPECT_EQ(again.GetDriveCount(), 2);
  std::uint16_t all = 0;
  EXPECT_EQ(CountAllCdroms(&all), 0);
  EXPECT_EQ(all, 3);
}

// The back-end tells a driver that found no drive to serve from one that could not start, by what
// its own opening of the driver's links started.
TEST_F(DriveMap, ADriverWithNoDriveToServeIsToldApartFromOneThatFailed) {
  const auto disc = dir() / "cd.disc";
  struct Case {
    const char* what;
    std::function<void()> bus;
    bool available, foundNoDrive;
  } cases[] = {
      {"no drive", [] {}, false, true},
      {"a drive without its class device",
       [&] {
         addRDrive(disc, 2);
         cdroms_.clear();
       },
       false, false},
      {"a drive it serves", [&] { addRDrive(disc, 2); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.bus();
    std::vector<scsi::Transport*> all;
    for (auto& d : drives_) all.push_back(d.get());
    ASSERT_TRUE(nt::NT_SUCCESS(nt::createScsiPorts(all)));
    ASSERT_TRUE(nt::NT_SUCCESS(nt::createCdromClassDevices(cdroms_)));
    {
      cWinNTcd cd;  // its first link starts the driver
      EXPECT_EQ(cd.IsAvailable(), c.available);
      EXPECT_EQ(cWinNTcd::DriverFoundNoDrive(), c.foundNoDrive);
    }
    EXPECT_EQ(cWinNTcd::DriverFoundNoDrive(), c.foundNoDrive);
    stop();
    ForgetDriveLists();
  }
}

TEST_F(DriveMap, ReaderInterfaceOpensADriveByName) {
  addRDrive(dir() / "cd.disc", 3);
  ASSERT_TRUE(start());
  cWinNTcd cd;
  CdromAccess& access = cd;
  EXPECT_FALSE(access.OpenDrive("sim:NONE"));
  ASSERT_TRUE(access.OpenDrive("sim:R3"));
  bool present = false, usable = false;
  ASSERT_TRUE(access.GetDiscInfo(present, usable));
  EXPECT_TRUE(present);
  EXPECT_TRUE(usable);
  int count = 0, first = 0, last = 0;
  ASSERT_TRUE(access.GetTocSummary(count, first, last));
  EXPECT_EQ(count, 1);
  std::uint32_t start = 0, length = 0;
  std::uint8_t control = 0;
  ASSERT_TRUE(access.GetTrackEntry(1, start, length, control));
  EXPECT_EQ(start, 150u);
  EXPECT_EQ(length, 40u);
  EXPECT_EQ(control, 0x40);
  // The reader writes logical starts back before it asks for modes; the mode is read there.
  access.SetTrackEntry(1, 0, 40);
  std::uint8_t mode = 0, form = 9;
  ASSERT_EQ(access.GetTrackMode(1, mode, form), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(form, 0);
  EXPECT_TRUE(access.ReadsDigitalAudio());
  Bytes block(2048);
  ASSERT_EQ(access.ReadSectors(16, 1, block.data()), 0);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(std::string(block.begin() + 1, block.begin() + 6), "CD001");
  EXPECT_EQ(access.CloseDrive(), 0);
  EXPECT_EQ(cd.state, 1);
}

}  // namespace
}  // namespace cdrom::testing
