/*
 * Passes SCSI requests from callers to the portkern devices through ntdoor. PortInitialize fills
 * the port table on the first attach and closes it on the last detach; the other entry points look
 * a port up there, so they fail until an attach has succeeded. Requests are sent and answered in
 * the caller's own record, with data and sense copied to and from the addresses it names. The
 * sending calls return the byte count the driver reports, or 0 on failure.
 */
#include "plugins/portlink/portlink.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"

using namespace kio;

namespace {

constexpr int kMaxPorts = 8;

struct Port {
  std::uint32_t number;
  int handle;
};

std::mutex critSection;  // every request to the driver, and the port table
Port hStruc[kMaxPorts];
// The number of valid entries at the front of hStruc; zero while nothing is attached, which makes
// each lookup fail.
int maxHost = 0;
// Attaches not yet matched by a detach.
int nProcs = 0;

// Probes portkern0, portkern1 and so on, and stops at the first that does not open, so the table
// has no gaps. Finding none counts as failure.
bool openPortkern(int& count) {
  count = 0;
  while (count < kMaxPorts) {
    int h = ntdoor::openDevice("\\\\.\\portkern" + std::to_string(count));
    if (h == ntdoor::kInvalidHandle) break;
    hStruc[count] = {std::uint32_t(count), h};
    ++count;
  }
  return count > 0;
}

void closePortkern(int count) {
  for (int i = 0; i < count; ++i) ntdoor::closeDevice(hStruc[i].handle);
}

// A negative port turns into a large unsigned number that matches no entry.
int handlePortkern(int port) {
  for (int i = 0; i < maxHost; ++i)
    if (hStruc[i].number == std::uint32_t(port)) return hStruc[i].handle;
  return ntdoor::kInvalidHandle;
}

// An address and its length must both be zero or both be set: a length of 512 with address 0 is
// refused, and so is an address with length 0.
bool addressRuleHolds(const std::uint8_t* rec) {
  bool data = get32(rec + plr::kDataAddress) != 0, dataLen = get32(rec + plr::kDataLength) != 0;
  bool sense = get32(rec + plr::kSenseAddress) != 0, senseLen = rec[plr::kSenseLen] != 0;
  return data == dataLen && sense == senseLen;
}

// Rebuilds the record in place as a pass-through header, followed by room for sense and any inline
// data, sends it, then restores the caller's header with the two status bytes filled in.
std::uint32_t sendPassThrough(int handle, std::uint8_t* rec, std::uint32_t capacity) {
  std::uint8_t kind = rec[plr::kKind];
  std::uint32_t senseLen = rec[plr::kSenseLen];
  std::uint32_t dataLen = get32(rec + plr::kDataLength);
  std::uint32_t dir = get32(rec + plr::kDirection);
  std::uint32_t dataAddr = get32(rec + plr::kDataAddress), senseAddr = get32(rec + plr::kSenseAddress);
  bool inlineData = kind == plr::kKindPassThrough && dataLen > 0 && dataLen < plr::kInlineLimit;
  // With 18 sense bytes and 36 bytes of inline data this is spt::kSize + 54. The capacity must
  // also cover plr::kHeader, because that much is saved and restored.
  std::uint32_t size = spt::kSize + senseLen + (inlineData ? dataLen : 0);
  if (capacity < size || capacity < plr::kHeader) return 0;
  std::uint8_t* caller = dataLen ? ntdoor::resolve(dataAddr, dataLen) : nullptr;
  if (dataLen && !caller) return 0;
  // The pass-through header is about to overwrite these fields, and the caller expects them back.
  std::uint8_t saved[plr::kHeader];
  std::memcpy(saved, rec, plr::kHeader);
  std::uint8_t direction = dir == plr::kDirOut ? 0 : dir == plr::kDirIn ? 1 : 2;
  std::vector<std::uint8_t> hdr(size, 0);
  put16(&hdr[spt::kLength], spt::kSize);
  hdr[spt::kPath] = saved[plr::kPath];
  hdr[spt::kTargetId] = saved[plr::kTargetId];
  hdr[spt::kLun] = saved[plr::kLun];
  hdr[spt::kCdbLength] = saved[plr::kCmdLen];
  hdr[spt::kSenseLength] = std::uint8_t(senseLen);
  hdr[spt::kDataIn] = direction;
  put32(&hdr[spt::kDataLength], dataLen);
  put32(&hdr[spt::kTimeout], get32(saved + plr::kTimeout));
  put32(&hdr[spt::kSenseOffset], spt::kSize);
  std::memcpy(&hdr[spt::kCdb], saved + plr::kCdb, 16);
  if (inlineData) {
    put32(&hdr[spt::kData], spt::kSize + senseLen);
    // Skipped for pure input, where the driver gets zeros in place of the caller's data.
    if (direction != 1) std::memcpy(&hdr[spt::kSize + senseLen], caller, dataLen);
  } else {
    put32(&hdr[spt::kData], dataAddr);
  }
  std::memcpy(rec, hdr.data(), size);
  std::uint32_t returned = 0;
  bool ok = ntdoor::deviceIoControl(
      handle, inlineData || kind == plr::kKindPassThrough ? kIoctlPortkernPassThrough : kIoctlPortkernPassThroughDirect,
      rec, size, rec, size, &returned);
  // Status and sense are taken out of the record before the restore below can overwrite them.
  std::uint8_t status = rec[spt::kScsiStatus];
  if (ok && inlineData && direction != 0) std::memcpy(caller, rec + spt::kSize + senseLen, dataLen);
  std::vector<std::uint8_t> sense(rec + spt::kSize, rec + spt::kSize + senseLen);
  std::memcpy(rec, saved, plr::kHeader);
  // 1 reports a target status of zero, 4 any other.
  rec[plr::kRequestStatus] = status == 0 ? 1 : 4;
  rec[plr::kTargetStatus] = status;
  // Status 2 is CHECK CONDITION, the SCSI answer that comes with sense data. If the sense address
  // does not resolve, the copy is left out and the call still succeeds.
  if (ok && status == 2 && senseLen) {
    if (std::uint8_t* s = ntdoor::resolve(senseAddr, senseLen)) std::memcpy(s, sense.data(), senseLen);
  }
  return ok ? returned : 0;
}

}  // namespace

extern "C" {

// Reason 1 attaches and 0 detaches, as in a Windows library entry point; other values change
// nothing and answer 1. A failed first attach leaves nProcs at 0, so the next one probes the
// devices again.
int PortInitialize(void*, std::uint32_t reason, void*) {
  std::scoped_lock l(critSection);
  if (reason == 1) {
    if (nProcs == 0) {
      int count = 0;
      // No message box here: a library has no user interface; the caller learns it from the answer.
      if (!openPortkern(count)) return 0;
      maxHost = count;
    }
    ++nProcs;
  } else if (reason == 0 && nProcs != 0) {
    if (--nProcs == 0) {
      closePortkern(maxHost);
      maxHost = 0;
    }
  }
  return 1;
}

int PortGetInfo(int) {
  std::scoped_lock l(critSection);
  return maxHost;
}

// Both pass-through kinds are translated by sendPassThrough; the rest go to the driver in the
// record's own format. Just the command kind carries sense room and inline data behind the header,
// other kinds send the header alone.
std::uint32_t PortSendCommand(int port, std::uint8_t* rec, std::uint32_t capacity) {
  std::scoped_lock l(critSection);
  int handle = handlePortkern(port);
  if (handle == ntdoor::kInvalidHandle || !rec || capacity < plr::kHeader) return 0;
  std::uint8_t kind = rec[plr::kKind];
  if (kind == plr::kKindPassThrough || kind == plr::kKindPassThroughDirect) {
    if (!addressRuleHolds(rec)) return 0;
    return sendPassThrough(handle, rec, capacity);
  }
  std::uint32_t size = plr::kHeader;
  std::uint32_t senseLen = rec[plr::kSenseLen];
  std::uint32_t dataLen = get32(rec + plr::kDataLength);
  std::uint32_t dir = get32(rec + plr::kDirection);
  std::uint32_t dataAddr = get32(rec + plr::kDataAddress), senseAddr = get32(rec + plr::kSenseAddress);
  bool inlineData = false;
  std::uint8_t* caller = nullptr;
  if (kind == plr::kKindCommand) {
    if (!addressRuleHolds(rec)) return 0;
    inlineData = dataLen > 0 && dataLen < plr::kInlineLimit;
    size = plr::kHeader + senseLen + (inlineData ? dataLen : 0);
    if (capacity < size) return 0;
    if (inlineData) {
      caller = ntdoor::resolve(dataAddr, dataLen);
      if (!caller) return 0;
      // With no stated direction the data is copied both ways, here before the request and again
      // after it.
      if (dir == plr::kDirOut || dir == plr::kDirNone) std::memcpy(rec + plr::kHeader + senseLen, caller, dataLen);
    }
  }
  put16(rec + plr::kRecordSize, std::uint16_t(size));
  std::uint32_t returned = 0;
  bool ok = ntdoor::deviceIoControl(handle, kIoctlPortkernSendRequest, rec, size, rec, size, &returned);
  if (kind == plr::kKindCommand) {
    if (ok && inlineData && (dir == plr::kDirIn || dir == plr::kDirNone))
      std::memcpy(caller, rec + plr::kHeader + senseLen, dataLen);
    // Only the low six bits hold the state, so 0x84 passes as 4 too.
    if (ok && (rec[plr::kRequestStatus] & 0x3F) == 4 && rec[plr::kTargetStatus] == 2 && senseLen) {
      if (std::uint8_t* s = ntdoor::resolve(senseAddr, senseLen)) std::memcpy(s, rec + plr::kSense, senseLen);
    }
    // The driver answers into the same record, so the caller's addresses are put back whether or
    // not the request succeeded.
    put32(rec + plr::kDataAddress, dataAddr);
    put32(rec + plr::kSenseAddress, senseAddr);
  }
  return ok ? returned : 0;
}

// Exchanges exactly plr::kHeader bytes, however large the buffer is, and writes that size into its
// first field before sending.
std::uint32_t PortSendIoctl(int port, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t code) {
  std::scoped_lock l(critSection);
  int handle = handlePortkern(port);
  if (handle == ntdoor::kInvalidHandle || !buffer || capacity < plr::kHeader) return 0;
  put16(buffer, plr::kHeader);
  std::uint32_t returned = 0;
  return ntdoor::deviceIoControl(handle, code, buffer, plr::kHeader, buffer, plr::kHeader, &returned) ? returned : 0;
}

}  // extern "C"
