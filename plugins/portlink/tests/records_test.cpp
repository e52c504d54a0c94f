// Byte tables of the records shared with the kernel-side devices.
#include <gtest/gtest.h>

#include "platform/ntkernel/kernel_io.h"

namespace {

using namespace kio;

// One row of a layout table: the constant under test, the literal byte offset it must equal, and a
// name that identifies the row in a failure message.
struct Field {
  const char* name;
  std::uint32_t offset;
  std::uint32_t expected;
};

// The expected offsets are written as plain numbers instead of being derived from the constants,
// so moving a field in the shared header fails here. A deliberate layout change has to be made in
// both places and in whatever else reads the block.
TEST(KernelRecords, TrackWriterBlockOffsets) {
  const Field fields[] = {
      {"VxDStrucLen", twp::kStrucLen, 0},
      {"address position", twp::kAddressPos, 2},
      {"length position", twp::kLengthPos, 4},
      {"command length", twp::kCmdLen, 6},
      {"write command", twp::kCmd, 8},
      {"first-command length", twp::kFirstCmdLen, 20},
      {"first command", twp::kFirstCmd, 22},
      {"closing-command length", twp::kCloseCmdLen, 34},
      {"closing command", twp::kCloseCmd, 36},
      {"trailer size", twp::kTrailerSize, 48},
      {"BitFlags", twp::kBitFlags, 52},
      {"SizeReadBuf", twp::kSizeReadBuf, 54},
      {"read staging", twp::kReadStaging, 56},
      {"SizeWriteBuf", twp::kSizeWriteBuf, 60},
      {"write staging", twp::kWriteStaging, 64},
      {"request area", twp::kRequestArea, 68},
      {"TrackStart", twp::kTrackStart, 72},
      {"TrackSize", twp::kTrackSize, 76},
      {"BlockSize", twp::kBlockSize, 80},
      {"buffer level", twp::kBufferLevel, 82},
      {"swap mode", twp::kSwapMode, 84},
      {"host adapter", twp::kHostAdapter, 85},
      {"target id", twp::kTargetId, 86},
      {"LUN", twp::kLun, 87},
      {"speed code", twp::kSpeed, 88},
      {"HwCache", twp::kHwCache, 90},
      {"NumFiles", twp::kNumFiles, 92},
      {"FileListXfer", twp::kFileListXfer, 94},
      {"file list", twp::kFileList, 96},
      {"error count", twp::kErrorCount, 100},
      {"error list", twp::kErrorList, 104},
      {"nTrackOffset", twp::kTrackOffset, 164},
      {"list busy", twp::kListBusy, 168},
      {"abort counter", twp::kAbort, 170},
      {"ring start", twp::kRingStart, 172},
      {"ring end", twp::kRingEnd, 176},
      {"ring size", twp::kRingSize, 180},
      {"producer", twp::kProducer, 184},
      {"wrap flag", twp::kWrap, 188},
      {"consumer", twp::kConsumer, 192},
      {"producing", twp::kProducing, 204},
      {"sleep time", twp::kSleepTime, 206},
      {"write staging wanted", twp::kWantWriteStaging, 208},
      {"read staging wanted", twp::kWantReadStaging, 210},
      {"nSizeReadBuf", twp::kNSizeReadBuf, 212},
      {"transport", twp::kTransport, 216},
      {"blocks written", twp::kBlocksWritten, 232},
      {"Windows NT", twp::kWindowsNt, 256},
      {"payload size", twp::kPayloadSize, 258},
      {"current sub-header", twp::kSubHeader, 260},
      {"form list producer", twp::kFormProducer, 264},
      {"form list writer", twp::kFormWriter, 268},
      {"mark", twp::kMarkAt, 274},
      {"pause time", twp::kPauseTime, 284},
      {"read time", twp::kReadTime, 288},
      {"extBitFlags", twp::kExtBitFlags, 296},
      {"final-command length", twp::kFinalCmdLen, 298},
      {"final command", twp::kFinalCmd, 300},
      {"form-change list", twp::kFormList, 316},
      {"default data file", twp::kDefaultFile, 816},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every field that moved.
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
  // The block's total size is also what a caller stores in its length field: the stream fixture
  // puts 1072 at offset 0.
  EXPECT_EQ(twp::kSize, 1072u);
  EXPECT_EQ(twp::kMark, 0x7852);
  // The error list must end exactly where the track offset begins. It runs from 104 to 164, which
  // is 60 bytes, or ten entries of 6 bytes. More slots or larger entries would overwrite the track
  // offset.
  EXPECT_EQ(twp::kErrorList + twp::kErrorSlots * twp::kErrorEntrySize, unsigned(twp::kTrackOffset));
  // A hundred form-change records from offset 316 must end at the declared end of the list, so
  // record size, count and end have to change together.
  EXPECT_EQ(twp::kFormList + 100 * twp::kFormRecordSize, unsigned(twp::kFormListEnd));
  // The default file name is the last field: 816 + 256 = 1072, the size of the block.
  EXPECT_EQ(twp::kDefaultFile + 256, twp::kSize);
}

// One table covers several independent records, so offsets start again with each namespace. The
// rows from cdr even mix different requests: offset 8 is both the first block of a read and the
// start of the pass opcodes.
TEST(KernelRecords, FileEntryRingStatusPortAndCdromRequests) {
  const Field fields[] = {
      {"RecordLen", tfe::kRecordLen, 0},
      {"StartOffset", tfe::kStartOffset, 2},
      {"EndOffset", tfe::kEndOffset, 6},
      {"PadToSize", tfe::kPadToSize, 10},
      {"dwFlags", tfe::kFlags, 14},
      {"wBlockSize", tfe::kBlockSize, 18},
      {"bFile", tfe::kFile, 20},
      {"bChannel", tfe::kChannel, 21},
      {"bSubMode", tfe::kSubMode, 22},
      {"bCoding", tfe::kCoding, 23},
      {"file name", tfe::kName, 24},
      {"ring start", tbs::kStart, 0},
      {"ring end", tbs::kEnd, 4},
      {"ring size", tbs::kSize_, 8},
      {"producer", tbs::kProducer, 12},
      {"wrap", tbs::kWrap, 16},
      {"consumer", tbs::kConsumer, 20},
      {"zero", tbs::kZero, 24},
      {"target id", tbs::kTargetId, 28},
      {"LUN", tbs::kLun, 29},
      {"host adapter", tbs::kHostAdapter, 30},
      {"record size", plr::kRecordSize, 0},
      {"kind", plr::kKind, 2},
      {"request status", plr::kRequestStatus, 3},
      {"target status", plr::kTargetStatus, 4},
      {"path", plr::kPath, 5},
      {"target", plr::kTargetId, 6},
      {"lun", plr::kLun, 7},
      {"command length", plr::kCmdLen, 10},
      {"sense length", plr::kSenseLen, 11},
      {"direction", plr::kDirection, 12},
      {"data length", plr::kDataLength, 16},
      {"time-out", plr::kTimeout, 20},
      {"data address", plr::kDataAddress, 24},
      {"sense address", plr::kSenseAddress, 28},
      {"command", plr::kCdb, 48},
      {"sense area", plr::kSense, 64},
      {"spt length", spt::kLength, 0},
      {"spt status", spt::kScsiStatus, 2},
      {"spt path", spt::kPath, 3},
      {"spt target", spt::kTargetId, 4},
      {"spt lun", spt::kLun, 5},
      {"spt cdb length", spt::kCdbLength, 6},
      {"spt sense length", spt::kSenseLength, 7},
      {"spt direction", spt::kDataIn, 8},
      {"spt data length", spt::kDataLength, 12},
      {"spt time-out", spt::kTimeout, 16},
      {"spt data", spt::kData, 20},
      {"spt sense offset", spt::kSenseOffset, 24},
      {"spt cdb", spt::kCdb, 28},
      {"unit target", cdr::kUnitTarget, 64},
      {"unit lun", cdr::kUnitLun, 65},
      {"unit adapter", cdr::kUnitAdapter, 109},
      {"read first", cdr::kReadFirst, 8},
      {"read buffer", cdr::kReadBuffer, 12},
      {"read count", cdr::kReadCount, 16},
      {"read sector size", cdr::kReadSectorSize, 18},
      {"pass flag", cdr::kPassFlag, 4},
      {"pass count", cdr::kPassCount, 6},
      {"pass opcodes", cdr::kPassOpcodes, 8},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
  // 24 bytes of fixed fields precede the name, so 280 leaves 256 bytes for the name with its
  // terminator. The list reader refuses longer records, and its buffer must hold at least this
  // much.
  EXPECT_EQ(tfe::kMaxRecord, 280u);
  EXPECT_EQ(tbs::kSize, 32u);
  // The header size equals the offset of the sense area, so sense data starts directly behind the
  // header. The command at 48 has the 16 bytes up to there.
  EXPECT_EQ(plr::kHeader, 64u);
  // The command is the last field here: 28 + 16 = 44.
  EXPECT_EQ(spt::kSize, 44u);
  // This is the size of the request that asks for a unit's record, not of the record itself, whose
  // target, LUN and adapter lie at 64, 65 and 109.
  EXPECT_EQ(cdr::kUnitInfoSize, 12u);
  EXPECT_EQ(cdr::kReadRawSize, 24u);
  // The opcodes form the tail of the pass list, so its size is their offset plus room for the
  // largest number of them.
  EXPECT_EQ(cdr::kPassListSize, cdr::kPassOpcodes + cdr::kMaxPassOpcodes);
}

// A converted code is 0xFA783000 plus four times the low byte: for 0xCD82, 0x82 x 4 = 0x208 gives
// 0xFA783208. The cases sit at the edges of what converts: 0xCD18 and 0xCD8F change, while their
// successors 0xCD19 and 0xCD90 come back as they were, as does 0xCD7F.
TEST(KernelRecords, CdromCodesTurnIntoTheirNtForm) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0xCD82, 0xFA783208}, {0xCD8F, 0xFA78323C}, {0xCD8D, 0xFA783234}, {0xCD00, 0xFA783000},
      {0xCD18, 0xFA783060}, {0xCD19, 0xCD19},     {0xCD7F, 0xCD7F},     {0xCD90, 0xCD90},
  };
  // The code is printed in hexadecimal on failure, to match the table.
  for (auto [code, nt] : cases) EXPECT_EQ(cdromkernNtCode(code), nt) << std::hex << code;
}

}  // namespace
