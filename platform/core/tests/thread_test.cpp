#include "platform/core/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <vector>

#include "platform/core/sync.h"
#include "platform/core/timer_queue.h"

using namespace platform;

namespace {
std::string systemName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}
int niceOf(pid_t tid) {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}
}  // namespace

TEST(Thread, CarriesItsNameAndPriorityBeforeTheBodyRuns) {
  const int base = niceOf(getpid());
  std::string seenName;
  int seenNice = 0, seenPolicy = -1;
  ThreadPriority seenPriority = ThreadPriority::normal;
  {
    Thread t(
        "audio extraction worker",
        [&] {
          seenName = systemName();
          seenNice = niceOf(gettid());
          seenPolicy = sched_getscheduler(0);
          seenPriority = currentThreadPriority();
        },
        ThreadPriority::lowest);
    EXPECT_EQ(t.name(), "audio extraction worker");
    EXPECT_EQ(t.priority(), ThreadPriority::lowest);
    EXPECT_TRUE(t.priorityApplied());  // lowering is always allowed
  }
  EXPECT_EQ(seenName, "audio extractio");  // the system keeps 15 bytes
  EXPECT_EQ(seenNice, std::min(base + niceOffsetFor(ThreadPriority::lowest), 19));
  EXPECT_EQ(seenPolicy, SCHED_OTHER);
  EXPECT_EQ(seenPriority, ThreadPriority::lowest);
}

// Idle is the lowest nice value, not SCHED_IDLE: a thread a user's action waits for (an overview
// builder asked to stop) must still run on a machine whose processors are all busy.
TEST(Thread, IdleRunsAtTheLowestNiceValueAndCanBeChangedFromOutside) {
  Event go, checked;
  std::atomic<int> policy{-1}, nice{0};
  Thread t("poller", [&] {
    go.Wait();
    policy = sched_getscheduler(0);
    nice = niceOf(gettid());
    checked.Set();
  });
  EXPECT_NE(t.systemId(), 0);
  EXPECT_TRUE(t.setPriority(ThreadPriority::idle));
  EXPECT_EQ(t.priority(), ThreadPriority::idle);
  go.Set();
  checked.Wait();
  EXPECT_EQ(policy.load(), SCHED_OTHER);
  EXPECT_EQ(nice.load(), 19);
  t.join();
  // After the end the level is kept but cannot be applied.
  EXPECT_FALSE(t.setPriority(ThreadPriority::belowNormal));
  EXPECT_EQ(t.priority(), ThreadPriority::belowNormal);
  EXPECT_FALSE(t.priorityApplied());
}

// Periodic polls on the queue's thread, timed on a manual clock.
TEST(TimerQueue, FiresOnTheClockAndSkipsMissedPeriods) {
  ManualClock clock(1000);
  Clock::set(&clock);
  {
    TimerQueue q("poll");
    std::mutex m;
    std::vector<std::pair<char, std::uint64_t>> calls;
    Semaphore called(0, 100);
    auto record = [&](char who) {
      return [&, who] {
        {
          std::lock_guard g(m);
          calls.emplace_back(who, Clock::current().tickMs());
        }
        called.Release();
      };
    };
    const TimerQueue::Id poll = q.add(100, 50, record('p'));
    EXPECT_NE(poll, 0u);
    clock.advance(99);
    clock.advance(1);  // 1100: first call
    ASSERT_TRUE(called.Wait());
    clock.advance(50);  // 1150
    ASSERT_TRUE(called.Wait());
    clock.advance(120);  // 1270: one call, not one per missed period
    ASSERT_TRUE(called.Wait());
    EXPECT_TRUE(q.cancel(poll));
    EXPECT_FALSE(q.cancel(poll));
    q.add(100, 0, record('o'));  // one-shot at 1370; a canceled poll would have come first
    clock.advance(100);
    ASSERT_TRUE(called.Wait());
    std::lock_guard g(m);
    const std::vector<std::pair<char, std::uint64_t>> expected{{'p', 1100}, {'p', 1150}, {'p', 1270}, {'o', 1370}};
    EXPECT_EQ(calls, expected);
  }
  Clock::set(nullptr);
}

TEST(TimerQueue, CancelWaitsForARunningCallbackAndMayBeCalledFromIt) {
  TimerQueue q;
  Event inside, release;
  std::atomic<int> runs{0};
  const TimerQueue::Id slow = q.add(0, 1, [&] {
    ++runs;
    inside.Set();
    release.Wait();
  });
  inside.Wait();
  std::thread releaser([&] { release.Set(); });
  EXPECT_TRUE(q.cancel(slow));  // returns only after the callback has
  const int after = runs.load();
  releaser.join();
  EXPECT_EQ(runs.load(), after);

  TimerQueue::Id self = 0;
  Event ranOnce;
  std::mutex m;
  std::atomic<int> selfRuns{0};
  {
    std::lock_guard g(m);
    self = q.add(0, 1, [&] {
      std::lock_guard g2(m);
      ++selfRuns;
      q.cancel(self);
      ranOnce.Set();
    });
  }
  ranOnce.Wait();
  EXPECT_FALSE(q.cancel(self));
  EXPECT_EQ(selfRuns.load(), 1);
}
