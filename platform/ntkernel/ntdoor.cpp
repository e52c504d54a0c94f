/*
 * Keeps one process-wide table of devices by lower-cased link name and of open handles, and
 * carries control codes from a handle to its device. An open stores a shared reference under a
 * fresh number; a control call copies that reference out and talks to the device with the table
 * unlocked. The error-list functions work on a caller's parameter block and use none of that
 * table.
 */
#include "platform/ntkernel/ntdoor.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ntkernel/kernel_io.h"

namespace ntdoor {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// `m` guards the maps and `next`; `starter` is atomic because openDevice reads it unlocked. Handle
// numbers count up from 1, so a closed number is not handed out again.
struct Door {
  std::mutex m;
  std::map<std::string, std::shared_ptr<Device>> links;
  std::map<int, std::shared_ptr<Device>> handles;
  int next = 1;
  std::atomic<void (*)(const std::string&)> starter{nullptr};
  std::map<int, int> ports;  // adapter -> port
};

Door& door() {
  static Door* d = new Door;  // outlives every static destructor that might still close a handle
  return *d;
}

}  // namespace

bool registerDevice(const std::string& link, std::shared_ptr<Device> device) {
  Door& d = door();
  std::scoped_lock l(d.m);
  return device && d.links.emplace(lower(link), std::move(device)).second;
}

void unregisterDevice(const std::string& link) {
  Door& d = door();
  std::scoped_lock l(d.m);
  d.links.erase(lower(link));
}

void mapAdapterToPort(int adapter, int port) {
  Door& d = door();
  std::scoped_lock l(d.m);
  d.ports[adapter] = port;
}

void unmapAdapter(int adapter) {
  Door& d = door();
  std::scoped_lock l(d.m);
  d.ports.erase(adapter);
}

int portOfAdapter(int adapter) {
  Door& d = door();
  std::scoped_lock l(d.m);
  const auto it = d.ports.find(adapter);
  return it == d.ports.end() ? adapter : it->second;
}

void setLinkStarter(void (*starter)(const std::string& link)) { door().starter = starter; }

int openDevice(const std::string& path) {
  static const std::string prefix = "\\\\.\\";
  if (path.compare(0, prefix.size(), prefix) != 0) return kInvalidHandle;
  Door& d = door();
  const std::string name = lower(path.substr(prefix.size()));
  // A miss calls the starter once and looks again; a second miss gives up. The starter runs after
  // the scoped lock is gone because registerDevice takes the same non-recursive mutex and would
  // deadlock.
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      std::scoped_lock l(d.m);
      auto it = d.links.find(name);
      if (it != d.links.end()) {
        int h = d.next++;
        d.handles.emplace(h, it->second);
        return h;
      }
    }
    auto* starter = d.starter.load();
    if (!starter || attempt) break;
    starter(name);
  }
  return kInvalidHandle;
}

void closeDevice(int handle) {
  std::shared_ptr<Device> keep;  // released outside the lock
  Door& d = door();
  // Locals die in reverse order, so the lock goes before `keep`; a device destructor run by the
  // last reference finds the mutex free.
  std::scoped_lock l(d.m);
  auto it = d.handles.find(handle);
  if (it == d.handles.end()) return;
  keep = std::move(it->second);
  d.handles.erase(it);
}

std::size_t openHandleCount() {
  Door& d = door();
  std::scoped_lock l(d.m);
  return d.handles.size();
}

bool deviceIoControl(int handle, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                     std::uint32_t outLength, std::uint32_t* returned) {
  if (returned) *returned = 0;
  if ((!in && inLength) || (!out && outLength)) return false;
  std::shared_ptr<Device> dev;
  {
    Door& d = door();
    std::scoped_lock l(d.m);
    auto it = d.handles.find(handle);
    if (it == d.handles.end()) return false;
    // This copy keeps the device alive if another thread closes the handle during the request.
    dev = it->second;
  }
  std::vector<std::uint8_t> system(std::max(inLength, outLength));
  if (inLength) std::copy_n(static_cast<const std::uint8_t*>(in), inLength, system.begin());
  std::uint32_t n = 0;
  bool ok = dev->control(code, system.data(), inLength, outLength, n);
  // A device that reports 40 bytes for a 32-byte output gets 32 copied. The copy depends on the
  // count, not on `ok`, so a failed request can still return data.
  n = std::min(n, outLength);
  if (n) std::copy_n(system.begin(), n, static_cast<std::uint8_t*>(out));
  if (returned) *returned = n;
  return ok;
}

// Both adders share this one guard: each library holding its own lock would let two entries
// land in one slot.
bool addTrackWriterError(std::uint8_t* block, std::uint16_t code, std::uint32_t value) {
  using namespace kio;
  static std::mutex listLock;
  std::scoped_lock lock(listLock);
  const auto store16 = [block](std::uint32_t at, std::uint16_t v) {
    __atomic_store_n(reinterpret_cast<std::uint16_t*>(block + at), v, __ATOMIC_SEQ_CST);
  };
  auto* count = reinterpret_cast<std::uint32_t*>(block + twp::kErrorCount);
  stepTrackWriterBusy(block, 1);
  const std::uint32_t n = __atomic_load_n(count, __ATOMIC_SEQ_CST);
  // With n = 2 the entry starts at 104 + 2 * 6 = 116: code at 116, low half of the value at 118,
  // high half at 120. An n of 9 or more gives 158, the last six bytes before kTrackOffset.
  const std::uint32_t at = twp::kErrorList + std::min<std::uint32_t>(n, twp::kMaxErrorCount) * twp::kErrorEntrySize;
  store16(at, code);
  store16(at + 2, std::uint16_t(value));
  store16(at + 4, std::uint16_t(value >> 16));
  const bool added = n < std::uint32_t(twp::kMaxErrorCount);
  // The count rises after the entry is stored, so a reader that goes by the count finds a new
  // entry complete.
  if (added) __atomic_store_n(count, n + 1, __ATOMIC_SEQ_CST);
  stepTrackWriterBusy(block, -1);
  return added;
}

void stepTrackWriterBusy(std::uint8_t* block, int step) {
  // A step of -1 becomes 0xFFFF and the 16-bit sum wraps: 1 + 0xFFFF leaves 0.
  __atomic_fetch_add(reinterpret_cast<std::uint16_t*>(block + kio::twp::kListBusy), std::uint16_t(step),
                     __ATOMIC_SEQ_CST);
}

}  // namespace ntdoor
