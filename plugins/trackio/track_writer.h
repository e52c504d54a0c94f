#pragma once
// One TrkWrt_Write: set-up, priming, rounds, the produce step with block assembly, hand-over to
// the writer's ring and clean-up. Runs on the caller's thread; the writer consumes concurrently.
#include <cstdint>

#include "plugins/trackio/trackio.h"

namespace trackio {

std::int32_t writeTrack(platform::CriticalSection* section, std::uint8_t* block, std::uint32_t ringBytes,
                        TrkProgressCallback callback, std::uintptr_t user);

// Counters for tests: source reads of the last write, and the largest ring bytes allowed by the
// free address space for a request of `wanted` bytes (0 when under 1 MiB is free).
std::uint64_t lastSourceReads();
std::uint64_t ringBytesAllowed(std::uint64_t wanted);

// Adds an entry to a block's error list; false when the list is full (the entry then sits in the
// tenth place and the count stays 9). The writer driver adds to the same list under the same guard.
bool addError(std::uint8_t* block, std::uint16_t code, std::int32_t value);

}  // namespace trackio
