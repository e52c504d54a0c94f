#include "platform/core/sync.h"

#include <atomic>
#include <thread>

namespace platform {
namespace {

// Events are few and waits short; one process-wide mutex and condition keep WaitForMultiple simple
// and free of lost wake-ups.
std::mutex& waitMutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& waitCond() {
  static std::condition_variable c;
  return c;
}

template <class Pred>
bool waitFor(std::unique_lock<std::mutex>& lk, std::uint32_t ms, Pred pred) {
  if (ms == kInfinite) {
    waitCond().wait(lk, pred);
    return true;
  }
  return waitCond().wait_for(lk, std::chrono::milliseconds(ms), pred);
}

}  // namespace

bool Event::tryTakeLocked() {
  if (!set_) return false;
  if (!manual_) set_ = false;
  return true;
}

void Event::Set() {
  {
    std::lock_guard lk(waitMutex());
    set_ = true;
  }
  waitCond().notify_all();
}

void Event::ResetEvent() {
  std::lock_guard lk(waitMutex());
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lk(waitMutex());
  return set_;
}

bool Event::Wait(std::uint32_t ms) {
  std::unique_lock lk(waitMutex());
  return waitFor(lk, ms, [this] { return tryTakeLocked(); });
}

int WaitForMultiple(std::span<Event* const> events, bool waitAll, std::uint32_t ms) {
  std::unique_lock lk(waitMutex());
  int found = kWaitTimeout;
  auto ready = [&] {
    if (waitAll) {
      for (Event* e : events)
        if (!e->set_) return false;
      for (Event* e : events)
        if (!e->manual_) e->set_ = false;
      found = 0;
      return true;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i]->tryTakeLocked()) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  };
  if (!waitFor(lk, ms, ready)) return kWaitTimeout;
  return found;
}

std::chrono::system_clock::time_point Clock::now() const { return std::chrono::system_clock::now(); }

std::uint64_t Clock::tickMs() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void Clock::sleepMs(std::uint32_t ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
Clock systemClock;
std::atomic<Clock*> currentClock{&systemClock};
}  // namespace

Clock& Clock::current() { return *currentClock.load(); }
void Clock::set(Clock* clock) { currentClock.store(clock ? clock : &systemClock); }

}  // namespace platform
