#include "platform/core/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;

TEST(Event, ManualStaysSetAutoLetsOneThrough) {
  Event manual(Event::Reset::manual);
  Event automatic(Event::Reset::automatic);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.ResetEvent();
  EXPECT_FALSE(manual.Wait(0));

  automatic.Set();
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));
}

TEST(Event, SetBeforeWaitIsNotLost) {
  Event e(Event::Reset::automatic);
  std::thread t([&] { e.Set(); });
  t.join();
  EXPECT_TRUE(e.Wait(1000));
}

TEST(Event, AutoEventWakesExactlyOneOfManyWaiters) {
  Event e(Event::Reset::automatic);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (e.Wait(300)) ++woke;
    });
  e.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 1);
}

TEST(WaitForMultiple, AnyReturnsIndexAllNeedsEvery) {
  Event a(Event::Reset::manual), b(Event::Reset::automatic);
  Event* both[] = {&a, &b};
  EXPECT_EQ(WaitForMultiple(both, false, 0), kWaitTimeout);
  b.Set();
  EXPECT_EQ(WaitForMultiple(both, false, 0), 1);
  EXPECT_FALSE(b.IsSet());  // consumed

  b.Set();
  EXPECT_EQ(WaitForMultiple(both, true, 0), kWaitTimeout);
  EXPECT_TRUE(b.IsSet());  // not consumed by a failed wait-all
  std::thread t([&] { a.Set(); });
  EXPECT_EQ(WaitForMultiple(both, true, 2000), 0);
  t.join();
  EXPECT_TRUE(a.IsSet());
  EXPECT_FALSE(b.IsSet());
}

TEST(CriticalSection, ReentrantAndExclusive) {
  CriticalSection cs;
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      Lock outer(cs);
      Lock inner(cs);  // same thread again
      ++counter;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(counter, 40000);
}

namespace {
struct FixedClock : Clock {
  std::uint64_t tickMs() const override { return 42; }
};
}  // namespace

TEST(Clock, Replaceable) {
  FixedClock fixed;
  Clock::set(&fixed);
  EXPECT_EQ(Clock::current().tickMs(), 42u);
  Clock::set(nullptr);
  EXPECT_NE(Clock::current().tickMs(), 42u);
}
