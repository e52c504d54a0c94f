/*
 * Cuts the current platform clock's tick to 32 bits and lets nested manual clocks replace that
 * clock.
 */
#include "ui/core/clock.h"

namespace ui {

ManualClock::ManualClock() : platform::ManualClock(1000), previous_(&platform::Clock::current()) {
  platform::Clock::set(this);
}

ManualClock::~ManualClock() { platform::Clock::set(previous_); }

std::uint32_t tickCount() { return static_cast<std::uint32_t>(platform::Clock::current().tickMs()); }

}  // namespace ui
