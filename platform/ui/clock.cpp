/*
 * Answers tick queries from the installed clock, or from the steady clock when none is installed.
 */
#include "platform/ui/clock.h"

#include <chrono>

namespace platform::ui {

namespace {
TickClock* installed = nullptr;
}

ManualClock::ManualClock() : previous_(installed) { installed = this; }
// Restores the clock found at construction, so nested manual clocks must be destroyed in reverse
// order.
ManualClock::~ManualClock() { installed = previous_; }

std::uint32_t tickCount() {
  if (installed) return installed->now();
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7 days.
  return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void setTickClock(TickClock* clock) { installed = clock; }

}  // namespace platform::ui
