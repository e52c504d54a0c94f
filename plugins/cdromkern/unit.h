#pragma once
// The unit record: everything cdromkern keeps about one CD-ROM drive, 360 bytes that
// IOCTL_CDROMKERN_GET_UNIT_INFO copies to programs byte for byte. Its address fields hold handles
// of the process handle table; the objects behind them (port device, mutex, tables) are kept
// natively beside the bytes.
//
// Threads: commands to the drive take the unit's command lock for the command and its sense, so
// callers on several threads never share the embedded command request. The record's mutex (the
// one the unit-attention check tests) is a separate object, and so is the record lock.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntkernel.h"

namespace cdromkern {

struct CommandTable;
struct OperationTable;

namespace unit {
inline constexpr std::uint32_t kRecordSize = 360;
enum Offset : std::uint32_t {
  kSize = 0,
  kAudioScratch = 2,
  kBlockSize = 8,
  kDriveType = 10,
  kMediaState = 11,
  kResult = 12,
  kSenseKey = 14,
  kAsc = 15,
  kPlayStart = 16,
  kPlayEnd = 20,
  kPlaying = 24,
  kPaused = 25,
  kAudioBusy = 26,
  kVolume0 = 27,
  kVolume1 = 28,
  kMark = 29,
  kProduct = 32,
  kPassLength = 48,
  kHoldCount = 50,
  kZero52 = 52,
  kMutex = 56,
  kBusyCount = 60,
  kTarget = 64,
  kLun = 65,
  kPortDevice = 66,
  kTocError = 70,
  kLastCheck = 72,
  kAnsi = 78,
  kReadyCount = 79,
  kPassList = 80,
  kAddressByte = 92,
  kStarted = 93,
  kFamilyFlags = 94,
  kCommandTable = 96,
  kOperationTable = 100,
  kState = 104,
  kScratch = 106,
  kOverride = 108,
  kPort = 109,
  kLastDescriptors = 110,
  kLastSession = 112,
  kSelectedSession = 116,
  kSelectedDescriptors = 120,
  kDensity = 122,
  kPeripheral = 123,
  kRawSize = 124,
  kInitialFlags = 126,
  kVendor = 128,
  kProduct8 = 136,
  kMcn = 144,
  kRevision = 160,
  kTimeout = 164,
  kFlagMask = 166,
  kFlagAdd = 168,
  kTocControl1 = 170,
  kTocControl2 = 172,
  kSessionBits = 174,
  kReportMedia = 175,
  kUnitNumber = 176,
  kReportSession = 177,
  kFirstSession = 179,
  kFirstAdr = 180,
  kFirstTrack = 181,
  kRequest = 182,
};
// The embedded command request, from kRequest.
inline constexpr std::uint32_t kRequestSize = 178;
enum RequestOffset : std::uint32_t {
  rqResult = 0,
  rqStatusClass = 2,
  rqKey = 3,
  rqAsc = 4,
  rqFlags = 6,
  rqTimeout = 8,
  rqTarget = 10,
  rqLun = 11,
  rqDataLength = 12,
  rqDataAddress = 16,
  rqCdbLength = 20,
  rqScsiStatus = 21,
  rqSrbStatus = 22,
  rqCdb = 24,
  rqSense = 36,
  rqPortDevice = 50,
  rqSrb = 54,
};
inline constexpr std::uint32_t kSrbImageSize = 64, kSenseSize = 14, kCdbSize = 12;
// Unit state flags.
inline constexpr std::uint16_t kDoorLocked = 0x0001, kAskDrive = 0x0002, kSessionChanged = 0x0004, kRawMode = 0x0008,
                               kRawAudio = 0x0010, kFamilyRawRead = 0x0020, kSessionRelative = 0x0040,
                               kNotCdMedium = 0x0080, kClassModeSelect = 0x0100;
// Family flags this layer looks at.
inline constexpr std::uint16_t kFamilyReadsRaw = 0x0100, kFamilyRawReadOp = 0x0200, kFamilyVolumeRate = 0x0800,
                               kFamilySessions = 0x1000;
}  // namespace unit

// What a drive family remembers between operations. Kept per unit, so two drives of one family
// never answer from each other's table of contents or raw range.
struct FamilyState {
  std::uint8_t density = 0;       // the cooked density a '4' or 'E' initialisation found
  std::vector<std::uint8_t> toc;  // a '9' drive's table of contents as it answered it
  struct Entry {
    std::uint32_t start = 0;
    std::uint8_t control = 0;
  };
  std::array<Entry, 100> entries{};  // a ':' drive's tracks and lead-out
  std::uint8_t tracks = 0;
  struct Range {
    bool valid = false;
    std::uint32_t start = 0, count = 0;
  } raw;                      // the last raw read of an 'S' or 'N' drive
  bool leadOutKnown = false;  // a 'D' drive's lead-out Q record
  std::array<std::uint8_t, 10> leadOut{};
};

// Media states.
inline constexpr std::uint8_t kMediaUnchecked = 0xFF, kMediaChecked = 0, kMediaAttention = 1;

class CdromUnit {
 public:
  // A unit of the drive at (target, LUN) behind `port`, not yet identified.
  CdromUnit(nt::DeviceObject* port, std::uint8_t target, std::uint8_t lun, std::uint8_t unitNumber);
  ~CdromUnit();
  CdromUnit(const CdromUnit&) = delete;
  CdromUnit& operator=(const CdromUnit&) = delete;

  std::uint8_t* record() { return rec_.data(); }
  const std::uint8_t* record() const { return rec_.data(); }
  std::uint8_t u8(std::uint32_t at) const { return rec_[at]; }
  std::uint16_t u16(std::uint32_t at) const { return kio::get16(rec_.data() + at); }
  std::uint32_t u32(std::uint32_t at) const { return kio::get32(rec_.data() + at); }
  void set8(std::uint32_t at, std::uint8_t v) { rec_[at] = v; }
  void set16(std::uint32_t at, std::uint16_t v) { kio::put16(rec_.data() + at, v); }
  void set32(std::uint32_t at, std::uint32_t v) { kio::put32(rec_.data() + at, v); }
  std::uint16_t state() const { return u16(unit::kState); }
  void setState(std::uint16_t v) { set16(unit::kState, v); }
  std::uint16_t familyFlags() const { return u16(unit::kFamilyFlags); }

  nt::DeviceObject* portDevice() const { return port_; }
  // Changes the drive's path (the filter's port pointer); the record's field follows.
  void setPortDevice(nt::DeviceObject* port);
  const CommandTable* commandTable() const { return table_; }
  void setCommandTable(const CommandTable* t);
  const OperationTable* operations() const { return ops_; }
  void setOperations(const OperationTable* t);
  nt::KMutex& mutex() { return mutex_; }
  FamilyState& family() { return family_; }
  std::mutex& commandLock() { return command_; }
  // Held by a private request and by the SRB filter while they look at or change the record, so
  // that requests of several threads and the class driver's traffic see it whole.
  std::recursive_mutex& recordLock() { return record_; }

 private:
  std::array<std::uint8_t, unit::kRecordSize> rec_{};
  nt::DeviceObject* port_ = nullptr;
  const CommandTable* table_ = nullptr;
  const OperationTable* ops_ = nullptr;
  nt::KMutex mutex_;
  std::mutex command_;
  std::recursive_mutex record_;
  FamilyState family_;
  std::uint32_t portHandle_ = 0, mutexHandle_ = 0, tableHandle_ = 0, opsHandle_ = 0;
};

}  // namespace cdromkern
