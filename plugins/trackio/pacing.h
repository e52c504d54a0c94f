#pragma once
// The pacing figures of a write: pure functions of the block's values.
#include <algorithm>
#include <cstdint>

#include "platform/core/disc_time.h"

namespace trackio {

// Write units in two seconds at the speed (204800 bytes a second when the speed gives none).
inline std::uint32_t burstLimit(std::uint16_t speed, std::uint16_t blockSize, std::uint32_t writeUnit) {
  std::uint64_t perSecond = std::uint64_t(speed) * blockSize * platform::kBlocksPerSecond;
  if (perSecond == 0) perSecond = 204800;
  return writeUnit ? std::uint32_t(perSecond * 2 / writeUnit) : 0;
}

// The pause after a pass that produced nothing: about one write unit's recording time. Speed code
// 0 counts as single speed.
inline std::uint32_t emptyPauseMs(std::uint32_t writeUnit, std::uint16_t speed) {
  return writeUnit / (std::uint32_t(std::max<std::uint16_t>(speed, 1)) * 150);
}

// The pause after a pass that produced nothing, by the writer's measured progress. A recorder
// that takes data at its speed frees about one write unit in one write unit's recording time
// (emptyPauseMs), and is paced by that; one that takes data faster (a simulated recorder that
// stores as fast as it is given data) is waited for only as long as it takes, at the rate it was
// last seen to go, to free one write unit. The rate is measured over at least one write unit of
// progress or one nominal pause; until then the last figure stands (the nominal pause at first).
class Pacer {
 public:
  Pacer(std::uint32_t writeUnit, std::uint16_t speed)
      : unit_(writeUnit), nominalUs_(std::uint64_t(emptyPauseMs(writeUnit, speed)) * 1000), pauseUs_(nominalUs_) {}
  // The start of the measurement: the time in microseconds and the bytes the writer had taken.
  void start(std::uint64_t nowUs, std::uint64_t consumed) {
    refUs_ = nowUs;
    refConsumed_ = consumed;
  }
  // The pause, in microseconds, before the next pass.
  std::uint64_t pauseUs(std::uint64_t nowUs, std::uint64_t consumed) {
    const std::uint64_t took = consumed > refConsumed_ ? consumed - refConsumed_ : 0;
    const std::uint64_t elapsed = nowUs > refUs_ ? nowUs - refUs_ : 0;
    if (unit_ && took >= unit_) {
      pauseUs_ = std::min(nominalUs_, elapsed * unit_ / took);
      start(nowUs, consumed);
    } else if (elapsed >= nominalUs_) {
      pauseUs_ = nominalUs_;
      start(nowUs, consumed);
    }
    return pauseUs_;
  }

 private:
  std::uint64_t unit_, nominalUs_, pauseUs_;
  std::uint64_t refUs_ = 0, refConsumed_ = 0;
};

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
