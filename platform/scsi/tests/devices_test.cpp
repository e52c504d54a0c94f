/*
 * Drives the registry's device list end to end. The tests seed the list, edit values under
 * kDevicesKey, then open drives by transport name and send them raw SCSI commands. The registry
 * and the disc files carry the state between the two halves: faults and disc choices are set
 * before a drive is opened, and what a recorder writes is later read back through another drive.
 * The later tests keep drives open while their discs are changed, both by a separate program and
 * from this process.
 */
#include "platform/scsi/devices.h"

#include <gtest/gtest.h>

#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/disc_change.h"
#include "platform/scsi/recorder_drive.h"
#include "platform/scsi/tests/discimg_run.h"
#include "platform/scsi/tests/recorder_host.h"

namespace scsi {
namespace {

using platform::Hive;
using platform::RegistryKey;

class DevicesTest : public platform::testing::HomeFixture {};

TEST_F(DevicesTest, SeedsOnceAndOpensTheSeededDrives) {
  RegistryKey devices(Hive::localMachine, kDevicesKey);
  // The key exists and holds a value before seeding, so a first call that reports true shows that
  // the mere presence of the key does not count as already seeded.
  ASSERT_TRUE(devices.setString("nullDevice", "Simulated").isOk());
  bool seeded = false;
  ASSERT_TRUE(seedDevices(&seeded).isOk());
  EXPECT_TRUE(seeded);
  // The flag is still true from the first call, so reading false below shows that seedDevices
  // writes its answer even when it seeds nothing.
  ASSERT_TRUE(seedDevices(&seeded).isOk());
  EXPECT_FALSE(seeded);
  EXPECT_EQ(devices.getString("nullDevice"), "Simulated");  // left alone
  EXPECT_EQ(devices.getString("scsi1"), kRecorderDescription);

  std::vector<DriveEntry> drives;
  ASSERT_TRUE(listDrives(drives).isOk());
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].transport, "sim:Recorder");
  EXPECT_EQ(drives[0].kind, DeviceKind::recorder);
  EXPECT_EQ(drives[0].info.address, (Address{kSimulatedAdapter, 0, 0, 0}));
  EXPECT_EQ(drives[1].transport, "sim:CD-ROM");
  EXPECT_EQ(drives[1].info.address, (Address{kSimulatedAdapter, 0, 1, 0}));
  EXPECT_EQ(drives[1].discFile, platform::dataRoot() / "discs" / "CD-ROM.disc");
  EXPECT_TRUE(std::filesystem::exists(drives[1].discFile));
  EXPECT_EQ(drives[1].personality, "cdrom-R");
  // The same letter runs through three places: the stored driveType, the personality cdrom-R above
  // and the INQUIRY text checked further down.
  EXPECT_EQ(RegistryKey(Hive::localMachine, kSeededPatternKey).getBinary("driveType"), std::vector<std::uint8_t>{'R'});

  // The CD-ROM drive gets a disc and a fault; opened by name it answers from both.
  ASSERT_TRUE(loadIso(testing::numberedImage(home() / "x.iso", 20), drives[1].discFile).isOk());
  // Faults are set before the drive is opened. The first TEST UNIT READY below takes the single
  // unit attention (sense key 6), the second is good, and reading block 3 gives a medium error
  // (sense key 3).
  ASSERT_TRUE(devices.subKey("CD-ROM").setString("faults", "unit-attention 1; medium-error 3").isOk());
  std::unique_ptr<Transport> cd;
  ASSERT_TRUE(openDrive("sim:CD-ROM", cd).isOk());
  EXPECT_EQ(testing::send(*cd, {0, 0, 0, 0, 0, 0}).key().key, 6);
  EXPECT_TRUE(testing::send(*cd, {0, 0, 0, 0, 0, 0}).outcome.isGood());
  const auto c = testing::read10(3, 1);
  EXPECT_EQ(testing::send(*cd, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]}, 2048).key().key, 3);
  // INQUIRY for 36 bytes. The vendor field is bytes 8 to 15 and the product field starts at 16, so
  // the 20 characters compared are the whole vendor field and the first 12 of the product.
  const testing::Sent inq = testing::send(*cd, {0x12, 0, 0, 0, 36, 0}, 36);
  EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 28), "HALVANE SIM FAMILY R");  // its pattern

  // A real drive keeps the address sysfs gives it.
  const std::filesystem::path dev = home() / "sys/devices/host1/1:0:3:0";
  std::filesystem::create_directories(dev);
  // Peripheral type 5 is the SCSI code for a CD-ROM device, which becomes DeviceKind::cdrom below.
  // The folder name 1:0:3:0 reads as host, channel, target and LUN.
  platform::testing::writeFile(dev / "type", {'5', '\n'});
  std::filesystem::create_directories(home() / "sys/block/sr0");
  std::filesystem::create_directory_symlink(dev, home() / "sys/block/sr0/device");
  ASSERT_TRUE(devices.setString("drive3", "/dev/sr0").isOk());
  // Pointing the lookup at the made-up tree keeps the result independent of the drives in the
  // machine that runs the test.
  SgOptions sg;
  sg.sysfsRoot = home() / "sys";
  ASSERT_TRUE(listDrives(drives, sg).isOk());
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[2].info.address, (Address{1, 0, 3, 0}));
  EXPECT_EQ(drives[2].kind, DeviceKind::cdrom);

  std::unique_ptr<Transport> none;
  EXPECT_FALSE(openDrive("sim:Nothing", none).isOk());
  // One entry with an unknown kind fails the whole listing; it is not skipped with the other
  // drives still returned.
  ASSERT_TRUE(devices.subKey("CD-ROM").setString("kind", "toaster").isOk());
  EXPECT_FALSE(listDrives(drives).isOk());
}

TEST_F(DevicesTest, ChangerNextToTheRecorder) {
  ASSERT_TRUE(seedDevices().isOk());
  RegistryKey devices(Hive::localMachine, kDevicesKey);
  ASSERT_TRUE(devices.subKey("Changer").setString("kind", "changer").isOk());
  ASSERT_TRUE(devices.subKey("Changer").setString("drive", "sim:Recorder").isOk());
  // Slots are split at semicolons and an empty piece is kept as an empty slot. Dropping it would
  // move b.disc from the third slot to the second.
  ASSERT_TRUE(devices.subKey("Changer").setString("slots", "a.disc;;b.disc").isOk());
  ASSERT_TRUE(devices.setString("drive3", "sim:Changer").isOk());
  std::vector<DriveEntry> drives;
  ASSERT_TRUE(listDrives(drives).isOk());
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[2].kind, DeviceKind::changer);
  EXPECT_EQ(drives[2].info.peripheralType, 8);
  EXPECT_EQ(drives[2].slotFiles, (std::vector<std::filesystem::path>{"a.disc", "", "b.disc"}));

  std::unique_ptr<Transport> t;
  ASSERT_TRUE(openDrive("sim:Changer", t).isOk());
  std::uint8_t answer[36] = {}, sense[18] = {};
  Request r;
  const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  std::copy(std::begin(inquiry), std::end(inquiry), r.cdb);
  r.direction = Direction::fromDevice;
  r.data = answer;
  r.sense = sense;
  ASSERT_TRUE(t->execute(r).isGood());
  // The low five bits of INQUIRY byte 0 are the peripheral type, and 8 is a medium changer. The
  // answer must agree with the type that listDrives reported.
  EXPECT_EQ(answer[0], 8);

  // A changer must serve a simulated drive other than itself.
  ASSERT_TRUE(devices.subKey("Changer").setString("drive", "sim:Changer").isOk());
  EXPECT_FALSE(openDrive("sim:Changer", t).isOk());
  ASSERT_TRUE(devices.subKey("Changer").setString("drive", "/dev/sr0").isOk());
  EXPECT_FALSE(openDrive("sim:Changer", t).isOk());
  // Nor another changer: two that serve each other are refused, not followed round.
  ASSERT_TRUE(devices.subKey("Other").setString("kind", "changer").isOk());
  ASSERT_TRUE(devices.subKey("Other").setString("drive", "sim:Changer").isOk());
  ASSERT_TRUE(devices.setString("drive4", "sim:Other").isOk());
  // This closes the loop: Other already names Changer as its drive, and now Changer names Other.
  // Opening either by following the drive values would never end.
  ASSERT_TRUE(devices.subKey("Changer").setString("drive", "sim:Other").isOk());
  EXPECT_FALSE(openDrive("sim:Changer", t).isOk());
}

TEST_F(DevicesTest, SharedOpeningsReachOneDriveWhileAnyIsOpen) {
  ASSERT_TRUE(seedDevices().isOk());
  // A stopped drive answers not ready (sense key 2) until it is started. That gives the test a
  // state it can change through one opening and look for through another.
  ASSERT_TRUE(RegistryKey(Hive::localMachine, kDevicesKey).subKey("Recorder").setString("faults", "stopped").isOk());
  std::unique_ptr<Transport> a, b, own;
  ASSERT_TRUE(shareDrive("sim:Recorder", a).isOk());
  ASSERT_TRUE(shareDrive("sim:Recorder", b).isOk());
  ASSERT_TRUE(openDrive("sim:Recorder", own).isOk());
  EXPECT_EQ(a->info().address.target, 0);
  // START STOP UNIT with the start bit set in byte 4.
  ASSERT_TRUE(testing::send(*a, {0x1B, 0, 0, 0, 1, 0}).outcome.isGood());  // started through one
  EXPECT_TRUE(testing::send(*b, {0, 0, 0, 0, 0, 0}).outcome.isGood());     // ready through the other
  EXPECT_EQ(testing::send(*own, {0, 0, 0, 0, 0, 0}).key().key, 2);         // a drive of its own is not
  // Closing one sharer must leave the drive running for the other, so b is still ready after this.
  a.reset();
  EXPECT_TRUE(testing::send(*b, {0, 0, 0, 0, 0, 0}).outcome.isGood());
  b.reset();
  // The fresh drive takes its faults from the registry again, so it is stopped once more, although
  // the earlier one had been started.
  ASSERT_TRUE(shareDrive("sim:Recorder", a).isOk());  // the last closed: a fresh drive
  EXPECT_EQ(testing::send(*a, {0, 0, 0, 0, 0, 0}).key().key, 2);
  EXPECT_FALSE(shareDrive("sim:Nothing", b).isOk());
}

TEST_F(DevicesTest, TheRecordersDiscMovesToTheCdromDrive) {
  ASSERT_TRUE(seedDevices().isOk());
  RegistryKey devices(Hive::localMachine, kDevicesKey);
  // Two faults are used up in turn: the drive must be started before it is ready, and then the one
  // requested calibration fails with ASC AFh before recording goes on.
  ASSERT_TRUE(devices.subKey("Recorder").setString("faults", "stopped; opc-failure 1").isOk());
  std::unique_ptr<Transport> t;
  ASSERT_TRUE(openDrive("sim:Recorder", t).isOk());
  ASSERT_NE(dynamic_cast<SimulatedRecorder*>(t.get()), nullptr);
  EXPECT_EQ(t->info().peripheralType, 4);
  testing::Host h{*t};
  EXPECT_EQ(testing::send(*t, {0, 0, 0, 0, 0, 0}).key().key, 2);
  ASSERT_TRUE(testing::send(*t, {0x1B, 0, 0, 0, 1, 0}).outcome.isGood());
  EXPECT_EQ(h.opc().key().asc, 0xAF);
  // Track 1 of 10 blocks at 0, closed in a session ending at 12.
  ASSERT_TRUE(h.writeParameters(1, 2048, false).outcome.isGood());
  // The 150 blocks before address 0 are the two-second pregap. The next region has 12 blocks, 10
  // for the data and 2 more, which puts the lead-out at 12.
  ASSERT_TRUE(h.region(-150, 150).outcome.isGood());
  ASSERT_TRUE(h.track(1, 0, 0x41).outcome.isGood());
  ASSERT_TRUE(h.region(0, 12).outcome.isGood());
  ASSERT_TRUE(h.track(1, 1, 0x41).outcome.isGood());
  ASSERT_TRUE(h.writeData(0, testing::Bytes(10 * 2048, 0x5A), 2048));
  ASSERT_TRUE(h.closeTrack().outcome.isGood());
  // Entries of five bytes: control/ADR, point, then minute, second and frame in BCD. Track 1
  // starts at 00:02:00, which is block 0; A0h and A1h name track 1 as first and last; A2h puts the
  // lead-out at 00:02:12, and 2 * 75 + 12 - 150 = 12.
  ASSERT_TRUE(h.toc({0x41, 0x01, 0x00, 0x02, 0x00, 0x41, 0xA0, 0x01, 0,    0,
                     0x41, 0xA1, 0x01, 0,    0,    0x41, 0xA2, 0x00, 0x02, 0x12})
                  .outcome.isGood());
  ASSERT_TRUE(h.closeSession().outcome.isGood());
  // The recorder is closed before the move, so the CD-ROM drive has to find the finished session
  // in the disc file and not in a drive still open.
  t.reset();

  ASSERT_TRUE(moveDisc("sim:Recorder", "sim:CD-ROM").isOk());
  EXPECT_EQ(devices.subKey("Recorder").getString("discFile"), "");
  EXPECT_FALSE(moveDisc("sim:Recorder", "sim:CD-ROM").isOk());  // nothing left to move
  std::unique_ptr<Transport> cd;
  ASSERT_TRUE(openDrive("sim:CD-ROM", cd).isOk());
  // Block 9 is the last of the ten written, so a track recorded one block short would fail here.
  const auto c = testing::read10(9, 1);
  const testing::Sent back = testing::send(*cd, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]}, 2048);
  ASSERT_TRUE(back.outcome.isGood());
  EXPECT_EQ(back.data[0], 0x5A);
  ASSERT_TRUE(insertDisc("sim:Recorder", devices.subKey("CD-ROM").getString("discFile")).isOk());
  // A disc file that does not exist is refused, and so is a real device, even with the empty path
  // that takes a disc out of a simulated drive.
  EXPECT_FALSE(insertDisc("sim:Recorder", home() / "missing.disc").isOk());
  EXPECT_FALSE(insertDisc("/dev/sr0", "").isOk());
}

}  // namespace
}  // namespace scsi

namespace scsi {
namespace {

TEST_F(DevicesTest, AMountFolderStandsForTheDiscWhileTheDriveHoldsOne) {
  ASSERT_TRUE(seedDevices().isOk());
  platform::RegistryKey cd(platform::Hive::localMachine, std::string(kDevicesKey) + "\\CD-ROM");
  // Kept because the drive is emptied below and the same disc has to go back in.
  const std::string disc = cd.getString("discFile");
  std::filesystem::path folder;
  // Having no folder to show is a success with an empty path. Errors are kept for names that are
  // not simulated drives in the list, as the last two checks show.
  ASSERT_TRUE(mountedFolder("sim:CD-ROM", folder).isOk());
  EXPECT_TRUE(folder.empty());  // no folder named
  ASSERT_TRUE(cd.setString("mountFolder", (home() / "disc").string()).isOk());
  std::vector<DriveEntry> drives;
  ASSERT_TRUE(listDrives(drives).isOk());
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[1].mountFolder, home() / "disc");
  ASSERT_TRUE(mountedFolder("sim:CD-ROM", folder).isOk());
  EXPECT_EQ(folder, home() / "disc");
  ASSERT_TRUE(insertDisc("sim:CD-ROM", "").isOk());
  ASSERT_TRUE(mountedFolder("sim:CD-ROM", folder).isOk());
  EXPECT_TRUE(folder.empty());  // taken out
  ASSERT_TRUE(insertDisc("sim:CD-ROM", disc).isOk());
  ASSERT_TRUE(mountedFolder("sim:CD-ROM", folder).isOk());
  EXPECT_EQ(folder, home() / "disc");
  EXPECT_FALSE(mountedFolder("sim:Nowhere", folder).isOk());
  EXPECT_FALSE(mountedFolder("/dev/sr0", folder).isOk());
}

}  // namespace
}  // namespace scsi

namespace scsi {
namespace {

// What a drive answers TEST UNIT READY with: "good", or its sense key/ASC as "6/28".
std::string readiness(Transport& t) {
  // TEST UNIT READY, six zero bytes. Both numbers are written in decimal, so unit attention with
  // ASC 28h comes out as "6/40" and an empty drive, key 2 with ASC 3Ah, as "2/58".
  const testing::Sent s = testing::send(t, {0, 0, 0, 0, 0, 0});
  if (s.outcome.isGood()) return "good";
  return std::to_string(s.key().key) + "/" + std::to_string(s.key().asc);
}
// The blocks of the disc in the drive (READ CAPACITY's last block + 1), 0 when it answers none.
std::uint32_t capacityOf(Transport& t) {
  const testing::Sent s = testing::send(t, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  if (!s.outcome.isGood()) return 0;
  // The first four bytes are the last block address, high byte first. For 300 blocks they are 00
  // 00 01 2B: 256 + 43 = 299, plus 1.
  return ((std::uint32_t(s.data[0]) << 24) | (s.data[1] << 16) | (s.data[2] << 8) | s.data[3]) + 1;
}

// discimg, another program, puts discs in and takes them out while this one holds both drives
// open: each change is one unit attention (28/00), then the drive answers from the new disc, or as
// an empty drive; a drive whose door is locked keeps its disc until it is unlocked.
TEST_F(DevicesTest, DiscsChangedByAnotherProgramReachTheOpenDrives) {
  ASSERT_TRUE(seedDevices().isOk());
  const std::filesystem::path small = home() / "small.disc", large = home() / "large.disc";
  ASSERT_TRUE(loadIso(testing::numberedImage(home() / "small.iso", 300), small).isOk());
  ASSERT_TRUE(loadIso(testing::numberedImage(home() / "large.iso", 500), large).isOk());
  std::unique_ptr<Transport> cd, rec;
  ASSERT_TRUE(shareDrive("sim:CD-ROM", cd).isOk());
  ASSERT_TRUE(shareDrive("sim:Recorder", rec).isOk());
  // Opening a drive that already holds a disc is not a change, so no unit attention is waiting.
  ASSERT_EQ(readiness(*cd), "good");
  struct Step {
    std::vector<std::string> discimg;
    const char* drive;
    std::vector<std::string> answers;  // TEST UNIT READY, in turn
    std::uint32_t blocks;              // then READ CAPACITY
  };
  // The order matters, since each step starts from the disc the previous one left in the drive.
  // The third answer in the first step shows that the attention is not repeated.
  const std::vector<Step> steps = {
      {{"insert", "sim:CD-ROM", small.string()}, "sim:CD-ROM", {"6/40", "good", "good"}, 300},
      {{"insert", "sim:CD-ROM", large.string()}, "sim:CD-ROM", {"6/40", "good"}, 500},
      {{"eject", "sim:CD-ROM"}, "sim:CD-ROM", {"6/40", "2/58", "2/58"}, 0},
      {{"insert", "sim:CD-ROM", small.string()}, "sim:CD-ROM", {"6/40", "good"}, 300},
      // Made anew where it lies: a blank disc now (no capacity to read), in the drive that held it.
      {{"blank", small.string()}, "sim:CD-ROM", {"6/40", "good"}, 0},
      {{"insert", "sim:Recorder", large.string()}, "sim:Recorder", {"6/40", "good"}, 500},
  };
  for (const Step& step : steps) {
    std::string out;
    ASSERT_EQ(discimg_run::discimg(step.discimg, out), 0) << out;
    Transport& t = std::string(step.drive) == "sim:CD-ROM" ? *cd : *rec;
    std::vector<std::string> answers;
    // The unit attention is taken by the first of these calls, so the READ CAPACITY after the loop
    // is answered from the new disc.
    for (std::size_t i = 0; i < step.answers.size(); ++i) answers.push_back(readiness(t));
    EXPECT_EQ(answers, step.answers) << step.discimg[0] << " " << step.discimg[1];
    EXPECT_EQ(capacityOf(t), step.blocks) << step.discimg[0] << " " << step.discimg[1];
  }

  // A locked door: the disc put in meanwhile is taken when the program unlocks it.
  ASSERT_TRUE(testing::send(*cd, {0x1E, 0, 0, 0, 1, 0}).outcome.isGood());
  std::string out;
  // The program still succeeds against a locked drive. The new disc is noted and waits, while the
  // open drive goes on answering from the old one.
  ASSERT_EQ(discimg_run::discimg({"insert", "sim:CD-ROM", large.string()}, out), 0) << out;
  EXPECT_EQ(readiness(*cd), "good");
  EXPECT_EQ(capacityOf(*cd), 0u);  // still the blank disc
  ASSERT_TRUE(testing::send(*cd, {0x1E, 0, 0, 0, 0, 0}).outcome.isGood());
  EXPECT_EQ(readiness(*cd), "6/40");
  EXPECT_EQ(capacityOf(*cd), 500u);

  // Changed in this process as well: still one unit attention.
  ASSERT_TRUE(loadIso(home() / "small.iso", small).isOk());
  ASSERT_TRUE(changeDisc("sim:CD-ROM", small).isOk());
  EXPECT_EQ(readiness(*cd), "6/40");
  EXPECT_EQ(readiness(*cd), "good");
  EXPECT_EQ(capacityOf(*cd), 300u);
}

}  // namespace
}  // namespace scsi
