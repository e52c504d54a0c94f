#pragma once
// How much memory the program may still use: MemAvailable plus SwapFree of /proc/meminfo, in
// bytes; nullopt when neither can be read. Any thread.
#include <cstdint>
#include <optional>

namespace platform {

std::optional<std::uint64_t> availableMemory();

}  // namespace platform
