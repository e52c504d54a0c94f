#pragma once
// The millisecond tick count the windows measure periods with (splash time, refresh periods):
// platform::Clock's tick, cut to 32 bits so it wraps every 49.7 days. Tests install a
// ManualClock and advance it by hand; event waits and timer queues then follow the same clock.
#include <cstdint>

#include "platform/core/sync.h"

namespace ui {

std::uint32_t tickCount();

// A platform::ManualClock that is the process's clock for its lifetime, starting at 1000 ms.
// Scopes nest: the clock in place before it comes back at destruction.
class ManualClock : public platform::ManualClock {
 public:
  ManualClock();
  ~ManualClock() override;

 private:
  platform::Clock* previous_;
};

}  // namespace ui
