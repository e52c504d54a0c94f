#pragma once
#include <cstdint>

namespace scansrc {

// What the handles of ExBroadCastMsg and of the progress callbacks name: the scanning dialog and
// the progress dialog register themselves under these types.
class BroadcastTarget {
 public:
  virtual ~BroadcastTarget() = default;
  virtual void Broadcast(std::uint32_t command, std::uint32_t wParam, std::uint32_t lParam) = 0;
};
class ProgressTarget {
 public:
  virtual ~ProgressTarget() = default;
  virtual void Progress(std::int32_t part, std::int32_t whole) = 0;
  virtual bool Cancelled() const = 0;
};

}  // namespace scansrc
