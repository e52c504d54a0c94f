/*
 * Keeps one process-wide table of device links, open handles and mapped buffers behind a single
 * mutex. A link name becomes an integer handle, a handle leads to the device's control(), and
 * record addresses inside a request are turned back into pointers by resolve(). The mutex covers
 * the table lookups but not the device's answer, so a device can call resolve() from inside
 * control().
 */
#include "recorder/portlink/ntdoor.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

namespace ntdoor {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Door {
  std::mutex m;
  std::map<std::string, std::shared_ptr<Device>> links;
  std::map<int, std::shared_ptr<Device>> handles;
  // Counts up and is not reused after a close, so a stale handle finds nothing instead of another
  // device.
  int next = 1;
  struct Range {
    std::uint8_t* p;
    std::size_t size;
  };
  std::map<std::uint32_t, Range> ranges;  // by base
};

Door& door() {
  static Door* d = new Door;  // outlives every static destructor that might still close a handle
  return *d;
}

constexpr std::uint32_t kFirstBase = 0x00010000;
constexpr std::uint64_t kGuard = 0x1000;  // unmapped gap after each range, so one past the end resolves nothing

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

int openDevice(const std::string& path) {
  static const std::string prefix = "\\\\.\\";
  if (path.compare(0, prefix.size(), prefix) != 0) return kInvalidHandle;
  Door& d = door();
  std::scoped_lock l(d.m);
  auto it = d.links.find(lower(path.substr(prefix.size())));
  if (it == d.links.end()) return kInvalidHandle;
  int h = d.next++;
  d.handles.emplace(h, it->second);
  return h;
}

void closeDevice(int handle) {
  // Declared before the lock and so destroyed after it: a device destructor that enters the door
  // would otherwise block on the mutex.
  std::shared_ptr<Device> keep;  // released outside the lock
  Door& d = door();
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
    // This reference keeps the device alive if another thread closes the handle during the call.
    dev = it->second;
  }
  std::vector<std::uint8_t> system(std::max(inLength, outLength));
  if (inLength) std::copy_n(static_cast<const std::uint8_t*>(in), inLength, system.begin());
  std::uint32_t n = 0;
  bool ok = dev->control(code, system.data(), inLength, outLength, n);
  n = std::min(n, outLength);
  // Copied even when the device reports failure, as long as it set a count.
  if (n) std::copy_n(system.begin(), n, static_cast<std::uint8_t*>(out));
  if (returned) *returned = n;
  return ok;
}

std::uint32_t mapRange(void* p, std::size_t size) {
  if (!p) return 0;
  Door& d = door();
  std::scoped_lock l(d.m);
  // First fit in base order. With 100 bytes at 0x10000, the next candidate is 0x10000 + 0x64 +
  // 0x1000 rounded up to 16, which is 0x11070. The sums are 64-bit so that the limit check below
  // sees an overflow.
  std::uint64_t base = kFirstBase;
  for (const auto& [b, r] : d.ranges) {
    if (base + size + kGuard <= b) break;
    base = (std::uint64_t(b) + r.size + kGuard + 15) & ~std::uint64_t(15);
  }
  if (base + size + kGuard > 0xFFFFFFFFull) return 0;
  d.ranges.emplace(std::uint32_t(base), Door::Range{static_cast<std::uint8_t*>(p), size});
  return std::uint32_t(base);
}

void unmapRange(std::uint32_t base) {
  Door& d = door();
  std::scoped_lock l(d.m);
  d.ranges.erase(base);
}

std::uint8_t* resolve(std::uint32_t address, std::size_t length) {
  if (!address) return nullptr;
  Door& d = door();
  std::scoped_lock l(d.m);
  // The range that could hold the address is the one before the first higher base. With 100 bytes
  // at 0x10000, address 0x10050 resolves for 20 bytes but not for 21.
  auto it = d.ranges.upper_bound(address);
  if (it == d.ranges.begin()) return nullptr;
  --it;
  std::uint64_t off = address - it->first;
  if (off + length > it->second.size) return nullptr;
  return it->second.p + off;
}

}  // namespace ntdoor
