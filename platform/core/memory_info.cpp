/*
 * Scans a meminfo file line by line for three fields and adds two of them up as the memory still
 * usable.
 */
#include "platform/core/memory_info.h"

#include <fstream>
#include <sstream>

namespace platform {

std::optional<MeminfoFields> readMeminfo(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  MeminfoFields f;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kb = 0;
    // The key keeps its colon because >> splits at blanks; a line whose second word is no number
    // is skipped.
    if (!(fields >> key >> kb)) continue;
    if (key == "MemTotal:")
      f.total = kb * 1024;
    else if (key == "MemAvailable:")
      f.available = kb * 1024;
    else if (key == "SwapFree:")
      f.swapFree = kb * 1024;
  }
  return f;
}

std::optional<std::uint64_t> availableMemory() {
  const std::optional<MeminfoFields> f = readMeminfo();
  // One missing field counts as 0 as long as the other was read.
  if (!f || (!f->available && !f->swapFree)) return std::nullopt;
  return f->available.value_or(0) + f->swapFree.value_or(0);
}

}  // namespace platform
