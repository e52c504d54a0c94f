/*
 * Keeps a table of CD-ROM drives and passes requests to the driver device that serves each one.
 * cdromio_Init opens the devices, asks them for unit 0, 1, 2 and so on, and fills the drive slots
 * and the address map. cdromio_CommandExec uses both to route a request, so Init must have run
 * first. One mutex guards this shared state.
 */
#include "plugins/cdromio/cdromio.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"

using namespace kio;

namespace {

constexpr int kMaxDevices = cdr::kAdapters;
constexpr int kMaxDrives = 26;
constexpr std::uint8_t kNone = 0xFF;

struct DriveSlot {
  std::uint8_t unit = kNone;
  int handle = ntdoor::kInvalidHandle;
};

std::mutex m;
// Indexed by adapter, then target; the value is a drive number, or kNone where no drive answers.
std::uint8_t addressMap[cdr::kAdapters][cdr::kTargets];
int devices[kMaxDevices];
int deviceCount = 0;
DriveSlot drives[kMaxDrives];
int lastDevice = ntdoor::kInvalidHandle;

// The caller must hold the mutex. Init also runs this first, so a second Init starts from empty
// tables instead of leaking handles.
void closeAll() {
  for (int i = 0; i < deviceCount; ++i) ntdoor::closeDevice(devices[i]);
  deviceCount = 0;
  for (DriveSlot& d : drives) d = DriveSlot{};
  std::memset(addressMap, kNone, sizeof addressMap);
}

// Asks `handle` for the unit record of `unit`; the record's address bytes on success.
bool unitInfo(int handle, std::uint8_t unit, std::uint8_t& target, std::uint8_t& lun, std::uint8_t& adapter) {
  std::uint8_t record[cdr::kUnitRecordSize] = {};
  // The request has 32-bit address fields, so the record is passed by its mapped address, and the
  // mapping must last until the control call returns.
  ntdoor::MappedRange map(record, sizeof record);
  std::uint8_t req[cdr::kUnitInfoSize];
  put32(req, unit);
  put32(req + 4, map.base());
  put32(req + 8, cdr::kUnitRecordSize);
  std::uint32_t n = 0;
  if (!ntdoor::deviceIoControl(handle, kIoctlCdromkernGetUnitInfo, req, sizeof req, req, sizeof req, &n)) return false;
  // A short reply or a nonzero status in the first u32 means the record was not filled in.
  if (n != sizeof req || get32(req) != 0) return false;
  target = record[cdr::kUnitTarget];
  lun = record[cdr::kUnitLun];
  adapter = record[cdr::kUnitAdapter];
  return true;
}

}  // namespace

extern "C" {

int cdromio_Init() {
  std::scoped_lock l(m);
  closeAll();
  while (deviceCount < kMaxDevices) {
    int h = ntdoor::openDevice("\\\\.\\CDROMKERN" + std::to_string(deviceCount));
    if (h == ntdoor::kInvalidHandle) break;
    devices[deviceCount++] = h;
  }
  if (deviceCount == 0) return 1;
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    bool served = false;
    for (int dev = 0; dev < deviceCount && !served; ++dev) {
      std::uint8_t target = 32, lun = 32, adapter = 15;
      // Device n serves adapter n, so an answer naming another adapter is passed over and the next
      // device is asked.
      if (!unitInfo(devices[dev], std::uint8_t(drive), target, lun, adapter) || adapter != dev) continue;
      served = true;
      drives[drive] = {std::uint8_t(drive), devices[dev]};
      // A record naming an address outside the map is refused: the drive stays unaddressable.
      if (target < cdr::kTargets && lun != 32 && adapter < cdr::kAdapters)
        addressMap[adapter][target] = std::uint8_t(drive);
    }
    // Numbers have no gaps: the first unit that no device claims ends the search.
    if (!served) break;
  }
  return 0;
}

int cdromio_CommandExec(std::uint32_t code, std::uint8_t* request, std::uint32_t size, int flag) {
  std::scoped_lock l(m);
  if (!request || size < 4) return 0;
  if (!flag) {
    std::uint8_t target = request[0], adapter = request[2];
    if (adapter >= cdr::kAdapters || target >= cdr::kTargets) return 0;
    std::uint8_t drive = addressMap[adapter][target];
    if (drive == kNone) return 0;
    // The drive number overwrites the address bytes in the caller's buffer, so 5 on adapter 1 may
    // become 1. A caller reusing the buffer must write the address again.
    put32(request, drive);
  }
  std::uint32_t drive = get32(request);
  if (drive >= kMaxDrives || drives[drive].handle == ntdoor::kInvalidHandle) return 0;
  put32(request, drives[drive].unit);
  lastDevice = drives[drive].handle;
  std::uint32_t n = 0;
  ntdoor::deviceIoControl(lastDevice, cdromkernNtCode(code), request, size, request, size, &n);
  return n == size ? 1 : 0;
}

int cdromio_CdromInfo() {
  int count = 0;
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    {
      // The lock ends with this block because cdromio_CommandExec takes the same non-recursive
      // mutex.
      std::scoped_lock l(m);
      if (drives[drive].handle == ntdoor::kInvalidHandle) continue;
    }
    std::uint8_t record[cdr::kUnitRecordSize] = {};
    ntdoor::MappedRange map(record, sizeof record);
    std::uint8_t req[cdr::kUnitInfoSize];
    put32(req, std::uint32_t(drive));
    put32(req + 4, map.base());
    put32(req + 8, cdr::kUnitRecordSize);
    if (cdromio_CommandExec(kCdromkernGetUnitInfo, req, sizeof req, 1)) ++count;
  }
  return count;
}

void cdromio_Exit() {
  std::scoped_lock l(m);
  closeAll();
}

}  // extern "C"
