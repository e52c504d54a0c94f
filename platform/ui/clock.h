#pragma once
// The millisecond tick count the windows measure periods with (splash time, refresh periods).
// Tests replace it with a clock they advance by hand. UI thread only.
#include <cstdint>

namespace platform::ui {

class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual std::uint32_t now() = 0;  // wraps like the original's 32-bit tick count
};

class ManualClock : public TickClock {
 public:
  ManualClock();   // installs itself
  ~ManualClock() override;
  std::uint32_t now() override { return ticks_; }
  void advance(std::uint32_t ms) { ticks_ += ms; }
  void set(std::uint32_t ms) { ticks_ = ms; }

 private:
  TickClock* previous_;
  std::uint32_t ticks_ = 1000;
};

std::uint32_t tickCount();
void setTickClock(TickClock* clock);  // nullptr: the monotonic clock

}  // namespace platform::ui
