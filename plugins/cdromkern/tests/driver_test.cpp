// The driver frame on the simulated bus: start-up and configuration, the private requests, media
// checks, the session remap, and the SRB filter's pass list and hold.
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/sync.h"
#include "platform/scsi/devices.h"
#include "plugins/cdromkern/families.h"
#include "plugins/cdromkern/tests/frame.h"

namespace cdromkern::testing {
namespace {

using kio::get16;
using kio::get32;
using kio::put16;
using kio::put32;

// The recorder at 0:1, CD-ROM drives at 0:2 and 0:4.
class Bus : public Frame {
 protected:
  // The last argument `false` leaves the recorder without a class device, so it gets no unit
  // number. It still takes the first place in drives_: drives_[1] is unit 0 at target 2, and
  // drives_[2] is unit 1 at target 4.
  void standard() {
    addDrive("recorder", 0, 1, false);
    addDrive("cdrom", 0, 2);
    addDrive("cdrom", 0, 4);
  }
};

TEST_F(Bus, StartsOnFirstOpenWithUnitsNumberedByClassDevice) {
  standard();
  ASSERT_TRUE(start());
  ASSERT_EQ(unitCount(), 2u);
  const struct {
    std::uint32_t unit;
    std::uint8_t target;
  } units[] = {{0, 2}, {1, 4}};
  for (const auto& c : units) {
    const Bytes rec = unitInfo(c.unit);
    // In the unit record, byte 64 is the target and byte 176 the unit's own number.
    EXPECT_EQ(rec[64], c.target);
    EXPECT_EQ(rec[176], c.unit);
    EXPECT_EQ(rec[93], 1);  // started
    EXPECT_EQ(rec[79], 1);  // ready
  }
  // The class devices now send through the filter of their port.
  auto* ext = static_cast<nt::CdromClassExtension*>(nt::findDevice("\\Device\\CdRom1")->deviceExtension);
  EXPECT_EQ(ext->portDevice, nt::findDevice("\\Device\\cdromkern0"));
  // CurrentSet holds every unit's identification.
  platform::RegKey k;
  ASSERT_TRUE(
      platform::RegKey::open(platform::Hive::localMachine, configKey() + "\\CurrentSet\\Host0\\Id4 Lun0", k).isOk());
  std::uint32_t type = 0;
  ASSERT_TRUE(k.queryDword("DriveType", type).isOk());
  // ';' is the type of a SCSI-2 drive that no EnumDev pattern names; the pattern test below shows
  // the other outcomes.
  EXPECT_EQ(type, std::uint32_t(';'));
  ASSERT_TRUE(k.queryDword("DriveOverride", type).isOk());
  // The variable is used again: 0 here means that no override is configured.
  EXPECT_EQ(type, 0u);
  platform::RegValue v;
  ASSERT_TRUE(k.queryValue("Manufacturer", v).isOk());
  EXPECT_EQ(v.type, platform::REG_SZ);
  // The INQUIRY vendor field has 8 characters and the product field 16; with the closing zero the
  // strings take 9 and 17 bytes. Just the start is compared, because the rest of the field is
  // padding.
  EXPECT_EQ(v.data.size(), 9u);
  EXPECT_EQ(std::string(v.data.begin(), v.data.begin() + 7), "HALVANE");
  ASSERT_TRUE(k.queryValue("ProductId", v).isOk());
  EXPECT_EQ(v.data.size(), 17u);
  EXPECT_EQ(std::string(v.data.begin(), v.data.begin() + 10), "SIM CD-ROM");
  // Unload puts the class devices back on their port and empties CurrentSet.
  nt::DeviceObject* port = nt::findDevice("\\Device\\Portkern0");
  // The handle is closed before the driver is unloaded, and the member is reset so that nothing
  // uses the closed handle again.
  ntdoor::closeDevice(handle_);
  handle_ = ntdoor::kInvalidHandle;
  nt::unloadDriver(nt::findDriver("\\Driver\\cdromkern"));
  // The same extension as above: it belongs to the class device, which is still there after the
  // driver has gone.
  EXPECT_EQ(ext->portDevice, port);
  EXPECT_FALSE(platform::RegKey::open(platform::Hive::localMachine, configKey() + "\\CurrentSet", k).isOk());
}

TEST_F(Bus, PrivateRequestsAndTheirLengths) {
  standard();
  ASSERT_TRUE(start());
  // Method bits are ignored: 0xFA783003 is NOP.
  Bytes b(4, 0);
  EXPECT_TRUE(send(0xFA783003, b));
  EXPECT_EQ(get32(b.data()), 0u);
  // Below each request's minimum, or an output length of 3: no such device, buffer untouched.
  const struct {
    // An outLength of 0 means the buffer's own size; only the first row asks for a different
    // length.
    std::uint32_t n, size, outLength;
  } refused[] = {{0x00, 4, 3},  {0x05, 27, 0}, {0x0B, 31, 0}, {0x80, 23, 0}, {0x83, 31, 0},
                 {0x8D, 11, 0}, {0x8F, 19, 0}, {0x12, 7, 0},  {0x06, 31, 0}};
  for (const auto& r : refused) {
    // The buffer needs four bytes at least, for the unit number written next. The 0xAB filler
    // makes any stray write by the driver show in the comparison with `before`.
    Bytes buf(std::max<std::uint32_t>(r.size, 4), 0xAB);
    put32(buf.data(), 0);
    const Bytes before = buf;
    EXPECT_FALSE(send(ntCode(r.n), buf, r.outLength ? r.outLength : r.size)) << std::hex << r.n;
    EXPECT_EQ(buf, before) << std::hex << r.n;
  }
  // Requests at their minimum are served (once the unit's first media check is done); reserved
  // ones answer 6.
  ask(0x8A, 8);
  const struct {
    std::uint32_t n, size, result;
  } served[] = {{0x00, 4, 0}, {0x0D, 20, 6}, {0x12, 8, 6}, {0x13, 16, 6}, {0x18, 4, 6}, {0x8B, 8, 0}, {0x8C, 8, 0}};
  // Request 0x12 shows the edge: refused above with 7 bytes, served here with 8. Being served
  // means that the call succeeds and the answer is in the buffer, even when that answer is 6.
  for (const auto& s : served) EXPECT_EQ(ask(s.n, s.size), s.result) << std::hex << s.n;
  // An unknown unit: 15 with system success.
  EXPECT_EQ(ask(0x00, 4, 15), 15u);
  EXPECT_EQ(ask(0x8D, 12, 200), 15u);
}

TEST_F(Bus, UnitInformationIsTheRecordAtItsOffsets) {
  standard();
  ASSERT_TRUE(start());
  Bytes rec = unitInfo(1);
  // The record starts with its own length, 360.
  EXPECT_EQ(get16(rec.data()), 360u);
  EXPECT_EQ(rec[10], ';');
  EXPECT_EQ(rec[11], 0xFF);
  EXPECT_EQ(std::string(rec.begin() + 29, rec.begin() + 32), "40a");
  EXPECT_EQ(rec[64], 4);
  EXPECT_EQ(rec[65], 0);
  EXPECT_EQ(rec[92], 0x40);
  // The timeout in force, 45 until SET_TIMEOUT below stores 60.
  EXPECT_EQ(get16(rec.data() + 164), 45u);
  // The buffer is longer than the record, so the byte after the record still has its filler.
  EXPECT_EQ(rec[360], 0xEE);  // min(length, 360)
  // With room for 12 bytes the record is cut: byte 11 is its last one and byte 12 keeps the
  // filler.
  rec = unitInfo(1, 12);
  EXPECT_EQ(rec[11], 0xFF);
  EXPECT_EQ(rec[12], 0xEE);
  // SET_TIMEOUT reaches the asking unit.
  EXPECT_EQ(ask(0x8C, 8, 1, nullptr, [](std::uint8_t* p) { put32(p + 4, 60); }), 0u);
  EXPECT_EQ(get16(unitInfo(1).data() + 164), 60u);
}

TEST_F(Bus, DeviceStatusBits) {
  standard();
  ASSERT_TRUE(start());
  CdromUnit* u = findUnit(0);
  ASSERT_NE(u, nullptr);
  Bytes out;
  ASSERT_EQ(ask(0x02, 8, 0, &out), 0u);
  // Taken from the live unit, so the expected bits follow whatever family the drive was given.
  const std::uint16_t ff = u->familyFlags();
  std::uint32_t want = 0x0200 | 0x0002 | 0x0400;  // option 0x0001 is on by default
  // This bit is inverted: it is reported when the family flag is absent, while the three below are
  // reported when theirs is present.
  if (!(ff & 0x0400)) want |= 0x0010;
  if (ff & 0x0001) want |= 0x0100;
  if (ff & 0x0010) want |= 0x0080;
  if (ff & 0x0100) want |= 0x0004;
  EXPECT_EQ(get32(out.data() + 4), want);
  // The mark is set by hand, with no command to the drive, which shows that the status comes from
  // the unit's state. Bit 0x0002 means that the door is not locked, so it has to go.
  u->setState(static_cast<std::uint16_t>(u->state() | unit::kDoorLocked));
  ASSERT_EQ(ask(0x02, 8, 0, &out), 0u);
  EXPECT_EQ(get32(out.data() + 4), want & ~0x0002u);
  // No disc: the readiness test fails.
  drives_[1]->drive->changeDisc(scsi::DiscFile{});
  // The first answer after the disc change is not judged; the second one is.
  ask(0x02, 8, 0, &out);
  ASSERT_EQ(ask(0x02, 8, 0, &out), 0u);
  // Comparing with the mask asks for both bits; a plain truth test would pass with one of them.
  EXPECT_EQ(get32(out.data() + 4) & 0x0801u, 0x0801u);
}

// ---- configuration ----

struct EnumCase {
  const char* what;
  // Key names under EnumDev\CD-ROM, each with its driveType byte.
  std::vector<std::pair<const char*, std::uint8_t>> patterns;
  const char* personality;
  std::uint8_t ansi;
  // The type expected at byte 10 of the unit record.
  std::uint8_t code;
};

TEST_F(Bus, EnumDevPatterns) {
  // Patterns are compared with the start of vendor and product together, "HALVANE SIM CD-ROM" for
  // the plain drive. HALVANE_SIM_CD fits that start and beats the shorter HALVANE_SIM.
  // HALVANE_SIM_CD_ROM fails at the hyphen, since '_' stands for a space alone. With no match the
  // SCSI level decides: ';' for 2 and 0x80 for 1.
  const EnumCase cases[] = {
      {"longer of two matching wins", {{"HALVANE_SIM", '?'}, {"HALVANE_SIM_CD", 'J'}}, "cdrom", 2, 'J'},
      {"only the shorter matches", {{"HALVANE_SIM", '?'}, {"HALVANE_SIM_CD", 'J'}}, "cdrom-R", 2, '?'},
      {"'~' matches any byte", {{"HALV~NE_SIM_F~MILY_R", 'R'}}, "cdrom-R", 2, 'R'},
      {"'_' is a space, not any byte", {{"HALVANE_SIM_CD_ROM", 'J'}}, "cdrom", 2, ';'},
      {"no match, SCSI-2", {{"OTHER", 'J'}}, "cdrom", 2, ';'},
      {"no match, SCSI-1", {{"OTHER", 'J'}}, "cdrom", 1, 0x80},
  };
  for (const EnumCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, type] : c.patterns) {
      platform::RegKey k = config(std::string("EnumDev\\CD-ROM\\") + name);
      const std::uint8_t v[] = {type};
      ASSERT_TRUE(k.setBinary("driveType", v).isOk());
    }
    addDrive(c.personality, 0, 2, true, c.ansi);
    ASSERT_TRUE(start());
    EXPECT_EQ(unitInfo(0)[10], c.code);
    // The driver stops before its patterns are deleted, and the deletion keeps one case's patterns
    // out of the next: a 'J' left behind would change the "no match" cases.
    stop();
    platform::RegKey root;
    ASSERT_TRUE(platform::RegKey::open(platform::Hive::localMachine, configKey(), root).isOk());
    ASSERT_TRUE(root.deleteTree("EnumDev").isOk());
  }
}

TEST_F(Bus, PatternsBeyondThePoolAreSkipped) {
  // 200 patterns of 40 characters fill the 6144-byte pool long before the end.
  for (int i = 0; i < 200; ++i) {
    char name[64];
    // "ZZ" and 38 digits make the 40 characters. Of such names at most 153 fit in the pool (153 *
    // 40 = 6120), so many of the 200 have to be left out.
    std::snprintf(name, sizeof name, "EnumDev\\CD-ROM\\ZZ%038d", i);
    const std::uint8_t v[] = {'J'};
    ASSERT_TRUE(config(name).setBinary("driveType", v).isOk());
  }
  const std::uint8_t v[] = {'?'};
  ASSERT_TRUE(config("EnumDev\\CD-ROM\\HALVANE").setBinary("driveType", v).isOk());
  addDrive("cdrom", 0, 2);
  ASSERT_TRUE(start());
  EXPECT_EQ(unitInfo(0)[10], '?');  // the short pattern still fits
}

TEST_F(Bus, OverrideAndExclude) {
  standard();
  // 0x41 is 'A', the type unit 0 must then report.
  ASSERT_TRUE(config("Override\\Host0").setDword("Id2 Lun0", 0x41).isOk());
  const std::uint8_t bad[] = {0x25};
  // This value has no effect: unit 1 keeps the ';' it would have without an override.
  ASSERT_TRUE(config("Override\\Host0").setBinary("Id4", bad).isOk());
  ASSERT_TRUE(start());
  EXPECT_EQ(unitInfo(0)[10], 'A');
  EXPECT_EQ(unitInfo(0)[108], 0);  // an override acts at set-up only
  EXPECT_EQ(unitInfo(1)[10], ';');
  stop();
  standard();
  const std::uint8_t on[] = {1};
  ASSERT_TRUE(config("Exclude\\Host0").setBinary("Id2", on).isOk());
  ASSERT_TRUE(start());
  EXPECT_EQ(unitCount(), 1u);
  // An exclusion leaves a gap and does not renumber: the drive at target 4 is still unit 1, and
  // unit 0 answers 15 as an unknown unit.
  EXPECT_EQ(unitInfo(1)[64], 4);
  EXPECT_EQ(ask(0x00, 4, 0), 15u);
}

TEST_F(Bus, AChangerOfRevision08WithFewEntriesAfterItLeavesThemAlone) {
  addDrive("cdrom", 0, 2, true, 2, {}, "08");
  addDrive("cdrom", 0, 3);
  addDrive("cdrom", 0, 4);
  // The override gives the drive of revision 08 type '2'. Only two drives follow it, and both must
  // stay units of their own with their own targets.
  ASSERT_TRUE(config("Override\\Host0").setDword("Id2", '2').isOk());
  ASSERT_TRUE(start());
  ASSERT_EQ(unitCount(), 3u);
  EXPECT_EQ(unitInfo(0)[10], '2');
  EXPECT_EQ(unitInfo(1)[64], 3);
  EXPECT_EQ(unitInfo(2)[64], 4);
}

TEST_F(Bus, APortWithoutTheMarkEndsTheHook) {
  addDrive("cdrom", 0, 2);
  addDrive("cdrom", 1, 3);
  addDrive("cdrom", 0, 5);
  // The callback clears two bytes at the start of the second port's extension, which are the mark
  // the driver looks for.
  ASSERT_TRUE(start([] {
    auto* b = static_cast<std::uint8_t*>(nt::findDevice("\\Device\\Portkern1")->deviceExtension);
    b[2] = b[3] = 0;
  }));
  EXPECT_EQ(unitCount(), 1u);
  EXPECT_EQ(ntdoor::openDevice("\\\\.\\cdromkern1"), ntdoor::kInvalidHandle);
  // CdRom1 is on the port without the mark. CdRom2 is on the first port, whose mark is intact, but
  // it comes after CdRom1 and is left alone as well. Both still point to their original ports, and
  // one unit remains.
  for (int n : {1, 2}) {
    auto* ext =
        static_cast<nt::CdromClassExtension*>(nt::findDevice("\\Device\\CdRom" + std::to_string(n))->deviceExtension);
    EXPECT_EQ(ext->portDevice, nt::findDevice("\\Device\\Portkern" + std::to_string(n == 1 ? 1 : 0))) << n;
  }
}

TEST_F(Bus, NoCdromDriveNoDriver) {
  addDrive("recorder", 0, 1, false);
  EXPECT_FALSE(start());
  EXPECT_EQ(nt::findDriver("\\Driver\\cdromkern"), nullptr);
}

// A bus with no CD-ROM drive for the driver is told apart from a start that failed: the kernel
// keeps what DriverEntry answered.
TEST_F(Bus, NoDriveToServeIsNoFailedStart) {
  const std::uint8_t on[] = {1};
  struct Case {
    const char* what;
    std::function<void()> bus;
    // The status expected from the load. It differs for the drive without a class device: there a
    // CD-ROM drive exists but the start fails, whereas the other cases have nothing to serve.
    nt::NTSTATUS status;
  } cases[] = {
      {"a recorder alone", [this] { addDrive("recorder", 0, 1, false); }, nt::STATUS_NO_SUCH_DEVICE},
      {"no drive at all", [] {}, nt::STATUS_NO_SUCH_DEVICE},
      {"a CD-ROM drive without its class device", [this] { addDrive("cdrom", 0, 2, false); }, nt::STATUS_UNSUCCESSFUL},
      // The last: the exclusion stays in the configuration.
      {"the one CD-ROM drive excluded",
       [&] {
         addDrive("cdrom", 0, 2);
         ASSERT_TRUE(config("Exclude\\Host0").setBinary("Id2", on).isOk());
       },
       nt::STATUS_NO_SUCH_DEVICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.bus();
    EXPECT_FALSE(start());
    // start() is false in all four cases, so the recorded status is what tells them apart.
    EXPECT_EQ(nt::lastLoadStatus("cdromkern"), c.status);
    EXPECT_EQ(nt::findDriver("\\Driver\\cdromkern"), nullptr);
    // Needed although nothing started: the next case sets up a bus of its own.
    stop();
  }
}

TEST_F(Bus, AtMostTwentyFourUnits) {
  for (int a = 0; a < 4; ++a)
    for (int t = 0; t < 7; ++t) addDrive("cdrom", a, t);
  // Four adapters with seven targets each make 28 drives, more than the driver takes; the start
  // must succeed all the same.
  ASSERT_TRUE(start());
  EXPECT_EQ(unitCount(), kMaxUnits);
}

TEST_F(Bus, TheSeededDriveIsOfFamilyRAndExtractsAudio) {
  ASSERT_TRUE(scsi::seedDevices().isOk());
  std::unique_ptr<scsi::Transport> cd;
  ASSERT_TRUE(scsi::openDrive("sim:CD-ROM", cd).isOk());
  ASSERT_TRUE(nt::NT_SUCCESS(nt::createScsiPorts({cd.get()})));
  ASSERT_TRUE(nt::NT_SUCCESS(nt::createCdromClassDevices({cd.get()})));
  // Opening the name is what loads the driver, so the port and the class device have to exist
  // before this line.
  handle_ = ntdoor::openDevice("\\\\.\\cdromkern0");
  ASSERT_NE(handle_, ntdoor::kInvalidHandle);
  const Bytes rec = unitInfo(0);
  EXPECT_EQ(rec[10], 'R');
  EXPECT_TRUE(get16(rec.data() + 94) & 0x0200);
  // Handle, driver and devices go in this order, and before the test returns: the ports were given
  // a bare pointer to `cd`, which is destroyed at the end of this body.
  ntdoor::closeDevice(handle_);
  handle_ = ntdoor::kInvalidHandle;
  nt::unloadDriver(nt::findDriver("\\Driver\\cdromkern"));
  nt::deleteStorageDevices();
}

// ---- media checks ----

TEST_F(Bus, MediaChecksOnTheInjectedClock) {
  standard();
  ASSERT_TRUE(start());
  platform::ManualClock clock(50000);
  platform::Clock::set(&clock);
  Bytes out;
  // First check: the state was never checked.
  ASSERT_EQ(ask(0x8A, 8, 0, &out), 0u);
  // The answer is signed: -1 for a disc that is new to the driver, 1 for one that has not changed.
  EXPECT_EQ(static_cast<std::int32_t>(get32(out.data() + 4)), -1);
  ASSERT_EQ(ask(0x8A, 8, 0, &out), 0u);
  drives_[1]->forget();
  // 1000 ms is inside the 1024 ms window, so the answer comes from the last check and the drive
  // sees no command. The 2000 ms added below bring the gap to 3000 ms, and the drive is asked
  // again.
  clock.advance(1000);
  ASSERT_EQ(ask(0x8A, 8, 0, &out), 0u);
  EXPECT_EQ(get32(out.data() + 4), 1u);
  EXPECT_TRUE(drives_[1]->seen().empty());
  clock.advance(2000);
  ASSERT_EQ(ask(0x8A, 8, 0, &out), 0u);
  EXPECT_EQ(get32(out.data() + 4), 1u);
  EXPECT_FALSE(drives_[1]->seen().empty());
  // A disc change: the unit attention answers 10 once, then 0; the disc is read again.
  drives_[1]->drive->changeDisc([&] {
    scsi::DiscFile f;
    EXPECT_TRUE(scsi::DiscFile::open(*dir_ / "cd.disc", f).isOk());
    return f;
  }());
  EXPECT_EQ(ask(0x0B, 32), 10u);
  EXPECT_EQ(ask(0x0B, 32), 0u);
  drives_[1]->forget();
  // Only 100 ms pass, yet the answer is -1: the unit attention seen before counts for more than
  // the time window.
  clock.advance(100);
  ASSERT_EQ(ask(0x8A, 8, 0, &out), 0u);
  EXPECT_EQ(static_cast<std::int32_t>(get32(out.data() + 4)), -1);
  const auto ops = drives_[1]->seen();
  EXPECT_NE(std::find(ops.begin(), ops.end(), 0x12), ops.end());  // identified again
  // The check after a re-read asks the drive; the one after that, within 1024 ms, does not.
  drives_[1]->forget();
  ASSERT_EQ(ask(0x8A, 8, 0, &out), 0u);
  EXPECT_EQ(get32(out.data() + 4), 1u);
  EXPECT_FALSE(drives_[1]->seen().empty());
  drives_[1]->forget();
  ASSERT_EQ(ask(0x8A, 8, 0, &out), 0u);
  EXPECT_EQ(get32(out.data() + 4), 1u);
  EXPECT_TRUE(drives_[1]->seen().empty());
  // The clock is a local of this test, so the global pointer to it has to be taken back before it
  // goes out of scope.
  platform::Clock::set(nullptr);
}

// ---- sessions ----

TEST(Remap, PresentedSession) {
  // Needs no port, because the remap works on the unit's fields alone.
  CdromUnit u(nullptr, 0, 0, 0);
  u.set8(unit::kMediaState, 0);
  u.set32(unit::kSelectedSession, 1000);
  u.set16(unit::kSelectedDescriptors, 3);
  u.set32(unit::kLastSession, 50000);
  const struct {
    bool relative;
    std::uint32_t q, to;
  } cases[] = {{false, 50016, 1016}, {false, 50019, 1019}, {false, 50020, 50020}, {false, 49000, 49000},
               {true, 50020, 51020}, {true, 10, 1010},     {true, 50017, 1017}};
  // With three descriptors, blocks 16 to 19 of the last session, here 50016 to 50019, move to the
  // same place in the selected one: 50019 - 50000 + 1000 = 1019, while 50020 stays. In relative
  // mode the other blocks have the selected start added, so 10 becomes 1010 and 50020 becomes
  // 51020. Block 50017 still gives 1017, so the descriptor rule comes first.
  for (const auto& c : cases) {
    u.setState(c.relative ? unit::kSessionRelative : 0);
    EXPECT_EQ(remapBlock(u, c.q), c.to) << c.relative << " " << c.q;
  }
  u.set8(unit::kMediaState, 2);  // a media check runs
  // The same block went to 1016 in the table; during a check it passes unchanged.
  EXPECT_EQ(remapBlock(u, 50016), 50016u);
  u.set8(unit::kMediaState, 0);
  // The last case left relative mode on, so 10 would become 1010 if a session were selected.
  u.set16(unit::kSelectedDescriptors, 0);  // none selected
  EXPECT_EQ(remapBlock(u, 10), 10u);
}

// ---- the SRB filter ----

TEST_F(Bus, PassListAndHold) {
  standard();
  ASSERT_TRUE(start());
  std::uint8_t sense[18];
  Bytes block(2048);
  classSrb(0, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, sense);  // the first command reports the unit's start
  auto passList = [&](std::uint16_t set, std::vector<std::uint8_t> ops) {
    // The minimum of 20 bytes has room for 12 opcodes from byte 8 on. The 12 extra bytes let the
    // list of 13 below be written inside the buffer, so its refusal is about the count.
    return ask(0x8F, 20 + 12, 0, nullptr, [&](std::uint8_t* p) {
      put16(p + 4, set);
      put16(p + 6, static_cast<std::uint16_t>(ops.size()));
      std::copy(ops.begin(), ops.end(), p + 8);
    });
  };
  const std::vector<std::uint8_t> read10 = {0x28, 0, 0, 0, 0, 18, 0, 0, 1, 0};
  ASSERT_EQ(passList(1, {0x80, 0x25}), 0u);
  // The filler proves that the sense bytes checked below were written by the refusal.
  std::memset(sense, 0xCC, sizeof sense);
  // READ(10) is 0x28 and not on the list, so it ends with CHECK CONDITION and sense key 2, NOT
  // READY.
  nt::ScsiRequestBlock srb = classSrb(0, read10, block.data(), 2048, sense);
  EXPECT_EQ(srb.scsiStatus, 2);
  EXPECT_EQ(srb.srbStatus, nt::SRB_STATUS_ERROR | nt::SRB_STATUS_AUTOSENSE_VALID);
  EXPECT_EQ(sense[0], 0x70);
  EXPECT_EQ(sense[2], 2);
  EXPECT_EQ(sense[12], 0);
  drives_[1]->forget();
  srb = classSrb(0, {0x80, 0, 0, 0, 0, 0}, nullptr, 0, sense);
  EXPECT_EQ(nt::srbStatus(srb.srbStatus), nt::SRB_STATUS_SUCCESS);
  // Opcode 0x80 is on the list and arrives at the drive as 0x00, TEST UNIT READY.
  EXPECT_EQ(drives_[1]->seen(), std::vector<std::uint8_t>{0x00});
  // More than 12 opcodes: 9, and the list stays.
  EXPECT_EQ(passList(1, std::vector<std::uint8_t>(13, 0x28)), 9u);
  // The word at 48 is the length of the list in force: still the two opcodes of the accepted one.
  EXPECT_EQ(get16(unitInfo(0).data() + 48), 2u);
  EXPECT_EQ(nt::srbStatus(classSrb(0, read10, block.data(), 2048, sense).srbStatus), nt::SRB_STATUS_ERROR);
  // Clearing lets READ through.
  ASSERT_EQ(passList(0, {}), 0u);
  srb = classSrb(0, read10, block.data(), 2048, sense);
  EXPECT_EQ(nt::srbStatus(srb.srbStatus), nt::SRB_STATUS_SUCCESS);
  // Byte 5 of the data equals the number of the block asked for, which shows that the right block
  // arrived.
  EXPECT_EQ(block[5], 18);
  // The other unit was never held.
  EXPECT_EQ(get16(unitInfo(1).data() + 48), 0u);
  // Hold: NOT READY while held; a release at 0 stays at 0.
  auto hold = [&](std::uint32_t v) { return ask(0x8E, 8, 0, nullptr, [&](std::uint8_t* p) { put32(p + 4, v); }); };
  ASSERT_EQ(hold(1), 0u);
  EXPECT_EQ(classSrb(0, read10, block.data(), 2048, sense).scsiStatus, 2);
  EXPECT_EQ(sense[2], 2);
  ASSERT_EQ(hold(0), 0u);
  ASSERT_EQ(hold(0), 0u);
  // The word at 50 counts the holds; falling below 0 would leave it at 65535 and the unit held.
  EXPECT_EQ(get16(unitInfo(0).data() + 50), 0u);
  EXPECT_EQ(nt::srbStatus(classSrb(0, read10, block.data(), 2048, sense).srbStatus), nt::SRB_STATUS_SUCCESS);
}

TEST_F(Bus, ClassReadsThroughTheFilterAfterAMediaChange) {
  standard();
  ASSERT_TRUE(start());
  std::uint8_t sense[18];
  Bytes block(2048);
  // The unit was never checked: the class driver's first command gets one unit attention.
  EXPECT_EQ(classSrb(0, {0x28, 0, 0, 0, 0, 20, 0, 0, 1, 0}, block.data(), 2048, sense).scsiStatus, 2);
  // Sense key 6 is UNIT ATTENTION. It is reported once, so the same read goes through when
  // repeated.
  EXPECT_EQ(sense[2], 6);
  nt::ScsiRequestBlock srb = classSrb(0, {0x28, 0, 0, 0, 0, 20, 0, 0, 1, 0}, block.data(), 2048, sense);
  EXPECT_EQ(nt::srbStatus(srb.srbStatus), nt::SRB_STATUS_SUCCESS);
  EXPECT_EQ(block[5], 20);
}

// ---- faults mended ----

TEST_F(Bus, ReadsIntoShortBuffersAreRefused) {
  enumDev("HALVANE_SIM_FAMILY_R", 'R');
  addDrive("cdrom-R", 0, 2);
  ASSERT_TRUE(start());
  ASSERT_EQ(unitInfo(0)[10], 'R');
  // These two requests get the first media check over with, so that it cannot answer in place of a
  // read below.
  ask(0x00, 4);
  ask(0x8A, 8);
  const struct {
    // The rule behind the results: a raw read needs 2352 bytes per sector and a cooked one 2048. A
    // smaller figure answers 9, as with 2351 raw or 2047 cooked.
    std::uint32_t n;
    std::uint16_t count, bytesPerSector, raw;
    std::uint32_t result;
  } cases[] = {
      {0x81, 2, 2048, 1, 9}, {0x81, 2, 2352, 1, 0}, {0x80, 2, 2047, 0, 9}, {0x80, 2, 2048, 0, 0},
      {0x87, 1, 2048, 1, 9}, {0x87, 1, 2048, 0, 0}, {0x82, 3, 2351, 1, 9},
  };
  for (const auto& c : cases) {
    // Sixteen bytes more than the request declares; the mapping below leaves them out, and they
    // keep 0x5A unless a read runs too far.
    Bytes buf(std::size_t(c.count) * c.bytesPerSector + 16, 0x5A);
    // Gives the request a 32-bit address for the buffer, and has to live until the request has
    // returned.
    ntdoor::MappedRange map(buf.data(), std::size_t(c.count) * c.bytesPerSector);
    const std::uint32_t r = ask(c.n, 24, 0, nullptr, [&](std::uint8_t* p) {
      put32(p + 8, 18);
      put32(p + 12, map.base());
      put16(p + 16, c.count);
      put16(p + 18, c.bytesPerSector);
      put16(p + 20, c.raw);
    });
    EXPECT_EQ(r, c.result) << std::hex << c.n << " " << c.bytesPerSector;
    EXPECT_EQ(buf[std::size_t(c.count) * c.bytesPerSector], 0x5A);  // nothing past the buffer
  }
}

TEST_F(Bus, DoorRequestsAnswerTheDrivesResult) {
  enumDev("HALVANE_SIM_FAMILY_R", 'R');
  addDrive("cdrom-R", 0, 2);
  ASSERT_TRUE(start());
  ASSERT_EQ(unitInfo(0)[10], 'R');
  ask(0x8A, 8);
  CdromUnit* u = findUnit(0);
  ASSERT_NE(u, nullptr);
  const auto lock = [&](std::uint32_t v) {
    return ask(0x84, 8, 0, nullptr, [&](std::uint8_t* p) { put32(p + 4, v); });
  };
  ASSERT_EQ(lock(1), 0u);
  EXPECT_TRUE(u->state() & unit::kDoorLocked);
  ASSERT_EQ(lock(0), 0u);
  EXPECT_FALSE(u->state() & unit::kDoorLocked);
  // A refused command: the drive's answer comes back and the mark stays as it was.
  const std::uint32_t illegal = 773u + (5u << 16) + (0x24u << 24);
  // From here the drive refuses 0x1E, the command that locks the door. The expected answer packs
  // the drive's sense above the low 16 bits: key 5 (ILLEGAL REQUEST) in bits 16 to 23 and code
  // 0x24 in bits 24 to 31, together 0x24050305.
  drives_[0]->refuse = 0x1E;
  EXPECT_EQ(lock(1), illegal);
  EXPECT_FALSE(u->state() & unit::kDoorLocked);
  // 0x1B is START STOP UNIT, which moves the tray.
  drives_[0]->refuse = 0x1B;
  EXPECT_EQ(ask(0x85, 4), illegal);
  // Depends on the family: with flag 0x0008 the command is sent and the drive's refusal comes
  // back, without it the answer is 9.
  EXPECT_EQ(ask(0x86, 4), (u->familyFlags() & 0x0008) ? illegal : 9u);
  // None of these requests sends opcode 0xFF, so this ends the refusals and the next one succeeds.
  drives_[0]->refuse = 0xFF;
  EXPECT_EQ(ask(0x85, 4), 0u);
}

}  // namespace
}  // namespace cdromkern::testing
