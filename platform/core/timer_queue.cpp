/*
 * Runs callbacks at their due times, one after another, on a single worker thread. Adding or
 * cancelling changes the timer map under the lock and then signals the worker, which picks the
 * earliest timer, runs it unlocked or sleeps until it is due.
 */
#include "platform/core/timer_queue.h"

namespace platform {

TimerQueue::TimerQueue(std::string threadName, ThreadPriority priority) {
  thread_ = std::make_unique<Thread>(
      std::move(threadName), [this] { run(); }, priority);
}

TimerQueue::~TimerQueue() {
  {
    std::lock_guard g(m_);
    stop_ = true;
    timers_.clear();
  }
  changed_.Set();
  thread_->join();
}

TimerQueue::Id TimerQueue::add(std::uint32_t dueMs, std::uint32_t periodMs, std::function<void()> fn) {
  Id id;
  {
    std::lock_guard g(m_);
    id = nextId_++;
    // Zero is skipped because running_ uses it for "no callback".
    if (nextId_ == 0) nextId_ = 1;
    timers_[id] =
        Timer{Clock::current().tickMs() + dueMs, periodMs, std::make_shared<std::function<void()>>(std::move(fn))};
  }
  changed_.Set();
  return id;
}

bool TimerQueue::cancel(Id id) {
  std::unique_lock lk(m_);
  const bool found = timers_.erase(id) != 0;
  // Other threads wait until the callback has finished; a callback cancelling its own timer would
  // wait for itself forever.
  if (std::this_thread::get_id() != worker_) idle_.wait(lk, [&] { return running_ != id; });
  lk.unlock();
  if (found) changed_.Set();
  return found;
}

void TimerQueue::run() {
  {
    std::lock_guard g(m_);
    worker_ = std::this_thread::get_id();
  }
  for (;;) {
    std::shared_ptr<std::function<void()>> fn;
    std::uint64_t wakeAt = Clock::kNoDeadline;
    {
      std::lock_guard g(m_);
      if (stop_) return;
      const std::uint64_t now = Clock::current().tickMs();
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (next == timers_.end() || it->second.due < next->second.due) next = it;
      if (next != timers_.end()) {
        Timer& t = next->second;
        if (t.due <= now) {
          // The shared copy keeps the function alive if its timer is erased during the call.
          fn = t.fn;
          running_ = next->first;
          if (t.period == 0) {
            timers_.erase(next);
          } else {
            t.due += t.period;
            // Missed periods are dropped: due 100, period 10 and now 135 give 145.
            if (t.due <= now) t.due = now + t.period;
          }
        } else {
          wakeAt = t.due;
        }
      }
    }
    if (fn) {
      (*fn)();
      {
        std::lock_guard g(m_);
        running_ = 0;
      }
      idle_.notify_all();
      continue;
    }
    changed_.WaitUntil(wakeAt);
  }
}

}  // namespace platform
