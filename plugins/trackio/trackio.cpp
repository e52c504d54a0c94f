/*
 * Exports the C entry points and turns them into work on shared state kept in transports: the list
 * of writer devices and the counted cdromio binding. TrkWrt_Init fills the list and TrkWrt_Free
 * empties it. The pass-list calls return 0 unless cdromio is bound, which TrkVexo_Init does.
 */
#include "plugins/trackio/trackio.h"

#include <cstring>
#include <string>

#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "plugins/trackio/track_writer.h"
#include "plugins/trackio/transports.h"

using namespace kio;

extern "C" {

std::int32_t TrkWrt_Init() {
  trackio::Writer& w = trackio::writer();
  for (int h : w.devices) ntdoor::closeDevice(h);
  w.devices.clear();
  for (int i = 0; i < 7; ++i) {
    int h = ntdoor::openDevice("\\\\.\\CDRKERN" + std::to_string(i));
    // Stopping at the first gap keeps list index n equal to host adapter n.
    if (h == ntdoor::kInvalidHandle) break;
    w.devices.push_back(h);
  }
  if (w.devices.empty()) return -3;
  std::uint8_t io[4] = {};
  std::uint32_t n = 0;
  // A reply of another length than four bytes counts as no version.
  if (!ntdoor::deviceIoControl(w.devices[0], kIoctlCdrkernGetVersion, io, 4, io, 4, &n) || n != 4) {
    TrkWrt_Free();
    return -4;
  }
  // Clearing the top bit keeps a version from looking like -3 or -4.
  return std::int32_t(get32(io) & 0x7FFFFFFF);
}

void TrkWrt_Free() {
  trackio::Writer& w = trackio::writer();
  for (int h : w.devices) ntdoor::closeDevice(h);
  w.devices.clear();
}

std::int32_t TrkWrt_Write(platform::CriticalSection* section, std::uint8_t* block, std::uint32_t ringBytes,
                          TrkProgressCallback callback, std::uintptr_t user) {
  return trackio::writeTrack(section, block, ringBytes, callback, user);
}

std::int32_t TrkWrt_FlushCache(std::int32_t) {
  // Leaves the device list empty, even if it was filled before.
  if (TrkWrt_Init() < 0) return -3;
  TrkWrt_Free();
  return 0;  // the writer keeps no cache of its own to flush here
}

std::int32_t TrkVexo_Init() { return trackio::bindCdromio() ? 1 : 0; }

std::int32_t TrkVexo_Free() {
  trackio::releaseCdromio();
  return 1;
}

namespace {
std::int32_t passList(const std::uint8_t* address, std::uint16_t flag, std::int32_t count, const std::uint8_t* ops) {
  // Null opcodes pass only with count 0, as EnableIo sends them.
  if (!address || count < 0 || count > std::int32_t(cdr::kMaxPassOpcodes) || (count && !ops)) return 0;
  std::uint8_t req[cdr::kPassListSize] = {address[0], address[1], address[2], 0};
  put16(req + cdr::kPassFlag, flag);
  put16(req + cdr::kPassCount, std::uint16_t(count));
  if (count) std::memcpy(req + cdr::kPassOpcodes, ops, std::size_t(count));
  // The driver's own status replaces the request's first four bytes and must be 0 too.
  return trackio::cdromioExec(kCdromkernSetPassList, req, sizeof req, 0) && get32(req) == 0 ? 1 : 0;
}
}  // namespace

std::int32_t TrkVexo_PreventIo(const std::uint8_t* address, std::int32_t count, const std::uint8_t* opcodes) {
  return passList(address, 1, count, opcodes);
}

std::int32_t TrkVexo_EnableIo(const std::uint8_t* address) { return passList(address, 0, 0, nullptr); }

}  // extern "C"
