#pragma once
// Periodic polls on a worker thread of their own. Times are measured on Clock::current(), so a
// test that installs a ManualClock fires timers by advancing it, without sleeping.
//
// Callbacks run one at a time on the queue's thread, in the order they fall due; a slow callback
// delays the others. A periodic timer that falls behind by a whole period skips the missed calls
// rather than running them in a burst. Any thread may add and cancel; the destructor cancels all.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/sync.h"
#include "platform/core/thread.h"

namespace platform {

class TimerQueue {
 public:
  using Id = std::uint32_t;
  explicit TimerQueue(std::string threadName = "timers", ThreadPriority priority = ThreadPriority::normal);
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Calls `fn` once `dueMs` have passed, then every `periodMs` (0: only once). Never returns 0.
  Id add(std::uint32_t dueMs, std::uint32_t periodMs, std::function<void()> fn);
  // Stops a timer; false for an unknown or finished one. When its callback is running on the
  // queue's thread, waits for it to return, unless called from that callback.
  bool cancel(Id id);

 private:
  struct Timer {
    std::uint64_t due;
    std::uint32_t period;
    std::shared_ptr<std::function<void()>> fn;
  };
  void run();

  std::mutex m_;
  std::condition_variable idle_;  // a callback has returned
  std::map<Id, Timer> timers_;    // guarded by m_
  Id nextId_ = 1;                 // guarded by m_
  Id running_ = 0;                // guarded by m_; the timer whose callback runs now
  bool stop_ = false;             // guarded by m_
  Event changed_{Event::Reset::automatic};
  std::thread::id worker_;
  std::unique_ptr<Thread> thread_;
};

}  // namespace platform
