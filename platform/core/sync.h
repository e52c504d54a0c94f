#pragma once
// Critical sections and events with the original's semantics, on the standard library.
//
// CriticalSection is re-entrant for the thread that holds it; take it through Lock (scoped).
// Event is manual- or auto-reset: a manual event stays signalled until Reset; an auto event lets
// exactly one waiter through and resets itself. A Set with no waiter is never lost.
// Every member may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>

namespace platform {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

// Scoped guard over a CriticalSection (or any lockable).
using Lock = std::scoped_lock<CriticalSection>;

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;

class Event {
 public:
  enum class Reset { manual, automatic };
  explicit Event(Reset kind = Reset::manual, bool initiallySet = false)
      : manual_(kind == Reset::manual), set_(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void ResetEvent();
  bool IsSet() const;
  // True when signalled within `ms` milliseconds (kInfinite: no limit).
  bool Wait(std::uint32_t ms = kInfinite);

 private:
  friend int WaitForMultiple(std::span<Event* const>, bool, std::uint32_t);
  bool tryTakeLocked();  // caller holds the shared wait mutex

  bool manual_;
  bool set_;
};

// Waits on several events. waitAll=false: returns the index of the first signalled event (an auto
// event is consumed). waitAll=true: returns 0 once all are signalled together (autos consumed
// together). kWaitTimeout on time-out.
int WaitForMultiple(std::span<Event* const> events, bool waitAll, std::uint32_t ms = kInfinite);

// A clock that tests can replace. `now()` is wall time; `tick()` a monotonic millisecond count.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const;
  virtual std::uint64_t tickMs() const;
  virtual void sleepMs(std::uint32_t ms) const;
  // The process's clock; `set` replaces it (nullptr restores the system clock). The clock given
  // must outlive its use.
  static Clock& current();
  static void set(Clock* clock);
};

}  // namespace platform
