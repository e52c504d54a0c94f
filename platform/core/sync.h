#pragma once
// Critical sections, events, semaphores and the replaceable clock, with Win32-style semantics (recursive sections,
// manual- and auto-reset events).
//
// CriticalSection is re-entrant for the thread that holds it; take it through Lock (scoped).
// Event is manual- or auto-reset: a manual event stays signalled until Reset; an auto event lets
// exactly one waiter through and resets itself. Semaphore counts signals up to a maximum. A signal
// given with no waiter is never lost.
//
// Every event and semaphore keeps its own list of waiting threads: Set and Release wake only the
// threads waiting on that object. A signal an auto event or a semaphore gives is handed straight to
// the first waiting thread, so it is neither taken twice nor lost, and the others sleep on.
// Timed waits measure time on Clock::current(); a test that installs a ManualClock ends them by
// advancing it. Every member may be called from any thread. An object must outlive every wait on
// it, and the clock a wait started on must outlive that wait.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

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
constexpr int kWaitFailed = -2;  // no objects, a null one, too many, or one twice in a wait-all
constexpr std::size_t kMaximumWaitObjects = 64;

struct Sleeper;   // a waiting thread's wake-up point (sync.cpp)
struct WaitNode;  // one waiting thread on one object's list (sync.cpp)

// What a thread can wait on: an event or a semaphore.
class Waitable {
 public:
  virtual ~Waitable() = default;
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;
  // True when signalled within `ms` milliseconds (kInfinite: no limit); takes the signal.
  bool Wait(std::uint32_t ms = kInfinite);
  // The same, until Clock::current().tickMs() reaches `deadlineMs` (Clock::kNoDeadline: no limit).
  // A poller that computes its next time keeps it however late it gets here.
  bool WaitUntil(std::uint64_t deadlineMs);

 protected:
  Waitable() = default;
  // Both with m_ held.
  virtual bool signalledLocked() const = 0;
  virtual void takeLocked() = 0;

  mutable std::mutex m_;

 private:
  friend struct WaitAccess;
  WaitNode* first_ = nullptr;  // guarded by m_
  WaitNode* last_ = nullptr;   // guarded by m_
};

class Event : public Waitable {
 public:
  enum class Reset { manual, automatic };
  explicit Event(Reset kind = Reset::manual, bool initiallySet = false)
      : manual_(kind == Reset::manual), set_(initiallySet), shown_(initiallySet) {}

  void Set();
  void ResetEvent();
  // Releases the threads waiting now (a manual event: all of them; an auto event: one) and leaves
  // the event reset. Threads waiting for all of several objects are not released by a pulse.
  void Pulse();
  // A manual event is asked without taking its lock: a thread that asks for every item it works
  // on does not contend with the threads that set it. A pulse never shows.
  bool IsSet() const;

 private:
  bool signalledLocked() const override { return set_; }
  void takeLocked() override {
    if (!manual_) set_ = false;
  }

  const bool manual_;
  bool set_;                 // guarded by m_
  std::atomic<bool> shown_;  // a manual event's set_ as each change under m_ leaves it
};

class Semaphore : public Waitable {
 public:
  // `maximum` of at least 1; `initial` is clamped to it.
  explicit Semaphore(std::uint32_t initial, std::uint32_t maximum = 0x7FFFFFFFu);
  // Adds `n` signals; false (and no change) when that would pass the maximum or `n` is 0. The count
  // before the release goes to `previous` when given.
  bool Release(std::uint32_t n = 1, std::uint32_t* previous = nullptr);
  std::uint32_t Count() const;

 private:
  bool signalledLocked() const override { return count_ > 0; }
  void takeLocked() override { --count_; }

  const std::uint32_t maximum_;
  std::uint32_t count_;  // guarded by m_
};

// Waits on several objects (at most kMaximumWaitObjects). waitAll=false: returns the index of a
// signalled object, the lowest among those signalled when the wait starts; its signal is taken.
// waitAll=true: returns 0 once all are signalled together, and takes all signals at once (nothing
// is taken by a wait that fails). kWaitTimeout on time-out, kWaitFailed for bad arguments.
int WaitForMultiple(std::span<Waitable* const> objects, bool waitAll, std::uint32_t ms = kInfinite);
int WaitForMultiple(std::span<Event* const> events, bool waitAll, std::uint32_t ms = kInfinite);
int WaitForMultiple(std::span<Semaphore* const> semaphores, bool waitAll, std::uint32_t ms = kInfinite);

// Test hook: wake-ups, over the process's life, of a waiting thread that found nothing for it
// (no signal handed over, no object to look at again, no time passed on a manual clock).
std::uint64_t SpuriousWakeupCount();

// A clock that tests can replace. `now()` is wall time; `tickMs()` a monotonic millisecond count.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const;
  virtual std::uint64_t tickMs() const;
  virtual void sleepMs(std::uint32_t ms) const;
  // Blocks a waiting thread (`held` locks its sleeper) until it is woken or tickMs() reaches
  // `deadlineMs` (kNoDeadline: no limit). True when the deadline has passed. The system clock's
  // version measures the time left in real milliseconds, so a clock that only replaces tickMs()
  // still ends waits on time.
  static constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};
  virtual bool waitUntil(Sleeper& sleeper, std::unique_lock<std::mutex>& held, std::uint64_t deadlineMs) const;

  // The process's clock; `set` replaces it (nullptr restores the system clock). The clock given
  // must outlive its use.
  static Clock& current();
  static void set(Clock* clock);
};

// A clock that stands still until a test moves it. Timed waits and sleeps on it end when
// advance() or setTickMs() passes their deadline, never on real time. Any thread.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::uint64_t startMs = 1000);
  ~ManualClock() override;
  std::chrono::system_clock::time_point now() const override;
  std::uint64_t tickMs() const override;
  void sleepMs(std::uint32_t ms) const override;  // returns once the clock has moved `ms` on
  bool waitUntil(Sleeper& sleeper, std::unique_lock<std::mutex>& held, std::uint64_t deadlineMs) const override;

  void advance(std::uint64_t ms);
  void setTickMs(std::uint64_t ms);
  // Threads in a timed wait on this clock now (a test waits for its waiter to be asleep).
  std::size_t sleepers() const;

 private:
  void wakeSleepers();

  mutable std::mutex m_;
  std::uint64_t ticks_;                                     // guarded by m_
  mutable std::vector<std::shared_ptr<Sleeper>> sleepers_;  // guarded by m_
};

}  // namespace platform
