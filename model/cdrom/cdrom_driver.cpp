// The driver back-ends: request blocks to cdromkern, status translation, drive lists and the NT
// drive map.
#include "model/cdrom/cdrom_driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/scsiport.h"

namespace cdrom {
namespace {

using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

// Talks to the kernel driver through small little-endian request blocks that carry the parameters
// in and the answer back in the same bytes. The methods of an open drive go through Request, which
// writes the unit into the first dword, and then Send, which picks the control code, issues the
// call and translates the status found in that dword. Handles, drive map and drive lists sit in
// function-local statics common to all instances. The first cWinNTcd opens the devices and builds
// the map, OpenDrive uses the map to choose unit and current device, and the last instance closes
// them.
constexpr int kMaxDevices = 7;
// Every buffer handed to ReadUnitRecord must have this many bytes, because that method clears and
// maps the full length.
constexpr std::uint32_t kUnitRecord = 360;

// One entry per letter index: the unit number to put in requests and the device that serves it. An
// invalid handle means that no device claimed the letter, and OpenDrive then leaves the current
// device alone.
struct MapEntry {
  std::uint8_t unit = 0;
  int device = ntdoor::kInvalidHandle;
};

// The devices every instance uses; the last instance closes them.
struct Shared {
  int refs = 0;
  // The handle Send uses when it is given -1. It is one value for the whole process, set by the
  // latest OpenDrive of whichever instance.
  int current = ntdoor::kInvalidHandle;
  std::array<int, kMaxDevices> handles{};
  int deviceCount = 0;
  std::array<MapEntry, kMaxLetters> map{};
};
Shared& shared() {
  static Shared s;
  return s;
}

// Entries past count stay 0, which is also a valid letter index, so a reader needs count to know
// where the list ends.
struct DriveList {
  std::uint16_t count = 0;
  std::array<std::uint8_t, kMaxLetters> letters{};
};
// A count of 0 doubles as "not built yet", so a list that comes out empty is built again at the
// next count call.
struct Lists {
  DriveList driver, other, all;
};
Lists& lists() {
  static Lists l;
  return l;
}

// The system's CD-ROM drives: letter indexes 0 .. n-1 of the class devices.
int systemDriveCount() {
  // The cap keeps the letter indexes inside the kMaxLetters arrays of the lists and of the drive
  // map.
  return static_cast<int>(std::min<std::size_t>(nt::cdromClassDriveNames().size(), kMaxLetters));
}

void fillAll(DriveList& l) {
  l = {};
  const int n = systemDriveCount();
  for (int i = 0; i < n; ++i) l.letters[l.count++] = static_cast<std::uint8_t>(i);
}

// Sorts the system's drives by whether the driver answers for them. IsDriverUnit sends a request
// for each drive, which is why this needs an instance while fillAll does not.
void fillDriverLists(cCdromio& io, bool driver) {
  DriveList& l = driver ? lists().driver : lists().other;
  l = {};
  const int n = systemDriveCount();
  for (int i = 0; i < n; ++i)
    if ((io.IsDriverUnit(i) != 0) == driver) l.letters[l.count++] = static_cast<std::uint8_t>(i);
}

// Copies the whole array and not just the used part, so a non-null destination must hold
// kMaxLetters bytes.
int copyList(const DriveList& l, std::uint8_t* letters) {
  if (letters) std::copy(l.letters.begin(), l.letters.end(), letters);
  return 0;
}

}  // namespace

int TranslateStatus(std::uint32_t status) {
  if (status == 0) return 0;
  const std::uint32_t low = status & 0xFFFF;
  // For this low word the reason sits in bits 16 to 23. Status 0x00050305 has the low word 0x0305,
  // which is 773, and the sub-code 5, so it becomes 0x800C.
  if (low == 773) {
    switch ((status >> 16) & 0xFF) {
      case 3: return 0x8004;
      case 5: return 0x800C;
      case 6: return 0x800F;
      case 7: return 0x8000;
      case 8: return 0x800B;
      default: return 0x8002;  // 0-2, 4, 9 and above
    }
  }
  static constexpr std::uint16_t kTable[41] = {
      0,      0x8002, 0x8002, 0x8002, 0x8007, 0x8007, 0x8003, 0x8000, 0x8000, 0x8003, 0x800F, 0x800B, 0x800A, 0x8007,
      0x8008, 0x800A, 0x8007, 0x800B, 0x800A, 0x8007, 0x8007, 0x8007, 0x800F, 0x8002, 0x8007, 0x800C, 0x800C, 0x800C,
      0x800C, 0x800C, 0x800C, 0x800C, 0x800A, 0x800C, 0x800C, 0x800C, 0x800C, 0x8002, 0x8002, 0x800D, 0x800B};
  // A status such as 0x00010000 has a zero low word without being a success. The lower bound keeps
  // it away from slot 0 of the table, which would report 0.
  if (low >= 1 && low <= 40) return kTable[low];
  return 0x8002;  // 41, which the table lacks, and 42 upward
}

void ForgetDriveLists() { lists() = {}; }

int CountAllCdroms(std::uint16_t* count) {
  if (lists().all.count == 0) fillAll(lists().all);
  if (count) *count = lists().all.count;
  return 0;
}

// Builds the list itself when needed, unlike EnumDriverDrives and EnumOtherCdroms, which copy
// whatever the matching count call left behind.
int EnumAllCdroms(std::uint8_t* letters) {
  if (lists().all.count == 0) fillAll(lists().all);
  return copyList(lists().all, letters);
}

// ---- cCdromio ----

cCdromio::cCdromio() { ResetReadSize(); }
cCdromio::~cCdromio() = default;

int cCdromio::Send(std::uint32_t n, std::uint8_t* block, std::uint32_t size, int handle) {
  if (handle == -1) handle = shared().current;
  // Request 0x87 becomes 0xFA78321C with NT codes and 0xCD87 without. The factor 4 leaves the two
  // low bits, the transfer method of an NT control code, at zero.
  const std::uint32_t code = useNtCodes ? 0xFA783000u + 4 * n : 0xCD00u + n;
  std::uint32_t returned = 0;
  const bool ok = ntdoor::deviceIoControl(handle, code, block, size, block, size, &returned);
  // The first dword held the unit on the way in and is read as the driver's status on the way out.
  const std::uint32_t status = get32(block);
  if (CheckResult(ok ? 1 : 0, status) && returned == size) return 0;
  return TranslateStatus(status);
}

// The unit takes bytes 0 to 3, so a block must have at least 4 bytes and its parameters start at
// offset 4.
int cCdromio::Request(std::uint32_t n, std::uint8_t* block, std::uint32_t size) {
  put32(block, unit);
  return Send(n, block, size);
}

// Clears the record first, so bytes the driver does not write read as zero. It calls Send and not
// Request because the unit asked about need not be the open one, and the explicit handle lets the
// constructor question each device in turn.
int cCdromio::ReadUnitRecord(std::uint32_t unitNumber, std::uint8_t* record, int handle) {
  std::memset(record, 0, kUnitRecord);
  // The block has room for a 32-bit address only, so the record is mapped. The mapping has to live
  // until Send has returned.
  platform::MappedRange map(record, kUnitRecord);
  std::uint8_t b[12] = {};
  put32(b, unitNumber);
  put32(b + 4, map.base());
  put16(b + 8, kUnitRecord);
  return Send(req::kGetUnitInfo, b, sizeof b, handle);
}

int cCdromio::CountDriverDrives(std::uint16_t* count) {
  if (lists().driver.count == 0) fillDriverLists(*this, true);
  if (count) *count = lists().driver.count;
  return 0;
}
// Does not fill the list: CountDriverDrives must have run first, or the copy holds only zeros.
int cCdromio::EnumDriverDrives(std::uint8_t* letters) { return copyList(lists().driver, letters); }
int cCdromio::CountOtherCdroms(std::uint16_t* count) {
  if (lists().other.count == 0) fillDriverLists(*this, false);
  if (count) *count = lists().other.count;
  return 0;
}
int cCdromio::EnumOtherCdroms(std::uint8_t* letters) { return copyList(lists().other, letters); }

// Asks the kernel at each call and does not use the cached lists, so ForgetDriveLists has no
// effect on it.
std::string CdromName(int letterIndex) {
  const std::vector<std::string> names = nt::cdromClassDriveNames();
  return letterIndex >= 0 && static_cast<std::size_t>(letterIndex) < names.size() ? names[letterIndex] : std::string();
}

std::string cCdromio::NameOfLetter(int letterIndex) { return CdromName(letterIndex); }

int cCdromio::QueryScsiAddress(std::uint8_t* adapter, std::uint8_t* target, std::uint8_t* lun) {
  std::uint8_t rec[kUnitRecord];
  if (int r = ReadUnitRecord(unit, rec); r != 0) return r;
  // The same byte the constructor compares with the device number when it builds the drive map.
  if (adapter) *adapter = rec[109];
  if (target) *target = rec[64];
  if (lun) *lun = rec[65];
  return 0;
}

int cCdromio::GetCapabilityWord(std::uint16_t* word) {
  std::uint8_t rec[kUnitRecord];
  if (int r = ReadUnitRecord(unit, rec); r != 0) return r;
  if (word) *word = get16(rec + 94);
  return 0;
}

// Reports the status stored in the unit's record, not that of the request. Both come back as
// translated codes, so a caller cannot tell a failed read of the record from a recorded error.
int cCdromio::GetUnitError() {
  std::uint8_t rec[kUnitRecord];
  if (int r = ReadUnitRecord(unit, rec); r != 0) return r;
  return TranslateStatus(get16(rec + 12));
}

int cCdromio::GetUnitDescriptorCount(int* count) {
  std::uint8_t rec[kUnitRecord];
  if (int r = ReadUnitRecord(unit, rec); r != 0) return r;
  if (count) *count = get16(rec + 110);
  return 0;
}

int cCdromio::GetPresentedSessionStart(int* start) {
  std::uint8_t rec[kUnitRecord];
  if (int r = ReadUnitRecord(unit, rec); r != 0) return r;
  // The word at 120 chooses between two stored starts: zero takes the dword at 112, any other
  // value the one at 116.
  if (start) *start = static_cast<int>(get16(rec + 120) == 0 ? get32(rec + 112) : get32(rec + 116));
  return 0;
}

int cCdromio::GetUnitFlags(int* flags) {
  std::uint8_t rec[kUnitRecord];
  if (int r = ReadUnitRecord(unit, rec); r != 0) return r;
  if (flags) *flags = get16(rec + 104);
  return 0;
}

namespace {
// Answers 0 for "no" and also when the drive is not the driver's or its record cannot be read.
// With the word 0x0300, bits 8 and 9 give 1 and bit 12 gives 0.
int capabilityBit(cCdromio& io, int bit) {
  if (!io.IsDriverDrive()) return 0;
  std::uint16_t word = 0;
  if (io.GetCapabilityWord(&word) != 0) return 0;
  return (word >> bit) & 1;
}
}  // namespace

int cCdromio::CanReadMode2() { return capabilityBit(*this, 8); }
int cCdromio::CanReadAudio() { return capabilityBit(*this, 9); }
int cCdromio::SupportsMultiSession() { return capabilityBit(*this, 12); }

int cCdromio::GetStatus(std::uint16_t* disc, int* audio) {
  int flags = 0;
  // Units with flag bit 1 set get a media check before the generic status. If that check fails,
  // its code is returned and disc and audio are not written; a failed read of the flags merely
  // skips the check.
  if (GetUnitFlags(&flags) == 0 && (flags & 2)) {
    std::uint8_t b[8] = {};
    if (int r = Request(req::kCheckMedia, b, sizeof b); r != 0) return r;
  }
  return extCdrom_cl::GetStatus(disc, audio);
}

int cCdromio::ReadBlocks(std::uint32_t start, std::uint32_t count, void* buffer, int addressMode, int raw) {
  const std::uint32_t size = raw ? 2352 : 2048;
  // The block count travels in a 16-bit field, so a larger one is refused here and not cut short.
  if (!buffer || count > 0xFFFF) return kFailed;
  platform::MappedRange map(buffer, std::size_t(count) * size);
  // A count of zero has nothing to map, so a null base is an error only when there are blocks to
  // transfer.
  if (count && !map.base()) return kFailed;
  std::uint8_t b[24] = {};
  put32(b + 4, static_cast<std::uint32_t>(addressMode));
  put32(b + 8, start);
  put32(b + 12, map.base());
  put16(b + 16, static_cast<std::uint16_t>(count));
  put16(b + 18, static_cast<std::uint16_t>(size));
  put16(b + 20, raw ? 1 : 0);
  return Request(req::kReadEx, b, sizeof b);
}

// Takes the start as a block number (mode 0) or as a packed MSF value (mode 1). The driver wants
// start and end, not a length: start 1000 with length 500 is sent as 1000 and 1500.
int cCdromio::PlayBlocks(std::uint32_t start, std::uint32_t length, int addressMode) {
  if (addressMode == 1)
    start = FramesFromMsf(start);
  else if (addressMode != 0)
    return kFailed;
  std::uint8_t b[24] = {};
  put32(b + 8, start);
  put32(b + 16, start + length);
  return Request(req::kPlayAudio, b, sizeof b);
}

int cCdromio::StopPlay() {
  std::uint8_t b[4] = {};
  return Request(req::kStopAudio, b, sizeof b);
}

int cCdromio::ResumePlay() {
  std::uint8_t b[4] = {};
  return Request(req::kResumeAudio, b, sizeof b);
}

int cCdromio::GetHeadLocation(int mode, int* position) {
  std::uint8_t b[12] = {};
  put32(b + 4, static_cast<std::uint32_t>(mode));
  if (int r = Request(req::kGetHeadLocation, b, sizeof b); r != 0) return r;
  if (position) *position = static_cast<int>(get32(b + 8));
  return 0;
}

int cCdromio::GetAudioChannels(std::uint8_t* a, std::uint8_t* bb, std::uint8_t* c, std::uint8_t* d) {
  std::uint8_t b[12] = {};
  if (int r = Request(req::kGetAudioChannels, b, sizeof b); r != 0) return r;
  if (a) *a = b[4];
  if (bb) *bb = b[5];
  if (c) *c = b[6];
  if (d) *d = b[7];
  return 0;
}

// Uses the same offsets 4 to 7 as GetAudioChannels, so the four values read there can be written
// back unchanged.
int cCdromio::SetAudioChannels(std::uint8_t a, std::uint8_t bb, std::uint8_t c, std::uint8_t d) {
  std::uint8_t b[12] = {};
  b[4] = a, b[5] = bb, b[6] = c, b[7] = d;
  return Request(req::kSetAudioChannels, b, sizeof b);
}

int cCdromio::GetDeviceStatus(int* status) {
  std::uint8_t b[8] = {};
  if (int r = Request(req::kGetDeviceStatus, b, sizeof b); r != 0) return r;
  if (status) *status = static_cast<int>(get32(b + 4));
  return 0;
}

int cCdromio::CheckMediaChange(std::uint8_t* answer) {
  std::uint8_t b[8] = {};
  const int r = Request(req::kCheckMedia, b, sizeof b);
  if (answer) *answer = b[4];
  // Runs for every answer but 1, and before the caller sees r, so a request that failed without
  // writing byte 4 calls the hook too.
  if (b[4] != 1) RefreshVolume();
  return r;
}

int cCdromio::GetDiscToc(std::uint8_t* first, std::uint8_t* last, int* leadOut) {
  std::uint8_t b[32] = {};
  // GetSessionToc sends the same request. Zero in byte 18 and in the dword at 28 asks for the disc
  // as a whole, while a session number and 4 ask for one session.
  b[18] = 0;
  put32(b + 28, 0);
  if (int r = Request(req::kGetDiscInfo, b, sizeof b); r != 0) return r;
  if (first) *first = b[4];
  if (last) *last = b[8];
  // Passed on as the driver gave it; the disc readers convert it with FramesFromMsf.
  if (leadOut) *leadOut = static_cast<int>(get32(b + 12));
  return 0;
}

int cCdromio::GetTrackToc(int track, int* start, std::uint8_t* control) {
  std::uint8_t b[16] = {};
  put32(b + 4, static_cast<std::uint8_t>(track));
  if (int r = Request(req::kGetTrackInfo, b, sizeof b); r != 0) return r;
  if (start) *start = static_cast<int>(get32(b + 8));
  if (control) *control = b[12];
  return 0;
}

namespace {
// Turns two packed decimal digits into a number: 0x25 gives 2 * 10 + 5 = 25.
std::uint8_t fromBcd(std::uint8_t v) { return static_cast<std::uint8_t>((v >> 4) * 10 + (v & 0x0F)); }
}  // namespace

int cCdromio::GetQChannel(std::uint8_t* controlAdr, std::uint8_t* track, std::uint8_t* index, std::uint8_t* relMin,
                          std::uint8_t* relSec, std::uint8_t* relFrame, std::uint8_t* absMin, std::uint8_t* absSec,
                          std::uint8_t* absFrame) {
  std::uint8_t b[28] = {};
  if (int r = Request(req::kGetQChannel, b, sizeof b); r != 0) return r;
  // Only track and index are converted from BCD; the times are passed on as they come. Byte 10,
  // between the relative and the absolute time, is skipped.
  const std::uint8_t v[9] = {b[4], fromBcd(b[5]), fromBcd(b[6]), b[7], b[8], b[9], b[11], b[12], b[13]};
  std::uint8_t* out[9] = {controlAdr, track, index, relMin, relSec, relFrame, absMin, absSec, absFrame};
  for (int i = 0; i < 9; ++i)
    if (out[i]) *out[i] = v[i];
  return 0;
}

int cCdromio::GetAudioPlayStatus(std::uint16_t* playState, int* start, int* end) {
  std::uint8_t b[24] = {};
  if (int r = Request(req::kGetAudioStatus, b, sizeof b); r != 0) return r;
  if (playState) *playState = get16(b + 4);
  if (start) *start = static_cast<int>(get32(b + 8));
  if (end) *end = static_cast<int>(get32(b + 16));
  return 0;
}

// Tests bit 1 of the play word. A failed request also gives 0, so "not playing" and "unknown" look
// the same.
int cCdromio::IsAudioPlaying() {
  std::uint16_t play = 0;
  if (GetAudioPlayStatus(&play, nullptr, nullptr) != 0) return 0;
  return (play >> 1) & 1;
}

int cCdromio::EjectMedia() {
  std::uint8_t b[4] = {};
  return Request(req::kEject, b, sizeof b);
}

int cCdromio::CloseTrayRequest() {
  std::uint8_t b[4] = {};
  return Request(req::kCloseTray, b, sizeof b);
}

int cCdromio::LockMedia(int lock) {
  std::uint8_t b[8] = {};
  put32(b + 4, static_cast<std::uint8_t>(lock));
  return Request(req::kLockDoor, b, sizeof b);
}

// The block stores start, length and flags in that order, which differs from the order of the
// parameters.
int cCdromio::SelectSessionRequest(std::uint32_t length, std::uint32_t flags, std::uint32_t start) {
  std::uint8_t b[32] = {};
  put32(b + 20, start);
  put32(b + 24, length);
  put32(b + 28, flags);
  return Request(req::kSelectSession, b, sizeof b);
}

int cCdromio::GetSessionToc(int session, SessionToc* toc, int* flags) {
  std::uint8_t b[32] = {};
  b[18] = static_cast<std::uint8_t>(session);
  // This dword goes out as the request's selector and comes back as the flags that GetSessionInfo
  // tests.
  put32(b + 28, 4);
  if (int r = Request(req::kGetDiscInfo, b, sizeof b); r != 0) return r;
  if (toc) {
    toc->session = b[19];
    toc->firstSession = b[16];
    toc->lastSession = b[17];
    toc->firstTrack = get32(b + 4);
    toc->lastTrack = get32(b + 8);
    toc->leadOut = get32(b + 12);
    toc->firstDataStart = get32(b + 20);
    toc->extra = get32(b + 24);
  }
  if (flags) *flags = static_cast<int>(get32(b + 28));
  return 0;
}

int cCdromio::HoldUnit(int on) {
  std::uint8_t b[8] = {};
  put16(b + 4, on ? 1 : 0);
  return Request(req::kHoldUnit, b, sizeof b);
}

// ---- cWinNTcd ----

cWinNTcd::cWinNTcd() {
  // Must be set before the first ReadUnitRecord below, since Send picks the control code by it.
  useNtCodes = 1;
  state = 1;
  Shared& s = shared();
  // The probing belongs in this class's constructor: Send calls the virtual CheckResult, which is
  // still pure while cCdromio is being constructed.
  if (s.refs++ == 0) {
    s.handles.fill(ntdoor::kInvalidHandle);
    s.deviceCount = 0;
    for (int j = 0; j < kMaxDevices; ++j) {
      const int h = ntdoor::openDevice("\\\\.\\cdromkern" + std::to_string(j));
      // Devices are expected to be numbered without gaps, so the first one that does not open ends
      // the search.
      if (h == ntdoor::kInvalidHandle) break;
      s.handles[static_cast<std::size_t>(j)] = h;
      ++s.deviceCount;
    }
    s.current = s.handles[0];
    s.map = {};
    if (s.deviceCount) {
      const int n = systemDriveCount();
      for (int letter = 0; letter < n; ++letter) {
        MapEntry& e = s.map[static_cast<std::size_t>(letter)];
        e.unit = static_cast<std::uint8_t>(letter);
        for (int j = 0; j < s.deviceCount; ++j) {
          std::uint8_t rec[kUnitRecord];
          const int h = s.handles[static_cast<std::size_t>(j)];
          // A letter belongs to the device whose number equals the adapter in the unit's record. A
          // failed read counts as 15, which matches no device because j stays below 7.
          const std::uint8_t adapter = ReadUnitRecord(e.unit, rec, h) == 0 ? rec[109] : 15;
          if (adapter == j) {
            e.device = h;
            break;
          }
        }
      }
    }
  }
  deviceCount = static_cast<std::uint8_t>(s.deviceCount);
}

cWinNTcd::~cWinNTcd() {
  Shared& s = shared();
  if (--s.refs == 0) {
    for (int& h : s.handles) {
      if (h != ntdoor::kInvalidHandle) ntdoor::closeDevice(h);
      h = ntdoor::kInvalidHandle;
    }
    s.deviceCount = 0;
    s.current = ntdoor::kInvalidHandle;
    s.map = {};
  }
}

bool cWinNTcd::IsAvailable() { return shared().deviceCount != 0; }

bool cWinNTcd::DriverFoundNoDrive() {
  return shared().deviceCount == 0 && nt::lastLoadStatus("cdromkern") == nt::STATUS_NO_SUCH_DEVICE;
}

// The base class picks the n-th listed drive and leaves its letter index in unit. The map then
// replaces it with the driver's unit number and selects the device.
int cWinNTcd::OpenDrive(int n) {
  const int r = extCdrom_cl::OpenDrive(n);
  // Cleared before the result is checked, so a failed open does not keep the flag of the drive
  // opened before.
  driverDrive = 0;
  if (r != 0) return r;
  Shared& s = shared();
  // Kept apart because unit is overwritten below, while IsDriverUnit needs the letter index.
  const int letter = unit;
  if (letter < kMaxLetters) {
    const MapEntry& e = s.map[static_cast<std::size_t>(letter)];
    if (e.device != ntdoor::kInvalidHandle) s.current = e.device;
    unit = e.unit;
  }
  if (s.current != ntdoor::kInvalidHandle) driverDrive = IsDriverUnit(letter);
  return r;
}

int cWinNTcd::CloseDrive() {
  driverDrive = 0;
  return extCdrom_cl::CloseDrive();
}

// A readable unit record is the whole test and its contents are dropped. The request goes to the
// current device, so OpenDrive selects that first.
int cWinNTcd::IsDriverUnit(int letterIndex) {
  if (letterIndex < 0 || letterIndex >= kMaxLetters) return 0;
  std::uint8_t rec[kUnitRecord];
  return ReadUnitRecord(shared().map[static_cast<std::size_t>(letterIndex)].unit, rec) == 0 ? 1 : 0;
}

}  // namespace cdrom
