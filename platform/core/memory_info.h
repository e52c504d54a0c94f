#pragma once
// The memory figures of /proc/meminfo. Any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Fields of a meminfo file in bytes; a field the file lacks stays empty. nullopt when the file
// cannot be read.
struct MeminfoFields {
  std::optional<std::uint64_t> total, available, swapFree;
};
std::optional<MeminfoFields> readMeminfo(const std::string& path = "/proc/meminfo");

// How much memory the program may still use: MemAvailable plus SwapFree, in bytes; nullopt when
// neither can be read.
std::optional<std::uint64_t> availableMemory();

}  // namespace platform
