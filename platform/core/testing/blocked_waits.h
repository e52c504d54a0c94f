#pragma once
// A test sees a worker go to sleep in a wait on an event or a semaphore: the clock it installs for
// its life counts, by thread name, each time a thread blocks in such a wait. By the time the count
// moves, the thread is on the object's list, so a signal given from then on reaches it. A test
// waits for that count instead of sleeping "long enough" for the worker to be waiting.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/sync.h"

namespace platform::testing {

class BlockedWaits : public platform::Clock {
 public:
  BlockedWaits() { platform::Clock::set(this); }
  ~BlockedWaits() override { platform::Clock::set(nullptr); }
  BlockedWaits(const BlockedWaits&) = delete;
  BlockedWaits& operator=(const BlockedWaits&) = delete;

  bool waitUntil(Sleeper& sleeper, std::unique_lock<std::mutex>& held, std::uint64_t deadlineMs) const override {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    {
      std::lock_guard g(m_);
      ++counts_[name];
    }
    counted_.notify_all();
    return platform::Clock::waitUntil(sleeper, held, deadlineMs);
  }

  // How often a thread of that name (as the kernel keeps it: 15 bytes at most) blocked so far.
  std::uint64_t count(const std::string& threadName) const {
    std::lock_guard g(m_);
    const auto it = counts_.find(threadName);
    return it == counts_.end() ? 0 : it->second;
  }

  // Waits until such a thread has blocked more than `n` times; false when the guard ran out first.
  bool awaitMoreThan(const std::string& threadName, std::uint64_t n,
                     std::chrono::seconds guard = std::chrono::seconds(60)) const {
    std::unique_lock lock(m_);
    return counted_.wait_for(lock, guard, [&] {
      const auto it = counts_.find(threadName);
      return it != counts_.end() && it->second > n;
    });
  }

 private:
  mutable std::mutex m_;
  mutable std::condition_variable counted_;
  mutable std::map<std::string, std::uint64_t> counts_;  // guarded by m_
};

}  // namespace platform::testing
