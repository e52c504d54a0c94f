#include "platform/core/memory_info.h"

#include <fstream>
#include <string>

namespace platform {

std::optional<std::uint64_t> availableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  std::uint64_t value = 0, total = 0;
  int found = 0;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:" || key == "SwapFree:") {
      total += value * 1024;
      ++found;
    }
  }
  if (found == 0) return std::nullopt;
  return total;
}

}  // namespace platform
