// The drive families against a scripted port: the family table, the selection, the families'
// edge cases, the repaired per-unit state and cache bounds, and the SRB filter's rewrites.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/core/sync.h"
#include "plugins/cdromkern/families.h"
#include "plugins/cdromkern/tests/scripted_port.h"

namespace cdromkern {
namespace {

using testing::checkCondition;
using testing::ScriptedPort;
using testing::SeenSrb;
using Bytes = std::vector<std::uint8_t>;

// Answers with `bytes`; a shorter answer than asked is an underrun, as the port reports it.
void reply(nt::ScsiRequestBlock& s, const Bytes& bytes) {
  // Commands that send data succeed with buffer and length untouched, so one script can serve
  // reads and writes alike.
  if (s.srbFlags & nt::SRB_FLAGS_DATA_OUT) {
    s.srbStatus = nt::SRB_STATUS_SUCCESS;
    return;
  }
  auto* d = static_cast<std::uint8_t*>(s.dataBuffer);
  // A longer answer is cut to what was asked. Eight bytes for a request of 12 are copied, reported
  // as an overrun status and leave a length of 8; an empty answer to a command without data is a
  // success.
  const std::size_t n = std::min<std::size_t>(bytes.size(), s.dataTransferLength);
  if (d) std::memcpy(d, bytes.data(), n);
  s.srbStatus = n < s.dataTransferLength ? nt::SRB_STATUS_DATA_OVERRUN : nt::SRB_STATUS_SUCCESS;
  s.dataTransferLength = static_cast<std::uint32_t>(n);
}
// Big-endian, as SCSI data carries its numbers: 10005 becomes 00 00 27 15.
Bytes be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A clock whose sleeps pass at once and are counted.
class CountingClock : public platform::Clock {
 public:
  std::uint64_t tickMs() const override { return ms_; }
  // The method is const in the base class, so the time and the counter have to be mutable.
  void sleepMs(std::uint32_t ms) const override {
    ms_ += ms;
    ++sleeps;
  }
  mutable int sleeps = 0;

 private:
  mutable std::uint64_t ms_ = 1000;
};

class Families : public ::testing::Test {
 protected:
  // Declared before the unit, which is built from the port's device; members are constructed in
  // this order and destroyed in the reverse one.
  ScriptedPort port;
  CdromUnit unit{port.device, 0, 0, 0};
  // The options are global, so a test that sets them would otherwise change the ones after it.
  void TearDown() override { setDriverOptions(0); }

  // The unit as its family's selection leaves the tables, without the initialisation.
  void use(CdromUnit& u, std::uint8_t code, std::uint8_t ansi = 2) {
    u.set8(unit::kDriveType, code);
    u.set8(unit::kAnsi, ansi);
    // Sends no command: type, version, operations, command table and flags are set directly. Tests
    // that need what the initialisation does call selectFamily() instead.
    const FamilyDescriptor* d = findFamily(code);
    ASSERT_NE(d, nullptr);
    u.setOperations(d->operations);
    u.setCommandTable(commandTable(d->commands));
    u.set16(unit::kFamilyFlags, d->flags);
  }
  // Copies each command cut to its own CDB length, so the result stays valid when the port's
  // record is cleared or grows.
  std::vector<Bytes> cdbs() {
    std::vector<Bytes> out;
    for (const SeenSrb& s : port.executes()) out.emplace_back(s.srb.cdb, s.srb.cdb + s.srb.cdbLength);
    return out;
  }
  // Looks through all commands recorded since the last clear of port.seen, so a test that expects
  // an opcode to be absent must clear the record first.
  bool sent(std::uint8_t opcode) {
    for (const Bytes& c : cdbs())
      if (c[0] == opcode) return true;
    return false;
  }
};

// ---- the table ----

TEST_F(Families, CodeTableFlagsCommandTablesAndSlotMatrix) {
  // One row covers all codes in its string, as they share flags, command table and slots. The
  // slots string has one character for each operation in slot order, '-' being an empty slot.
  struct Row {
    const char* codes;
    std::uint16_t flags;
    TableId table;
    const char* slots;
  };
  const Row rows[] = {
      {"4", 0x001F, TableId::vendorC7, "VVV-VV00VVVVV"}, {"E", 0x0017, TableId::vendorC7, "SSS-SSSSSS-VV"},
      {"3", 0x0017, TableId::vendorC3, "VVV0VV00VS---"}, {"FLT", 0x031F, TableId::audio, "SSSSSSSSSSSSV"},
      {"2", 0x0026, TableId::vendorC8, "VVV-VV00VV---"}, {"Q", 0x070E, TableId::audio, "VV-0-----SVSV"},
      {"O", 0x032F, TableId::audio, "SSSSSSSSSSSSV"},    {"?5J", 0x0007, TableId::audio, "SSSSSSSSSSSSV"},
      {"IR", 0x0207, TableId::audio, "SSSSSSSSSSSSV"},   {"6C", 0x0007, TableId::vendorDE, "VVV-VVAAVV-VV"},
      {"7", 0x0007, TableId::audioC6, "VVV-VVA0VV---"},  {"8", 0x0007, TableId::vendorC1, "VVV-VV00VS---"},
      {"=>@", 0x0007, TableId::audio, "SSS-SS00SS---"},  {"9", 0x0007, TableId::vendorE0, "VVV0VVAAVV---"},
      {":", 0x0001, TableId::vendorE5, "VVV-VVAAV----"}, {";A", 0x000F, TableId::audio, "SSS-SSSSSSSS-"},
      {"<", 0x040E, TableId::audioE7, "VV-0-----VVV-"},  {"S", 0x030F, TableId::audioE7, "VVV0SSS0VVVVV"},
      {"B", 0x0406, TableId::audioE5, "VV-------V---"},  {"N", 0x0306, TableId::audio, "SSSSSSSSSSSVV"},
      {"D", 0x0801, TableId::audio, "SSV-SVSSS--S-"},    {"G", 0x0307, TableId::audio, "VSS-SS0SSS-SV"},
      {"H", 0x010F, TableId::audio, "VSS-SS00SSSS-"},    {"KM", 0x0106, TableId::audio, "VSS-SS--SSSSV"},
  };
  // The order matters because ';' stands in the table twice, at index 20 and again at 24, and a
  // lookup takes the first.
  std::string order;
  for (const FamilyDescriptor& d : familyTable()) order += static_cast<char>(d.code);
  EXPECT_EQ(order, "4E3FL2QO?5J6C78=>@9:;AIR;<BNDGHKMST");
  EXPECT_EQ(order, common::drivetype::kFamilyOrder);
  int families = 0;
  for (const Row& r : rows) {
    for (const char* c = r.codes; *c; ++c) {
      const FamilyDescriptor* d = findFamily(static_cast<std::uint8_t>(*c));
      ASSERT_NE(d, nullptr) << *c;
      EXPECT_EQ(d->flags, r.flags) << *c;
      EXPECT_EQ(commandTable(d->commands), commandTable(r.table)) << *c;
      std::string slots;
      for (int k = 0; k < kOperationSlots; ++k) slots += slotKind(d->operations, k);
      EXPECT_EQ(slots, r.slots) << *c;
    }
    // Counts rows, not codes: "FLT" adds one.
    ++families;
  }
  EXPECT_EQ(families, 24);
  // The first ';' pair wins: flags 0x000F and the generic initialisation (CHANGE DEFINITION).
  EXPECT_EQ(findFamily(';'), &familyTable()[20]);
  unit.set8(unit::kDriveType, ';');
  // With the readiness test left in, a port that refuses everything would stop the selection
  // before the family's initialisation, and CHANGE DEFINITION (0x40) would not be seen.
  setDriverOptions(kOptionNoReadiness | kOptionNoRawSectors);
  port.script = [](nt::ScsiRequestBlock& s) { checkCondition(s, 5, 0x20); };
  EXPECT_EQ(selectFamily(unit), kDone);
  EXPECT_TRUE(sent(0x40));
  EXPECT_EQ(unit.familyFlags(), 0x000F);
}

// '2' drives that know SCSI-2 switch to the audio table and the standard operations; the full-TOC
// session search replaces slot 0 unless the product text names the drive that lacks it.
TEST_F(Families, TwoOnScsi2SwitchesToTheStandardSet) {
  struct Case {
    const char* product;
    std::uint32_t options;
    const char* slots;
    std::uint16_t flags;
  };
  // The session search shows as 'V' in slot 0 together with flag 0x1000. Switching sessions off
  // removes that pair and leaves the 0x0300 bits; the other product text, or switching raw reads
  // off, removes both.
  const Case cases[] = {
      {"SIM FAMILY TWO  ", 0, "VSS-SSSSSSSVV", 0x0026 | 0x0040 | 0x0001 | 0x1000 | 0x0300},
      {"SIM FAMILY TW4X ", 0, "SSS-SSSSSSSVV", 0x0026 | 0x0040 | 0x0001},
      {"SIM FAMILY TWO  ", kOptionNoSessions, "SSS-SSSSSSSVV", 0x0026 | 0x0040 | 0x0001 | 0x0300},
      {"SIM FAMILY TWO  ", kOptionNoRawRead, "SSS-SSSSSSSVV", 0x0026 | 0x0040 | 0x0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    // A new unit for each case, because selection replaces the operations and flags that the next
    // case would start from.
    CdromUnit u(port.device, 0, 0, 0);
    u.set8(unit::kDriveType, '2');
    u.set8(unit::kAnsi, 2);
    setDriverOptions(c.options);
    port.script = [&](nt::ScsiRequestBlock& s) {
      if (s.cdb[0] != 0x12) return reply(s, {});
      // Eight header bytes, eight of vendor, 16 of product and four of revision make 36. The
      // additional length is 31, as it does not count the first five. The product texts must be
      // padded to 16 characters, since exactly that many are copied.
      Bytes inquiry = {5, 0x80, 2, 2, 31, 0, 0, 0, 'S', 'I', 'M', ' ', ' ', ' ', ' ', ' '};
      inquiry.insert(inquiry.end(), c.product, c.product + 16);
      inquiry.insert(inquiry.end(), {'1', '.', '0', ' '});
      reply(s, inquiry);
    };
    ASSERT_EQ(selectFamily(u), kDone);
    std::string slots;
    for (int k = 0; k < kOperationSlots; ++k) slots += slotKind(u.operations(), k);
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(u.commandTable(), commandTable(TableId::audio));
    EXPECT_EQ(u.familyFlags(), c.flags);
  }
}

TEST_F(Families, SelectionSetsTheScsi2FlagByAnsiVersionAndUnknownCodesAnswerNine) {
  setDriverOptions(kOptionNoReadiness);
  port.script = [](nt::ScsiRequestBlock& s) { checkCondition(s, 5, 0x20); };
  for (std::uint8_t ansi : {0, 1, 2, 3}) {
    unit.set8(unit::kDriveType, 'O');
    unit.set8(unit::kAnsi, ansi);
    // Starts with the flag in the wrong state, set below version 2 and clear from there on, so the
    // test passes only if selection really sets and clears it.
    unit.set16(unit::kFamilyFlags, ansi < 2 ? 0x0040 : 0);
    selectFamily(unit);
    EXPECT_EQ(bool(unit.familyFlags() & 0x0040), ansi >= 2) << int(ansi);
  }
  // Selecting an unknown code is no error in itself; the unit is just left with operations that
  // all answer kBadParameter.
  for (std::uint8_t code : {0x00, 0x80}) {
    CdromUnit u(port.device, 1, 0, 1);
    u.set8(unit::kDriveType, code);
    EXPECT_EQ(selectFamily(u), kDone);
    std::uint8_t req[32] = {};
    for (int k = 0; k < kOperationSlots; ++k) EXPECT_EQ(callOperation(u, k, {req, 0}), kBadParameter) << k;
  }
  // A failing readiness test leaves the family uninitialised, with the media state set.
  setDriverOptions(0);
  // The script still refuses every command, but the readiness test is no longer skipped, so it is
  // what fails now. The record is cleared so that sent() sees this selection alone.
  port.seen.clear();
  unit.set8(unit::kDriveType, ';');
  EXPECT_EQ(selectFamily(unit), kDone);
  EXPECT_EQ(unit.u8(unit::kMediaState), kMediaAttention);
  EXPECT_FALSE(sent(0x40));
}

TEST_F(Families, OreadyWaitRunsOnTheKernelClock) {
  CountingClock clock;
  // The clock is global and this object is local, so it must be taken out again before the test
  // ends. Nothing between the two set() calls may return early, which is why no ASSERT stands
  // there.
  platform::Clock::set(&clock);
  int tests = 0;
  port.script = [&](nt::ScsiRequestBlock& s) {
    // The first TEST UNIT READY succeeds, which lets selection go on to the family's own wait.
    // Later ones answer not ready, so the wait runs to its limit.
    if (s.cdb[0] == 0x00 && ++tests > 1) return checkCondition(s, 2, 4);
    reply(s, {});
  };
  unit.set8(unit::kDriveType, 'O');
  setDriverOptions(kOptionNoRawSectors);
  selectFamily(unit);
  platform::Clock::set(nullptr);
  // One test by the selection, then 90 one second apart.
  EXPECT_EQ(tests, 91);
  EXPECT_EQ(clock.sleeps, 90);
  EXPECT_EQ(clock.tickMs(), 1000u + 90000u);
}

// ---- edge cases: raw audio in a data track, Red Book TOC, the session search, refused densities ----

// The TOC of a three-track disc: a data track at 0, audio at 10000 and 20000, lead-out 30000.
Bytes tocAnswer(const std::uint8_t* cdb) {
  // Answers in block form whatever the CDB's MSF bit says. The starting track may be 0, 1 to 3, or
  // 0xAA for the lead-out: track 2 gives index 1 and block 10000. Control 0x14 marks a data track,
  // 0x10 an audio one.
  const std::uint8_t track = cdb[6];
  const std::uint32_t starts[] = {0, 10000, 20000, 30000};
  if (track == 0) return cat({{0, 10, 1, 3, 0, 0x14, 1, 0}, be32(0)});
  const int i = track == 0xAA ? 3 : track - 1;
  return cat({{0, 10, 1, 3, 0, std::uint8_t(i == 0 ? 0x14 : 0x10), track, 0}, be32(starts[i])});
}

TEST_F(Families, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"'S' raw audio inside the data track answers 30 without a read",
       [&] {
         use(unit, 'S');
         setDriverOptions(kOptionE7Modes);
         port.script = [](nt::ScsiRequestBlock& s) { reply(s, s.cdb[0] == 0x43 ? tocAnswer(s.cdb) : Bytes{}); };
         Bytes out(2352);
         std::uint8_t req[kReadRequestSize] = {};
         kio::put16(req + kReadCount, 1);
         // Block 500 lies in the data track, which runs to 9999. The refusal must come before a
         // READ (0x08) and before a MODE SELECT (0x15) that would change the drive's density.
         EXPECT_EQ(callOperation(unit, kOpRawRead, {req, 500, out.data()}), 30);
         EXPECT_FALSE(sent(0x08));
         EXPECT_FALSE(sent(0x15));
         // In an audio track it reads with density 0 and 2352 bytes, and swaps the samples.
         port.seen.clear();
         port.script = [](nt::ScsiRequestBlock& s) {
           if (s.cdb[0] == 0x08) {
             Bytes sector(2352);
             sector[0] = 1, sector[1] = 2, sector[2] = 3, sector[3] = 4;
             return reply(s, sector);
           }
           reply(s, s.cdb[0] == 0x43 ? tocAnswer(s.cdb) : Bytes{});
         };
         // Block 10005 is in track 2, which is audio. Sample bytes 1 2 3 4 come back as 2 1 4 3,
         // each 16-bit sample turned round.
         EXPECT_EQ(callOperation(unit, kOpRawRead, {req, 10005, out.data()}), kDone);
         EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes({2, 1, 4, 3}));
         EXPECT_TRUE(unit.state() & unit::kRawAudio);
       }},
      {"'<' class-driver READ TOC in Red Book goes out in block form and comes back in Red Book",
       [&] {
         use(unit, '<');
         std::uint8_t cdb[16] = {0x43, 0x02, 0, 0, 0, 0, 1, 0, 20, 0};
         Bytes data(20);
         FilterCommand c{cdb, data.data(), 20};
         // False means the command still goes to the drive. The filter has changed the CDB in
         // place, clearing the MSF bit, and must remember the caller's form until postFilter().
         EXPECT_FALSE(preFilter(unit, c));
         EXPECT_EQ(cdb[1] & 2, 0);
         // Block 0 has to become 00:02:00, and block 4350 with the 150 frames of offset is 4500
         // frames, or 01:00:00.
         const Bytes drive = cat({{0, 18, 1, 2, 0, 0x14, 1, 0}, be32(0), {0, 0x10, 2, 0}, be32(4350)});
         std::copy(drive.begin(), drive.end(), data.begin());
         // No port runs in this case, so the byte count that a finished transfer would leave is
         // set by hand.
         c.transferred = 20;
         postFilter(unit, c);
         EXPECT_EQ(Bytes(data.begin() + 8, data.begin() + 12), Bytes({0, 0, 2, 0}));
         EXPECT_EQ(Bytes(data.begin() + 16, data.begin() + 20), Bytes({0, 1, 0, 0}));
       }},
      {"the full-TOC point search finds each session of a two-session disc",
       [&] {
         use(unit, 'K');
         // use() skips the selection, so the flag for the session search is added by hand.
         unit.set16(unit::kFamilyFlags, unit.familyFlags() | unit::kFamilySessions);
         // One 11-byte full-TOC entry: session, ADR and control, point, then the point's own
         // address in the last three bytes. For points A0 and A1 the minute byte holds a track
         // number instead.
         auto point = [](std::uint8_t session, std::uint8_t p, std::uint8_t m, std::uint8_t s, std::uint8_t f) {
           return Bytes{session, 0x14, 0, p, 0, 0, 0, 0, m, s, f};
         };
         const Bytes toc = cat({{0, 0, 1, 2},
                                point(1, 0xA0, 1, 0, 0),
                                point(1, 0xA1, 1, 0, 0),
                                point(1, 0xA2, 0x05, 0x10, 0x20),
                                point(1, 1, 0, 2, 0),
                                point(2, 0xA0, 2, 0, 0),
                                point(2, 0xA1, 3, 0, 0),
                                point(2, 0xA2, 0x12, 0x34, 0x56),
                                point(2, 2, 0x07, 0, 0),
                                point(2, 3, 0x09, 0x30, 0)});
         Bytes full = toc;
         // The length field does not count its own two bytes: the header and nine points are 103
         // bytes, so it says 101.
         full[1] = static_cast<std::uint8_t>(toc.size() - 2);
         port.script = [&](nt::ScsiRequestBlock& s) { reply(s, full); };
         struct Want {
           std::uint8_t session, first, last, m, s, f;
           std::uint32_t start;
         };
         // A session starts at its first track. Track 2 at 07:00:00 is 7 * 4500 = 31500 frames,
         // less 150 gives block 31350. Session 0xFF asks for the last one, so its answer equals
         // that for session 2.
         for (const Want& w : {Want{1, 1, 1, 5, 10, 20, 0}, Want{2, 2, 3, 12, 34, 56, 7 * 4500 - 150},
                               Want{0xFF, 2, 3, 12, 34, 56, 7 * 4500 - 150}}) {
           std::uint8_t req[32] = {};
           req[28] = 4;
           req[18] = w.session;
           ASSERT_EQ(callOperation(unit, kOpDiscInfo, {req, 0}), kDone) << int(w.session);
           EXPECT_EQ(kio::get32(req + 4), w.first);
           EXPECT_EQ(kio::get32(req + 8), w.last);
           EXPECT_EQ(Bytes(req + 12, req + 15), Bytes({w.f, w.s, w.m}));
           EXPECT_EQ(kio::get32(req + 20), w.start);
           EXPECT_EQ(req[28] & 2, 2);
         }
         // The search reads what the length says, not past it: a third session is not there.
         std::uint8_t req[32] = {};
         req[28] = 4;
         req[18] = 3;
         EXPECT_EQ(callOperation(unit, kOpDiscInfo, {req, 0}), kBadParameter);
       }},
      {"a '4' drive refusing density 0x83 after a type-3 answer of 0x20 ends with 0x81",
       [&] {
         unit.set8(unit::kDriveType, '4');
         unit.set8(unit::kAnsi, 2);
         setDriverOptions(kOptionLastSession | kOptionNoRawRead | kOptionDensity);
         port.script = [](nt::ScsiRequestBlock& s) {
           if (s.cdb[0] == 0xC7 && s.cdb[1] == 3) return reply(s, {0x20, 0, 0, 0});
           // Byte 4 of the MODE SELECT data is the density code, the first byte of the block
           // descriptor after the four-byte header. Refusing 0x83 alone leaves the fallback as the
           // one that succeeds.
           if (s.cdb[0] == 0x15 && static_cast<std::uint8_t*>(s.dataBuffer)[4] == 0x83)
             return checkCondition(s, 5, 0x26);
           reply(s, {});
         };
         EXPECT_EQ(selectFamily(unit), kDone);
         EXPECT_EQ(unit.family().density, 0x81);
         // A later block-mode call must send 0x81 as well, which shows that the density was kept
         // for the unit and not just tried once.
         EXPECT_EQ(callOperation(unit, kOpBlockMode, {nullptr, 0}), kDone);
         EXPECT_EQ(port.executes().back().dataOut[4], 0x81);
       }},
      {"a ':' drive whose cache fill failed answers 39 for the Q channel and 9 for the disc",
       [&] {
         unit.set8(unit::kDriveType, ':');
         // The readiness test would fail on this script too and end the selection early, so the
         // cache fill would not be reached.
         setDriverOptions(kOptionNoReadiness);
         port.script = [](nt::ScsiRequestBlock& s) { checkCondition(s, 3, 0x11); };
         EXPECT_EQ(selectFamily(unit), kCheckCondition);
         // The failed fill is remembered in the unit, and the three calls below answer from that
         // state with their own codes.
         EXPECT_NE(unit.u16(unit::kTocError), 0);
         std::uint8_t req[32] = {};
         EXPECT_EQ(callOperation(unit, kOpQChannel, {req, 0}), 39);
         EXPECT_EQ(callOperation(unit, kOpDiscInfo, {req, 0}), kBadParameter);
         kio::put32(req + 4, 1);
         EXPECT_EQ(callOperation(unit, kOpTrackInfo, {req, 0}), kBadParameter);
       }},
      {"a ':' drive 5 blocks into track 2 reports 00:00:05 and the block's absolute time",
       [&] {
         unit.set8(unit::kDriveType, ':');
         setDriverOptions(kOptionNoReadiness);
         port.script = [](nt::ScsiRequestBlock& s) {
           if (s.cdb[0] == 0xE5) {
             // Each track is asked for by its number in byte 5. The answer holds a zero byte, the
             // track count in BCD, the start, the length and the control byte, 11 bytes in all.
             const std::uint8_t t = s.cdb[5];
             const std::uint32_t start = t == 1 ? 0 : t == 2 ? 10000 : 20000;
             return reply(s, cat({{0, 0x03}, be32(start), be32(10000), {std::uint8_t(t == 1 ? 4 : 0)}}));
           }
           if (s.cdb[0] == 0xEA) return reply(s, cat({{0}, be32(10005)}));
           reply(s, {});
         };
         ASSERT_EQ(selectFamily(unit), kDone);
         std::uint8_t req[32] = {};
         ASSERT_EQ(callOperation(unit, kOpQChannel, {req, 0}), kDone);
         EXPECT_EQ(req[5], 0x02);
         EXPECT_EQ(Bytes(req + 7, req + 10), Bytes({0, 0, 5}));
         // 10005 + 150 = 10155 frames, which is 2 * 4500 + 15 * 75 + 30. The lead-out below is the
         // last track's start plus its length, 20000 + 10000, and 30150 frames are 06:42:00.
         EXPECT_EQ(Bytes(req + 11, req + 14), Bytes({2, 15, 30}));  // 10155 frames
         ASSERT_EQ(callOperation(unit, kOpDiscInfo, {req, 0}), kDone);
         EXPECT_EQ(kio::get32(req + 8), 3u);
         EXPECT_EQ(Bytes(req + 12, req + 15), Bytes({0, 42, 6}));  // lead-out 30000 + 150
       }},
      {"a SCSI-1 '2' drive with both volumes 0xFF sends 0xC9 with CDB[1] = 0x19",
       [&] {
         use(unit, '2', 1);
         port.script = [](nt::ScsiRequestBlock& s) { reply(s, {}); };
         std::uint8_t req[24] = {};
         kio::put32(req + 8, 1000);
         kio::put32(req + 16, 2000);
         ASSERT_EQ(callOperation(unit, kOpPlay, {req, 0}), kDone);
         // The last command is the one checked; it carries the end block 2000 and not the start
         // block 1000.
         const Bytes last = cdbs().back();
         EXPECT_EQ(last[0], 0xC9);
         EXPECT_EQ(last[1], 0x19);
         EXPECT_EQ(Bytes(last.begin() + 2, last.begin() + 6), be32(2000));
       }},
      {"a 'D' drive in the lead-out answers the computed Q record",
       [&] {
         use(unit, 'D');
         port.script = [](nt::ScsiRequestBlock& s) {
           // The drive reports track 0xAA, the lead-out, so its own position is no use as an
           // answer. The expected record is worked out from the TOC instead: 9999 frames are
           // 02:13:24 and 30149 are 06:41:74.
           if (s.cdb[0] == 0x42) return reply(s, {0, 0x15, 0, 12, 1, 0x10, 0xAA, 1, 0, 6, 40, 0, 0, 0, 0, 0});
           reply(s, tocAnswer(s.cdb));
         };
         std::uint8_t req[32] = {};
         ASSERT_EQ(callOperation(unit, kOpQChannel, {req, 0}), kDone);
         // Track 3 from 20000, its last block 29999: relative 9999 blocks, absolute 30149 frames.
         EXPECT_EQ(Bytes(req + 4, req + 14), Bytes({0x01, 0x03, 0x99, 2, 13, 24, 0, 6, 41, 74}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port.seen.clear();
    setDriverOptions(0);
    // The cases share one unit, and a TOC cache, an error or a raw state left by one would change
    // the next. Drive type and operations are not reset here, so each case must set its own.
    unit.family() = FamilyState{};
    unit.set16(unit::kTocError, 0);
    unit.setState(0);
    c.run();
  }
}

// ---- mended faults ----

TEST_F(Families, TwoDrivesOfAFamilyKeepTheirOwnTocAndRawRange) {
  CdromUnit second(port.device, 1, 0, 1);
  setDriverOptions(kOptionNoReadiness);
  // Target 0 holds a two-track disc, target 1 a five-track one.
  port.script = [](nt::ScsiRequestBlock& s) {
    if (s.cdb[0] != 0xE5) return reply(s, {});
    const std::uint8_t tracks = s.targetId == 0 ? 2 : 5;
    reply(s, cat({{0, tracks}, be32(1000u * s.cdb[5]), be32(1000), {0}}));
  };
  // Both units are selected before either is asked, so a cache shared between them would make the
  // first answer with the five tracks of the second.
  for (CdromUnit* u : {&unit, &second}) {
    u->set8(unit::kDriveType, ':');
    ASSERT_EQ(selectFamily(*u), kDone);
  }
  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_EQ(callOperation(unit, kOpDiscInfo, {a, 0}), kDone);
  ASSERT_EQ(callOperation(second, kOpDiscInfo, {b, 0}), kDone);
  EXPECT_EQ(kio::get32(a + 8), 2u);
  EXPECT_EQ(kio::get32(b + 8), 5u);
  EXPECT_EQ(unit.family().tracks, 2);
  EXPECT_EQ(second.family().tracks, 5);

  // 'N': the first drive's raw range does not let the second skip its data-track check (its
  // disc is one data track).
  for (CdromUnit* u : {&unit, &second}) use(*u, 'N');
  port.script = [](nt::ScsiRequestBlock& s) {
    if (s.cdb[0] == 0x43 && s.targetId == 1)
      return reply(s, cat({{0, 10, 1, 1, 0, 0x14, std::uint8_t(s.cdb[6] ? s.cdb[6] : 1), 0}, be32(0)}));
    if (s.cdb[0] == 0x43) return reply(s, tocAnswer(s.cdb));
    if (s.cdb[0] == 0xD8) return reply(s, Bytes(std::size_t(2) * 2352, 1));
    reply(s, {});
  };
  Bytes out(2 * 2352);
  std::uint8_t req[kReadRequestSize] = {};
  kio::put16(req + kReadCount, 2);
  EXPECT_EQ(callOperation(unit, kOpRawRead, {req, 10005, out.data()}), kDone);
  // Block 10006 lies within the range 10005 to 10006 that the first unit has just read. If that
  // range were shared, the second unit would skip its check and read; with its own state it
  // answers 30.
  EXPECT_EQ(callOperation(second, kOpRawRead, {req, 10006, out.data()}), 30);
}

TEST_F(Families, ColonCacheRefusesMoreThan99TracksAndShortAnswers) {
  setDriverOptions(kOptionNoReadiness);
  unit.set8(unit::kDriveType, ':');
  // 0xA0 and 0x9A are not valid BCD, and worked out digit by digit both give 100, one more than a
  // disc can hold. 0x00 is a disc without tracks. The count must stay 0 in each case.
  for (std::uint8_t bcd : {0xA0, 0x9A, 0x00}) {
    port.script = [&](nt::ScsiRequestBlock& s) { reply(s, cat({{0, bcd}, be32(0), be32(100), {0}})); };
    EXPECT_NE(selectFamily(unit), kDone) << std::hex << int(bcd);
    EXPECT_EQ(unit.family().tracks, 0);
  }
  // Six bytes where the parse reads eleven.
  port.script = [](nt::ScsiRequestBlock& s) { reply(s, {0, 0x02, 0, 0, 0, 0}); };
  EXPECT_EQ(selectFamily(unit), kShortTransfer);
  std::uint8_t req[32] = {};
  EXPECT_EQ(callOperation(unit, kOpQChannel, {req, 0}), 39);
  // 99 tracks fill the cache with the lead-out after them.
  port.script = [](nt::ScsiRequestBlock& s) {
    // The asked track is in BCD and is turned back to a number here: 0x99 gives 100 * 90 + 100 * 9
    // = 9900.
    reply(s, cat({{0, 0x99}, be32(100u * (s.cdb[5] >> 4) * 10 + 100u * (s.cdb[5] & 15)), be32(100), {0}}));
  };
  EXPECT_EQ(selectFamily(unit), kDone);
  EXPECT_EQ(unit.family().tracks, 99);
  // Track 99 starts at 9900 and is 100 long, so the lead-out is 10000. It takes index 99, which
  // means the cache needs 100 entries for 99 tracks.
  EXPECT_EQ(unit.family().entries[99].start, 10000u);
}

TEST_F(Families, ThreeLastSessionQueryGoesOutWithControlZeroAndItsBuffer) {
  unit.set8(unit::kDriveType, '3');
  unit.set8(unit::kAnsi, 2);
  setDriverOptions(kOptionLastSession);
  port.script = [](nt::ScsiRequestBlock& s) {
    // Byte 5 is the minute of the last session's start in plain binary, so 20 means 20:00:00, or
    // 20 * 4500 - 150 = 89850 blocks.
    if (s.cdb[0] == 0xC1) return reply(s, {0, 6, 1, 2, 0, 20, 0, 0});
    reply(s, {});
  };
  EXPECT_EQ(selectFamily(unit), kDone);
  const SeenSrb q = port.executes().back();
  EXPECT_EQ(q.srb.cdb[0], 0xC1);
  EXPECT_EQ(q.srb.cdb[9], 0);
  EXPECT_EQ(q.srb.cdb[1] & 2, 2);
  // The allocation length equals the eight bytes the script gives; a larger one would make the
  // reply an underrun.
  EXPECT_EQ(q.srb.cdb[8], 8);
  EXPECT_EQ(unit.u32(unit::kLastSession), 20u * 4500 - 150);
  // SCSI-1 drives: flags become 0x0001 and no query.
  unit.set8(unit::kAnsi, 1);
  // Cleared because the query of the first selection is still in the record and would be found by
  // sent().
  port.seen.clear();
  selectFamily(unit);
  EXPECT_EQ(unit.familyFlags(), 0x0001);
  EXPECT_FALSE(sent(0xC1));
}

// A generic multimedia drive whose capabilities page offers CD-DA commands with accurate
// streaming reads audio by READ CD; without them it stays as the table has it.
TEST_F(Families, GenericDriveReadsAudioByReadCdWhenItsCapabilitiesSaySo) {
  for (std::uint8_t caps : {0x03, 0x01, 0x02}) {
    SCOPED_TRACE(int(caps));
    CdromUnit u(port.device, 0, 0, 0);
    u.set8(unit::kDriveType, ';');
    u.set8(unit::kAnsi, 2);
    setDriverOptions(kOptionFamilyRawFirst);
    port.seen.clear();
    port.script = [&](nt::ScsiRequestBlock& s) {
      if (s.cdb[0] == 0x1A && (s.cdb[2] & 0x3F) == 0x2A)
        return reply(s, {27, 0, 0, 8, 0, 0, 0, 0, 0, 0, 8, 0, 0x2A, 20, 3, 0, 0x71, caps, 0x29, 0x23});
      if (s.cdb[0] == 0xBE) return reply(s, Bytes(std::size_t(2) * 2352, 0x5A));
      reply(s, {});
    };
    ASSERT_EQ(selectFamily(u), kDone);
    const bool audio = caps == 3;
    EXPECT_EQ(bool(u.familyFlags() & unit::kFamilyRawReadOp), audio);
    EXPECT_TRUE(u.familyFlags() & unit::kFamilyReadsRaw);  // the raw probe took 2352
    EXPECT_EQ(slotKind(u.operations(), kOpRawRead), audio ? 'V' : '-');
    if (!audio) continue;
    Bytes out(2 * 2352);
    std::uint8_t req[kReadRequestSize] = {};
    kio::put32(req + kReadAddress, 20000);
    kio::put16(req + kReadCount, 2);
    kio::put16(req + kReadRawFlag, 1);
    ASSERT_EQ(readRequest(u, req, out.data(), out.size(), true), kDone);
    EXPECT_EQ(out, Bytes(out.size(), 0x5A));
    const Bytes readCd = cdbs().back();
    // Byte 1 is 0x04, the expected sector type CD-DA. 0x4E20 is block 20000, the count is 2, and
    // 0x10 in byte 9 asks for the user data, which for audio is the full 2352 bytes.
    EXPECT_EQ(readCd, Bytes({0xBE, 0x04, 0, 0, 0x4E, 0x20, 0, 0, 2, 0x10, 0, 0}));
  }
}

// ---- SRB filter ----

TEST_F(Families, SrbFilterRewrites) {
  struct Case {
    const char* name;
    std::uint8_t code;
    Bytes cdb;  // the class driver's
    bool answered;
    Bytes sent;        // the CDB as it goes on (answered: unchanged)
    Bytes answer;      // the data the rewrite made, or the drive's data after the post-filter
    Bytes drive = {};  // what the drive gave (post-filter cases)
  };
  // Unit: last session 2 from block 20000, first track 3 with ADR/control 0x10, start-up over.
  const Case cases[] = {
      {"REQUEST SENSE of 0 bytes", 'B', {0x03, 0, 0, 0, 0, 0}, true, {0x03, 0, 0, 0, 0, 0}, {}},
      {"REQUEST SENSE of 0 bytes", '=', {0x03, 0, 0, 0, 0, 0}, true, {0x03, 0, 0, 0, 0, 0}, {}},
      {"REQUEST SENSE of 18 bytes goes on", 'K', {0x03, 0, 0, 0, 18, 0}, false, {0x03, 0, 0, 0, 18, 0}, {}},
      {"REQUEST SENSE of 0 bytes of a generic drive goes on",
       ';',
       {0x03, 0, 0, 0, 0, 0},
       false,
       {0x03, 0, 0, 0, 0, 0},
       {}},
      {"'4' session-format READ TOC, 12 bytes",
       '4',
       {0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0x40},
       true,
       {},
       cat({{0, 10, 1, 2, 0, 0x10, 3, 0}, be32(20000)})},
      {"'4' session-format READ TOC, 8 bytes",
       '4',
       {0x43, 0, 0, 0, 0, 0, 0, 0, 8, 0x40},
       true,
       {},
       {0, 8, 1, 2, 0, 0x10, 3, 0}},
      {"'4' Red Book READ TOC goes on",
       '4',
       {0x43, 2, 0, 0, 0, 0, 0, 0, 12, 0x40},
       false,
       {0x43, 2, 0, 0, 0, 0, 0, 0, 12, 0x40},
       {}},
      {"MODE SENSE page control cleared", 'G', {0x1A, 0, 0xCE, 0, 28, 0}, false, {0x1A, 0, 0x0E, 0, 28, 0}, {}},
      {"MODE SENSE page control cleared", 'K', {0x1A, 0, 0x4E, 0, 28, 0}, false, {0x1A, 0, 0x0E, 0, 28, 0}, {}},
      {"MODE SENSE of a generic drive untouched", ';', {0x1A, 0, 0x4E, 0, 28, 0}, false, {0x1A, 0, 0x4E, 0, 28, 0}, {}},
      {"full TOC sent as plain TOC",
       'H',
       {0x43, 2, 0, 0, 0, 0, 1, 0, 12, 0x80},
       false,
       {0x43, 2, 0, 0, 0, 0, 1, 0, 12, 0},
       {}},
      {"control 0x41 sent as 0x40",
       'B',
       {0x43, 0, 0, 0, 0, 0, 0x81, 0, 12, 0x41},
       false,
       {0x43, 0, 0, 0, 0, 0, 0x81, 0, 12, 0x40},
       {}},
      {"session format answered, block form",
       'G',
       {0x43, 0, 0, 0, 0, 0, 1, 0, 12, 0x40},
       true,
       {},
       cat({{0, 10, 1, 2, 0, 0x10, 3, 0}, be32(20000)})},
      {"session format answered, Red Book",
       'Q',
       {0x43, 2, 0, 0, 0, 0, 1, 0, 12, 0x40},
       true,
       {},
       {0, 10, 1, 2, 0, 0x10, 3, 0, 0, 4, 28, 50}},
      {"session format above 127 goes on",
       'G',
       {0x43, 0, 0, 0, 0, 0, 0x81, 0, 12, 0x40},
       false,
       {0x43, 0, 0, 0, 0, 0, 0x81, 0, 12, 0x40},
       {}},
      {"'D' Red Book full TOC: block form, control 0",
       'D',
       {0x43, 2, 0, 0, 0, 0, 1, 0, 12, 0x80},
       false,
       {0x43, 0, 0, 0, 0, 0, 1, 0, 12, 0, 2},
       cat({{0, 10, 1, 1, 0, 0x14, 1, 0}, {0, 0, 2, 0}}),
       cat({{0, 10, 1, 1, 0, 0x14, 1, 0}, be32(0)})},
      {"'S' TOC in block form stays",
       'S',
       {0x43, 0, 0, 0, 0, 0, 1, 0, 12, 0},
       false,
       {0x43, 0, 0, 0, 0, 0, 1, 0, 12, 0, 0},
       cat({{0, 10, 1, 1, 0, 0x14, 1, 0}, be32(4350)}),
       cat({{0, 10, 1, 1, 0, 0x14, 1, 0}, be32(4350)})},
      {"'K' session TOC length limited to 10",
       'K',
       {0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0x40},
       false,
       {0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0x40},
       cat({{0, 10, 1, 2, 0, 0x10, 3, 0}, be32(20000)}),
       cat({{0, 18, 1, 2, 0, 0x10, 3, 0}, be32(20000)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new unit for each row, so that nothing the filter remembers from one command reaches the
    // next row.
    CdromUnit u(port.device, 0, 0, 0);
    use(u, c.code);
    u.set8(unit::kStarted, 1);
    u.set32(unit::kLastSession, 20000);
    u.set8(unit::kFirstSession, 2);
    u.set8(unit::kFirstAdr, 0x10);
    u.set8(unit::kFirstTrack, 3);
    std::uint8_t cdb[16] = {};
    std::copy(c.cdb.begin(), c.cdb.end(), cdb);
    // The filler shows bytes that were not written: an answer that came out too short would leave
    // 0xEE in the compared range.
    Bytes data(32, 0xEE);
    FilterCommand f{cdb, data.data(), 32};
    // True means that the filter made the answer itself and the command does not go to the drive.
    // In the Red Book row, block 20000 becomes 20150 frames, or 04:28:50.
    EXPECT_EQ(preFilter(u, f), c.answered);
    if (c.answered) {
      ASSERT_EQ(f.transferred, c.answer.size());
      EXPECT_EQ(Bytes(data.begin(), data.begin() + f.transferred), c.answer);
      continue;
    }
    // The 'D' and 'S' rows list 11 bytes, one more than the CDB. The byte after it holds 2 when
    // the caller asked for Red Book and 0 when not, and only the 'D' row has its address converted
    // on the way back.
    EXPECT_EQ(Bytes(cdb, cdb + c.sent.size()), c.sent);
    if (c.drive.empty()) continue;
    std::copy(c.drive.begin(), c.drive.end(), data.begin());
    f.transferred = static_cast<std::uint32_t>(c.drive.size());
    postFilter(u, f);
    // In the 'K' row the drive gives a length of 18 with 12 bytes moved; the caller must see 10,
    // which covers the header's last two bytes and one descriptor.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + c.answer.size()), c.answer);
  }
}

}  // namespace
}  // namespace cdromkern
