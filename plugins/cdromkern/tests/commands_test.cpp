// The command layer against a scripted port: addresses, tables and argument layouts (golden CDBs),
// the SRB outcomes, the release of a frozen queue, MODE SELECT's direction, the cap on lengths a
// drive reports, the family operation call and the mapping of callers' buffers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/handle_table.h"
#include "plugins/cdromkern/operations.h"
#include "plugins/cdromkern/tests/scripted_port.h"

namespace cdromkern {
namespace {

using testing::checkCondition;
using testing::ScriptedPort;
using testing::SeenSrb;
using Bytes = std::vector<std::uint8_t>;

// A second has 75 frames and block 0 lies at 00:02:00, 150 frames in. So 01:00:00 is 60 * 75 - 150
// = 4350, and 99:59:74, the highest address the format can write, is 449999 - 150 = 449849. Each
// case is checked in both directions.
TEST(CdromkernAddresses, RedBookBcdAndNibbles) {
  struct Case {
    std::uint32_t block;
    std::uint8_t m, s, f;
  };
  for (const Case& c : {Case{0, 0, 2, 0}, Case{4350, 1, 0, 0}, Case{74, 0, 2, 74}, Case{449849, 99, 59, 74}}) {
    std::uint8_t m, s, f;
    blockToRedBook(c.block, m, s, f);
    EXPECT_EQ(Bytes({m, s, f}), Bytes({c.m, c.s, c.f})) << c.block;
    EXPECT_EQ(redBookToBlock(c.m, c.s, c.f), c.block);
  }
  // Below 00:02:00 every address is block 0.
  EXPECT_EQ(redBookToBlock(0, 1, 74), 0u);
  EXPECT_EQ(redBookToBlock(0, 0, 0), 0u);
  EXPECT_EQ(addressToBlock(1, 0x00010000), 4350u);  // mode 1: frame, second, minute from the low byte
  EXPECT_EQ(addressToBlock(0, 1234), 1234u);
  EXPECT_EQ(bcdToBinary(0x45), 45);
  EXPECT_EQ(binaryToBcd(99), 0x99);
  EXPECT_EQ(binaryToBcd(7), 0x07);
  // 0x14 is ADR 1 with control 4, a data track, in the order READ TOC delivers it; the private
  // records hold the nibbles swapped.
  EXPECT_EQ(swapNibbles(0x14), 0x41);
}

// Gives each test a fresh port that records the SRBs it receives, and a unit at target 3, LUN 0.
// The port is declared before the unit because the unit is built from its device.
class CommandLayer : public ::testing::Test {
 protected:
  ScriptedPort port;
  CdromUnit unit{port.device, 3, 0, 0};
  // Large enough for the longest transfer in the layout table, 3 * 2352 = 7056 bytes.
  Bytes buf = Bytes(8192);
  // Without a table callOperation refuses every slot, so the standard one is installed before each
  // test.
  void SetUp() override { unit.setOperations(standardOperations()); }
};

// Sends one command per row and compares the whole CDB, the transfer length, the direction and the
// control code.
TEST_F(CommandLayer, EveryArgumentLayoutFillsItsCdb) {
  std::uint8_t* b = buf.data();
  struct Case {
    TableId table;
    std::uint8_t op;
    std::vector<Arg> args;
    Bytes cdb;
    std::uint32_t length;
    bool out;
  };
  // The args are in call order, which often differs from their order in the CDB: 0xC7 takes 0xB2
  // before 0xB1 but sends 0xB1 first. The length is not always an argument either. READ(6)
  // multiplies, 2 * 2048 = 4096, the 0xD8 read counts 2352-byte sectors, 2 * 2352 = 4704, and 0x26
  // keeps only the low byte of 0x1FF.
  const Case cases[] = {
      {TableId::standard, 0x00, {}, {0x00, 0, 0, 0, 0, 0}, 0, false},
      {TableId::standard, 0x1B, {1}, {0x1B, 0, 0, 0, 1, 0}, 0, false},
      {TableId::standard, 0x12, {36, b}, {0x12, 0, 0, 0, 36, 0}, 36, false},
      {TableId::audioC6, 0x26, {0x1FF, b}, {0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xFF, false},
      {TableId::standard, 0x15, {12, 0x10, b}, {0x15, 0x10, 0, 0, 12, 0}, 12, true},
      {TableId::standard, 0x1A, {28, 0x4E, b}, {0x1A, 0, 0x4E, 0, 28, 0}, 28, false},
      {TableId::standard, 0x08, {2, 2048, 0x012345, b}, {0x08, 0x01, 0x23, 0x45, 2, 0}, 4096, false},
      {TableId::standard, 0x34, {1, 0x11223344, 0x0506}, {0x34, 1, 0x11, 0x22, 0x33, 0x44, 0, 5, 6, 0}, 0, false},
      {TableId::vendorC7, 0xC2, {}, {0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false},
      {TableId::vendorC7, 0xC6, {0x20, b}, {0xC6, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}, 0x20, false},
      {TableId::vendorC7, 0xC7, {0x1234, 0xB2, 0xB1, b}, {0xC7, 0xB1, 0xB2, 0, 0, 0, 0, 0, 0, 0}, 0x1234, false},
      {TableId::vendorC7, 0xC0, {5, 0x0A0B0C0D}, {0xC0, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0}, 0, false},
      {TableId::audio, 0x42, {16, 1, 2, b}, {0x42, 2, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16, false},
      {TableId::audio, 0x47, {1, 2, 3, 4, 5, 6}, {0x47, 0, 0, 1, 2, 3, 4, 5, 6, 0}, 0, false},
      {TableId::audio, 0x43, {12, 0xAA, 0, 0, b}, {0x43, 0, 0, 0, 0, 0, 0xAA, 0, 0x0C, 0}, 12, false},
      {TableId::vendorC1, 0xC1, {0x0102, 7, 9, b}, {0xC1, 0, 0, 0, 0, 7, 0, 1, 2, 9}, 0x102, false},
      {TableId::vendorC1, 0xC4, {0x20, 1, b}, {0xC4, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, 0x20, true},
      {TableId::vendorC1, 0xC5, {0x55}, {0xC5, 0x55, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false},
      {TableId::vendorC3,
       0xE5,
       {0xA1A2A3A4u, 0xB1B2B3B4u},
       {0xE5, 0, 0xB1, 0xB2, 0xB3, 0xB4, 0xA1, 0xA2, 0xA3, 0xA4, 0, 0},
       0,
       false},
      {TableId::vendorE5, 0xE5, {0x30, 0x77, b}, {0xE5, 0, 0, 0, 0, 0x77, 0, 0, 0x30, 0}, 0x30, false},
      {TableId::vendorE5, 0xEA, {0x40, b}, {0xEA, 0, 0, 0, 0, 0, 0, 0, 0x40, 0}, 0x40, false},
      {TableId::vendorE5, 0xE8, {0x11, 0x123456, 0x01020304}, {0xE8, 0x11, 1, 2, 3, 4, 0x12, 0x34, 0x56, 0}, 0, false},
      {TableId::vendorE0, 0xE8, {0x22, 0x0304, b}, {0xE8, 0x22, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0}, 0x304, false},
      {TableId::vendorE0, 0xE0, {1, 2, 3, 4, 5, 6, 7}, {0xE0, 7, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0}, 0, false},
      {TableId::vendorE0, 0xE4, {0x99}, {0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99, 0}, 0, false},
      {TableId::d8Read, 0xD8, {0x00010203, 2, b}, {0xD8, 0, 0, 1, 2, 3, 0, 0, 0, 2, 0, 0}, 4704, false},
      {TableId::vendorDE, 0xD4, {0x0A0B0C0D, 3, b}, {0xD4, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 3, 0}, 7056, false},
      {TableId::audioE7, 0x42, {16, 0x33, 0x22, b}, {0x42, 0, 0x22, 0x33, 0, 0, 0, 0, 16, 0}, 16, false},
      {TableId::audioE7, 0xE7, {0x44}, {0xE7, 0, 0, 0, 0, 0, 0, 0, 0x44, 0}, 0, false},
  };
  for (const Case& c : cases) {
    // The log is emptied for each row so that exactly one SRB can be expected below.
    port.seen.clear();
    ASSERT_EQ(buildAndSend(unit, commandTable(c.table), c.op, 0x30, c.args), kDone) << std::hex << int(c.op);
    const auto sent = port.executes();
    ASSERT_EQ(sent.size(), 1u);
    const nt::ScsiRequestBlock& s = sent[0].srb;
    EXPECT_EQ(Bytes(s.cdb, s.cdb + s.cdbLength), c.cdb) << std::hex << int(c.op);
    EXPECT_EQ(s.dataTransferLength, c.length) << std::hex << int(c.op);
    // A command without data has neither direction flag, and the control code must agree with the
    // flags: none, out or in.
    const std::uint32_t flags = !c.length ? 0 : c.out ? nt::SRB_FLAGS_DATA_OUT : nt::SRB_FLAGS_DATA_IN;
    EXPECT_EQ(s.srbFlags, flags) << std::hex << int(c.op);
    const std::uint32_t code = !c.length ? nt::IOCTL_SCSI_EXECUTE_NONE
                               : c.out   ? nt::IOCTL_SCSI_EXECUTE_OUT
                                         : nt::IOCTL_SCSI_EXECUTE_IN;
    EXPECT_EQ(sent[0].code, code) << std::hex << int(c.op);
    EXPECT_EQ(s.targetId, 3);
    EXPECT_EQ(s.timeOutValue, 128u);
  }
}

// Covers two things: where the LUN goes in the CDB, and how a lookup that misses in one table goes
// on to the tables after it, but not to earlier ones.
TEST_F(CommandLayer, LunGoesIntoByteOneAndLookupsRunOnThroughTheSequence) {
  CdromUnit lun2(port.device, 3, 2, 1);
  ASSERT_EQ(sendStandard(lun2, 0x1B, {1}), kDone);
  const nt::ScsiRequestBlock sent = port.executes().at(0).srb;
  // The LUN takes the top three bits of byte 1: 2 << 5 is 0x40.
  EXPECT_EQ(Bytes(sent.cdb, sent.cdb + 6), Bytes({0x1B, 0x40, 0, 0, 1, 0}));
  EXPECT_EQ(sent.lun, 2);

  // A vendor table without READ TOC reaches the audio table's entry after it.
  EXPECT_EQ(lookup(commandTable(TableId::vendorC7), 0x43), lookup(commandTable(TableId::audio), 0x43));
  EXPECT_EQ(lookup(commandTable(TableId::vendorC7), 0x43)->layout, Layout::toc);
  // The vendor C3 table's own READ TOC opcode wins over nothing; its 0x43 is still the audio one.
  EXPECT_EQ(lookup(commandTable(TableId::audioE5), 0x43)->layout, Layout::toc);
  // The standard table is not reached from a later table.
  EXPECT_EQ(lookup(commandTable(TableId::audio), 0x12), nullptr);

  port.seen.clear();
  // INQUIRY itself is in the standard table, so it is the nine arguments that get this call
  // refused.
  std::vector<Arg> nine(9, Arg(0));
  EXPECT_EQ(buildAndSend(unit, commandTable(TableId::standard), 0x12, 0x30, nine), kInvalidRequest);
  EXPECT_EQ(sendStandard(unit, 0x25, {}), kInvalidRequest);  // READ CAPACITY is in no table
  EXPECT_EQ(sendFamily(unit, 0xBF, {}), kInvalidRequest);
  // The refusal is also recorded in the unit, although no SRB was sent.
  EXPECT_EQ(unit.u16(unit::kResult), kInvalidRequest);
  EXPECT_TRUE(port.executes().empty());
}

// Runs a readiness test against each scripted status and checks the returned result, the copies of
// it in the unit and the stored sense data. 0x80 in an SRB status marks valid sense data, so 0x84
// is an error with sense and 0x92 an underrun with sense.
TEST_F(CommandLayer, SrbOutcomesMapToResults) {
  struct Case {
    std::uint8_t srbStatus, scsiStatus, key, asc;
    int result;
    std::uint8_t unitKey, unitAsc;
  };
  const Case cases[] = {
      {0x01, 0, 0, 0, kDone, 0, 0},
      {0x02, 0, 0, 0, kShortTransfer, 0, 0},
      {0x0A, 0, 0, 0, kSelectionTimeout, 0, 0},
      {0x06, 0, 0, 0, kInvalidRequest, 0, 0},
      {0x07, 0, 0, 0, kInvalidPath, 0, 0},
      {0x11, 0, 0, 0, kNoAdapter, 0, 0},
      {0x12, 0, 0, 0, kShortTransfer, 0, 0},
      {0x84, 2, 3, 0x11, kCheckCondition, 3, 0x11},
      {0x84, 2, 1, 0x17, kCheckCondition, 0, 0},     // recovered error
      {0x92, 2, 5, 0x24, kCheckCondition, 5, 0x24},  // underrun with check condition
      {0x04, 8, 0, 0, kDriveBusy, 0, 0},
      {0x04, 0x18, 0, 0, kReservationConflict, 0, 0},
      {0x04, 0x22, 0, 0, kOtherStatus, 0, 0},
  };
  for (const Case& c : cases) {
    // The script refers to the current row by reference and is replaced on every round, and again
    // after the loop, before it could be called with a row that is gone.
    port.script = [&](nt::ScsiRequestBlock& s) {
      if (c.scsiStatus == 2) {
        checkCondition(s, c.key, c.asc);
        // Set after checkCondition so that the row's own status stands, as 0x92 must.
        s.srbStatus = c.srbStatus;
      } else {
        s.srbStatus = c.srbStatus;
        s.scsiStatus = c.scsiStatus;
      }
    };
    EXPECT_EQ(readinessTest(unit), c.result) << std::hex << int(c.srbStatus) << " " << int(c.scsiStatus);
    EXPECT_EQ(unit.u16(unit::kResult), c.result);
    EXPECT_EQ(unit.u8(unit::kSenseKey), c.unitKey);
    EXPECT_EQ(unit.u8(unit::kAsc), c.unitAsc);
    // The result is also kept in the request area inside the unit's record, and both copies must
    // match.
    EXPECT_EQ(unit.u16(std::uint32_t(unit::kRequest) + unit::rqResult), c.result);
  }
  EXPECT_EQ(port.releases(), 0u);  // nothing froze the queue

  // Starts from another media state, so that the kMediaAttention checked below can only come from
  // the unit attention.
  unit.set8(unit::kMediaState, kMediaChecked);
  port.script = [](nt::ScsiRequestBlock& s) { checkCondition(s, 6, 0x28); };
  EXPECT_EQ(readinessTest(unit, 3), kCheckCondition);
  // The 13 rows above sent one command each, since none had sense key 6; this call adds its three
  // tries.
  EXPECT_EQ(port.executes().size(), 13u + 3u);  // unit attention is tried three times
  EXPECT_EQ(unit.u8(unit::kMediaState), kMediaAttention);
}

// An error that freezes the queue must be followed by a single release to the same target and LUN,
// while the caller still gets the result of the original command.
TEST_F(CommandLayer, FrozenQueueGetsExactlyOneReleaseQueueSrb) {
  port.script = [](nt::ScsiRequestBlock& s) { checkCondition(s, 3, 0x11, nt::SRB_STATUS_QUEUE_FROZEN); };
  EXPECT_EQ(sendStandard(unit, 0x00, {}), kCheckCondition);
  ASSERT_EQ(port.releases(), 1u);
  // The release comes last in the log because it can be sent only after the failed command has
  // come back.
  const SeenSrb& release = port.seen.back();
  EXPECT_EQ(release.srb.targetId, 3);
  EXPECT_EQ(release.srb.lun, 0);
  EXPECT_EQ(release.code, nt::IOCTL_SCSI_EXECUTE_NONE);
  EXPECT_EQ(nt::poolOutstanding(), 0u);  // its completion freed it
}

// MODE SELECT sends its list to the drive, so the flag and the control code must both say out, and
// the unit takes the new size and state once the command has succeeded.
TEST_F(CommandLayer, ModeSelectListGoesToTheDrive) {
  ASSERT_EQ(setBlockSize(unit, 0, 2352, unit::kRawMode), kDone);
  const auto sent = port.executes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].srb.srbFlags, nt::SRB_FLAGS_DATA_OUT);
  EXPECT_EQ(sent[0].code, nt::IOCTL_SCSI_EXECUTE_OUT);
  // Byte 3 is the length of the block descriptor, 8, and the last two bytes are 2352 = 0x0930.
  EXPECT_EQ(sent[0].dataOut, Bytes({0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30}));
  EXPECT_EQ(unit.u16(unit::kBlockSize), 2352);
  EXPECT_EQ(unit.state(), unit::kRawMode);
}

// Type 'R' makes fullTocSessions ask for the length first. The drive answers 0xFFFF, which plus 2
// would be a 65537-byte request; the cap turns it into 2352.
TEST_F(CommandLayer, TocLengthFromTheDriveStaysInsideTheWorkBuffer) {
  unit.set8(unit::kDriveType, 'R');
  unit.set16(unit::kFamilyFlags, unit::kFamilySessions);
  port.script = [](nt::ScsiRequestBlock& s) {
    s.srbStatus = nt::SRB_STATUS_SUCCESS;
    auto* d = static_cast<std::uint8_t*>(s.dataBuffer);
    if (s.cdb[0] == 0x43 && d) {
      std::memset(d, 0xFF, s.dataTransferLength);  // a length of 0xFFFF and garbage
      // Names session 1 as both first and last, in case the script's 0xFF fill would otherwise
      // stand in the header.
      if (s.dataTransferLength >= 4) d[2] = d[3] = 1;
    }
  };
  std::uint8_t req[32] = {};
  // Asks for session 1, and the 4 in req[28] selects the session path; without it the plain
  // 12-byte reads would run and the cap would not be tested.
  req[18] = 1;
  req[28] = 4;
  // The result is ignored because the answer is garbage; only the lengths sent matter here.
  callOperation(unit, kOpDiscInfo, {req, 0});
  std::uint32_t largest = 0;
  for (const SeenSrb& s : port.executes()) largest = std::max(largest, s.srb.dataTransferLength);
  // Equality, not just an upper bound, shows that the large request was really sent and then
  // capped.
  EXPECT_EQ(largest, kWorkBufferSize);
  EXPECT_EQ(nt::poolOutstanding(), 0u);
}

TEST_F(CommandLayer, FamilyOperationCallAndPoolFailure) {
  // 13 is the first number past the last slot, kOpRawRead.
  EXPECT_EQ(callOperation(unit, 13), kBadParameter);
  EXPECT_EQ(callOperation(unit, kOpRawRead), kBadParameter);  // an empty slot
  CdromUnit bare(port.device, 1, 0, 2);
  EXPECT_EQ(callOperation(bare, kOpEject), kBadParameter);  // no table
  EXPECT_EQ(callOperation(unit, kOpEject), kDone);
  const nt::ScsiRequestBlock eject = port.executes().back().srb;
  EXPECT_EQ(Bytes(eject.cdb, eject.cdb + 6), Bytes({0x1B, 0, 0, 0, 2, 0}));

  // With every allocation failing, opTrackInfo gets no WorkBuffer and gives up before sending.
  nt::setPoolFailure([](std::size_t) { return true; });
  std::uint8_t req[32] = {};
  EXPECT_EQ(callOperation(unit, kOpTrackInfo, {req, 0}), kBadParameter);
  // This option makes the request itself come from the pool, so even a command without data fails.
  // Once the pool works again the same call succeeds with the option still on.
  setDriverOptions(kOptionPoolRequests);
  EXPECT_EQ(sendStandard(unit, 0x00, {}), kBadParameter);
  nt::setPoolFailure(nullptr);
  EXPECT_EQ(sendStandard(unit, 0x00, {}), kDone);
  // Driver options outlive the fixture, so they are reset for the tests that follow.
  setDriverOptions(0);
  EXPECT_EQ(nt::poolOutstanding(), 0u);
}

// Fills all 24 slots, checks that one more is refused without disturbing them, then empties the
// map.
TEST(CdromkernBufferMap, TwentyFifthMappingFailsAndTheOthersStay) {
  std::vector<Bytes> buffers;
  std::vector<std::unique_ptr<platform::MappedRange>> ranges;
  for (int i = 0; i < 25; ++i) {
    // Growing the outer vector moves the inner ones but not their heap storage, so the addresses
    // registered below stay valid. Filling each with its index lets the mappings be told apart.
    buffers.emplace_back(100, static_cast<std::uint8_t>(i));
    ranges.push_back(std::make_unique<platform::MappedRange>(buffers.back().data(), 100));
  }
  std::vector<std::uint8_t*> mapped;
  for (int i = 0; i < 24; ++i) {
    std::uint8_t* p = nullptr;
    ASSERT_EQ(mapCallerBuffer(ranges[i]->base(), 100, p), kDone);
    mapped.push_back(p);
  }
  std::uint8_t* p = nullptr;
  EXPECT_EQ(mapCallerBuffer(ranges[24]->base(), 100, p), kBadParameter);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(bufferMap().inUse(), 24u);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(mapped[i], buffers[i].data());
    EXPECT_EQ(mapped[i][99], i);
  }
  // The map is shared by the whole process, so slots left taken here would be missing in later
  // tests.
  for (std::uint8_t* m : mapped) EXPECT_TRUE(bufferMap().release(m));
  EXPECT_EQ(bufferMap().inUse(), 0u);

  // An address that is no registered range of the length asked for cannot be locked.
  EXPECT_EQ(mapCallerBuffer(ranges[0]->base(), 101, p), kBadParameter);
  EXPECT_EQ(mapCallerBuffer(0x12345678, 4, p), kBadParameter);
  EXPECT_EQ(bufferMap().inUse(), 0u);
  // The slot was given back above, so a second release of the same address finds nothing.
  EXPECT_FALSE(bufferMap().release(buffers[0].data()));
}

}  // namespace
}  // namespace cdromkern
