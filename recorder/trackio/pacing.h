#pragma once
// The pacing figures of a write: pure functions of the block's values.
#include <algorithm>
#include <cstdint>

namespace trackio {

// Write units in two seconds at the speed (204800 bytes a second when the speed gives none).
inline std::uint32_t burstLimit(std::uint16_t speed, std::uint16_t blockSize, std::uint32_t writeUnit) {
  std::uint64_t perSecond = std::uint64_t(speed) * blockSize * 75;
  if (perSecond == 0) perSecond = 204800;
  return writeUnit ? std::uint32_t(perSecond * 2 / writeUnit) : 0;
}

// The pause after a pass that produced nothing: about one write unit's recording time. Speed code
// 0 counts as single speed.
inline std::uint32_t emptyPauseMs(std::uint32_t writeUnit, std::uint16_t speed) {
  return writeUnit / (std::uint32_t(std::max<std::uint16_t>(speed, 1)) * 150);
}

// Bytes the writer must have handed over before production resumes.
inline std::uint32_t fillThreshold(std::uint16_t hwCache, std::uint32_t ringSize, std::uint32_t writeUnit, bool xa,
                                   std::int32_t trackOffset) {
  std::uint64_t t = std::min<std::uint64_t>(std::uint64_t(hwCache) * 16384, ringSize / 2);
  if (xa && trackOffset < std::int64_t(t) && t - std::uint64_t(std::max(trackOffset, 0)) < writeUnit && t >= writeUnit)
    t -= writeUnit;
  if (writeUnit && t % writeUnit) t = t >= writeUnit ? t - writeUnit : 0;
  return std::uint32_t(t);
}

}  // namespace trackio
