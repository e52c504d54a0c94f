#pragma once
// Control codes and fixed-size records shared by the recorder stack's user-mode libraries (trackio,
// cdromio, portlink) and the kernel drivers that serve them (the track writer, the CD-ROM driver,
// the SCSI port's pass-through). Every record is little-endian and packed; fields are read and
// written through platform/core's little-endian helpers, never through host-endian structs.
// Address fields hold 32-bit addresses from the record address space (platform/ntkernel/ntdoor.h).
#include <cstdint>
#include <cstring>

#include "platform/core/byte_order.h"

namespace kio {

using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

// The track writer ("CDRKERN%d", device n serving SCSI port n).
inline constexpr std::uint32_t kIoctlCdrkernGetVersion = 0xFA782800;
inline constexpr std::uint32_t kIoctlCdrkernCheckIndex = 0xFA782804;
inline constexpr std::uint32_t kIoctlCdrkernStartWrite = 0xFA782808;
inline constexpr std::uint32_t kIoctlCdrkernStopWrite = 0xFA78280C;
inline constexpr std::uint32_t kIoctlCdrkernContinueWrite = 0xFA782810;
inline constexpr std::uint32_t kIoctlCdrkernGetBufferStatus = 0xFA782814;
inline constexpr std::uint32_t kIoctlCdrkernSetBufferStatus = 0xFA782818;
inline constexpr std::uint32_t kIoctlCdrkernAcquireBufferLock = 0xFA782838;
inline constexpr std::uint32_t kIoctlCdrkernReleaseBufferLock = 0xFA78283C;

// The CD-ROM driver ("CDROMKERN%d"): codes in the old numbering and their NT form.
inline constexpr std::uint32_t kCdromkernReadRaw2 = 0xCD82;
inline constexpr std::uint32_t kCdromkernGetUnitInfo = 0xCD8D;
inline constexpr std::uint32_t kCdromkernSetPassList = 0xCD8F;
inline constexpr std::uint32_t kIoctlCdromkernGetUnitInfo = 0xFA783234;
inline constexpr std::uint32_t kIoctlCdromkernReadRaw2 = 0xFA783208;
inline constexpr std::uint32_t kIoctlCdromkernSetPassList = 0xFA78323C;
// The NT code for an old-style code, or the code unchanged outside the driver's two ranges.
inline constexpr std::uint32_t cdromkernNtCode(std::uint32_t code) {
  return ((code >= 0xCD00 && code <= 0xCD18) || (code >= 0xCD80 && code <= 0xCD8F)) ? code * 4u - 0x58B0400u : code;
}
static_assert(cdromkernNtCode(kCdromkernReadRaw2) == kIoctlCdromkernReadRaw2);
static_assert(cdromkernNtCode(kCdromkernSetPassList) == kIoctlCdromkernSetPassList);
static_assert(cdromkernNtCode(kCdromkernGetUnitInfo) == kIoctlCdromkernGetUnitInfo);

// The SCSI port's pass-through ("portkern%d").
inline constexpr std::uint32_t kIoctlPortkernSendRequest = 0xFA782000;
inline constexpr std::uint32_t kIoctlPortkernPassThrough = 0xFA78E004;
inline constexpr std::uint32_t kIoctlPortkernPassThroughDirect = 0xFA78E014;

// Track-writer parameter block.
namespace twp {
inline constexpr std::uint32_t kSize = 1072;
inline constexpr std::uint16_t kMark = 0x7852;
enum Offset : std::uint32_t {
  kStrucLen = 0,
  kAddressPos = 2,
  kLengthPos = 4,
  kCmdLen = 6,
  kCmd = 8,
  kFirstCmdLen = 20,
  kFirstCmd = 22,
  kCloseCmdLen = 34,
  kCloseCmd = 36,
  kTrailerSize = 48,
  kBitFlags = 52,
  kSizeReadBuf = 54,
  kReadStaging = 56,
  kSizeWriteBuf = 60,
  kWriteStaging = 64,
  kRequestArea = 68,
  kTrackStart = 72,
  kTrackSize = 76,
  kBlockSize = 80,
  kBufferLevel = 82,
  kSwapMode = 84,
  kHostAdapter = 85,
  kTargetId = 86,
  kLun = 87,
  kSpeed = 88,
  kHwCache = 90,
  kNumFiles = 92,
  kFileListXfer = 94,
  kFileList = 96,
  kErrorCount = 100,
  kErrorList = 104,
  kTrackOffset = 164,
  kListBusy = 168,
  kAbort = 170,
  kRingStart = 172,
  kRingEnd = 176,
  kRingSize = 180,
  kProducer = 184,
  kWrap = 188,
  kConsumer = 192,
  kProducing = 204,
  kSleepTime = 206,
  kWantWriteStaging = 208,
  kWantReadStaging = 210,
  kNSizeReadBuf = 212,
  kTransport = 216,
  kBlocksWritten = 232,
  kWindowsNt = 256,
  kPayloadSize = 258,
  kSubHeader = 260,
  kFormProducer = 264,
  kFormWriter = 268,
  kMarkAt = 274,
  kPauseTime = 284,
  kReadTime = 288,
  kExtBitFlags = 296,
  kFinalCmdLen = 298,
  kFinalCmd = 300,
  kFormList = 316,
  kFormListEnd = 816,
  kDefaultFile = 816,
};
inline constexpr int kErrorSlots = 10;
inline constexpr int kErrorEntrySize = 6;
inline constexpr int kMaxErrorCount = 9;
inline constexpr int kFormRecordSize = 5;
// BitFlags.
inline constexpr std::uint16_t kByteCount = 0x0001, kReadUnit32 = 0x0002, kSimulate = 0x0004, kXa = 0x0008,
                               kKiB = 0x0010, kClosing = 0x0020, kFirst = 0x0040, kHeaderMode = 0x0080,
                               kHeaderRound = 0x0100, kXaFromDisc = 0x0200, kNoBufferLock = 0x0800, kTurAs80 = 0x1000,
                               kInquiryCheck = 0x2000;
// extBitFlags.
inline constexpr std::uint16_t kExtFinal = 0x0001, kExtEcc = 0x0002, kExtEdc = 0x0004, kExtPageAllocate = 0x0008;

// The region table (5-byte entries from kFormList: the form byte, then the u32 byte count where
// that form starts) grows while the writer reads it. Its bytes are single-byte atomics. An entry's
// form byte with bit 0 set is still counting: the writer leaves its count alone. trackio writes an
// entry's count before the form byte that hands the entry over (release); the writer reads the
// form byte (acquire) before the count.
inline std::uint8_t loadFormByte(const std::uint8_t* block, std::uint32_t at) {
  return __atomic_load_n(block + at, __ATOMIC_ACQUIRE);
}
inline void storeFormByte(std::uint8_t* block, std::uint32_t at, std::uint8_t v) {
  __atomic_store_n(block + at, v, __ATOMIC_RELEASE);
}
inline std::uint32_t loadFormCount(const std::uint8_t* block, std::uint32_t entry) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(__atomic_load_n(block + entry + 1 + i, __ATOMIC_RELAXED)) << (8 * i);
  return v;
}
inline void storeFormCount(std::uint8_t* block, std::uint32_t entry, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) __atomic_store_n(block + entry + 1 + i, std::uint8_t(v >> (8 * i)), __ATOMIC_RELAXED);
}
}  // namespace twp

// One record of the file list.
namespace tfe {
enum Offset : std::uint32_t {
  kRecordLen = 0,
  kStartOffset = 2,
  kEndOffset = 6,
  kPadToSize = 10,
  kFlags = 14,
  kBlockSize = 18,
  kFile = 20,
  kChannel = 21,
  kSubMode = 22,
  kCoding = 23,
  kName = 24,
};
inline constexpr std::uint32_t kMaxRecord = 280;
inline constexpr std::uint32_t kScsiSource = 0x0001, kRawSource = 0x0002, kXaEntry = 0x0004, kInsertSubHeader = 0x0008,
                               kNoEor = 0x0010, kXaFromRaw = 0x0400;
}  // namespace tfe

// Ring status exchanged with the writer (32 bytes).
namespace tbs {
inline constexpr std::uint32_t kSize = 32;
enum Offset : std::uint32_t {
  kStart = 0,
  kEnd = 4,
  kSize_ = 8,
  kProducer = 12,
  kWrap = 16,
  kConsumer = 20,
  kZero = 24,
  kTargetId = 28,
  kLun = 29,
  kHostAdapter = 30,
};
}  // namespace tbs

// portlink's request record (64-byte header, then the sense area, then inline data).
namespace plr {
inline constexpr std::uint32_t kHeader = 64;
inline constexpr std::uint32_t kInlineLimit = 512;  // data of 1 to 511 bytes travels inside the record
inline constexpr std::uint8_t kKindCommand = 0xC0, kKindPassThrough = 0xFA, kKindPassThroughDirect = 0xFB;
inline constexpr std::uint32_t kDirIn = 0x40, kDirOut = 0x80, kDirNone = 0xC0;
enum Offset : std::uint32_t {
  kRecordSize = 0,
  kKind = 2,
  kRequestStatus = 3,
  kTargetStatus = 4,
  kPath = 5,
  kTargetId = 6,
  kLun = 7,
  kCmdLen = 10,
  kSenseLen = 11,
  kDirection = 12,
  kDataLength = 16,
  kTimeout = 20,
  kDataAddress = 24,
  kSenseAddress = 28,
  kCdb = 48,
  kSense = 64,
};
}  // namespace plr

// The platform's pass-through header (44 bytes).
namespace spt {
inline constexpr std::uint32_t kSize = 44;
enum Offset : std::uint32_t {
  kLength = 0,
  kScsiStatus = 2,
  kPath = 3,
  kTargetId = 4,
  kLun = 5,
  kCdbLength = 6,
  kSenseLength = 7,
  kDataIn = 8,
  kDataLength = 12,
  kTimeout = 16,
  kData = 20,
  kSenseOffset = 24,
  kCdb = 28,
};
}  // namespace spt

// CD-ROM driver requests.
namespace cdr {
inline constexpr std::uint32_t kUnitInfoSize = 12;  // {u32 unit/status, u32 buffer, u32 360}
inline constexpr std::uint32_t kUnitRecordSize = 360;
inline constexpr std::uint32_t kUnitTarget = 64, kUnitLun = 65, kUnitAdapter = 109;
inline constexpr std::uint32_t kReadRawSize =
    24;  // {u32 unit, u32 0, u32 first, u32 buffer, u16 count, u16 size, u16 raw, 2}
inline constexpr std::uint32_t kReadFirst = 8, kReadBuffer = 12, kReadCount = 16, kReadSectorSize = 18;
inline constexpr std::uint32_t kPassListSize = 20;  // {t, l, a, 0, u16 flag, u16 count, 12 opcodes}
inline constexpr std::uint32_t kPassFlag = 4, kPassCount = 6, kPassOpcodes = 8, kMaxPassOpcodes = 12;
inline constexpr int kAdapters = 7, kTargets = 8;
}  // namespace cdr

}  // namespace kio
