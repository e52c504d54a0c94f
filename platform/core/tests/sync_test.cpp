#include "platform/core/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Installs a manual clock for the test: timed waits end only when the test moves it.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::set(&clock); }
  void TearDown() override { Clock::set(nullptr); }

  // Until `n` threads sleep in timed waits on the clock (a real-time bound keeps a broken wait
  // from hanging the run).
  void awaitSleepers(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (clock.sleepers() < n) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "waiters never went to sleep";
      std::this_thread::yield();
    }
  }

  ManualClock clock{1000};
};

// Objects by letter: 'm' manual event, 'a' auto event, 's' semaphore starting at 0 (maximum 2).
struct Objects {
  std::vector<std::unique_ptr<Waitable>> owned;
  std::vector<Waitable*> all;
  explicit Objects(const std::string& kinds) {
    for (char k : kinds) {
      if (k == 's')
        owned.push_back(std::make_unique<Semaphore>(0, 2));
      else
        owned.push_back(std::make_unique<Event>(k == 'm' ? Event::Reset::manual : Event::Reset::automatic));
      all.push_back(owned.back().get());
    }
  }
  Event& event(int i) { return *static_cast<Event*>(all[i]); }
  Semaphore& semaphore(int i) { return *static_cast<Semaphore*>(all[i]); }
  // '1'/'0' for an event's state, the count for a semaphore.
  std::string state(const std::string& kinds) {
    std::string s;
    for (std::size_t i = 0; i < kinds.size(); ++i)
      s += kinds[i] == 's' ? char('0' + semaphore(static_cast<int>(i)).Count())
                           : (event(static_cast<int>(i)).IsSet() ? '1' : '0');
    return s;
  }
};

enum class Op { set, reset, pulse, release, advance };
struct Step {
  Op op;
  int target;  // the object, or the milliseconds for advance
};

struct WaitCase {
  const char* name;
  std::string kinds;
  std::vector<Step> before;  // before the wait starts
  bool waitAll;
  std::uint32_t ms;
  std::vector<Step> during;  // once the waiter sleeps
  int result;
  std::uint64_t elapsed;  // clock milliseconds from the start of the wait to its end
  std::string after;
};

void apply(Objects& o, ManualClock& clock, const Step& s) {
  switch (s.op) {
    case Op::set: o.event(s.target).Set(); break;
    case Op::reset: o.event(s.target).ResetEvent(); break;
    case Op::pulse: o.event(s.target).Pulse(); break;
    case Op::release: ASSERT_TRUE(o.semaphore(s.target).Release()); break;
    case Op::advance: clock.advance(static_cast<std::uint64_t>(s.target)); break;
  }
}

constexpr int T = kWaitTimeout;
const Step set0{Op::set, 0}, set1{Op::set, 1}, set2{Op::set, 2}, reset0{Op::reset, 0}, pulse0{Op::pulse, 0},
    pulse1{Op::pulse, 1}, rel0{Op::release, 0}, rel1{Op::release, 1};
Step adv(int ms) { return {Op::advance, ms}; }

}  // namespace

TEST_F(SyncTest, WaitCases) {
  const WaitCase cases[] = {
      // Single objects: set before the wait, reset, time-outs, set and pulse during the wait.
      {"manual set before wait stays set", "m", {set0}, false, 0, {}, 0, 0, "1"},
      {"auto set before wait is taken", "a", {set0}, false, 0, {}, 0, 0, "0"},
      {"auto set twice is one signal", "a", {set0, set0}, false, 0, {}, 0, 0, "0"},
      {"reset before wait", "m", {set0, reset0}, false, 0, {}, T, 0, "0"},
      {"zero time-out on an unset event", "a", {}, false, 0, {}, T, 0, "0"},
      {"1024 ms wait ends at its deadline", "a", {}, false, 1024, {adv(1023), adv(1)}, T, 1024, "0"},
      {"auto set during wait", "a", {}, false, 1024, {adv(500), set0}, 0, 500, "0"},
      {"manual set during wait", "m", {}, false, 1024, {set0}, 0, 0, "1"},
      {"pulse with nobody waiting is lost", "m", {pulse0}, false, 0, {}, T, 0, "0"},
      {"manual pulse releases a waiter, leaves it reset", "m", {}, false, 1024, {pulse0}, 0, 0, "0"},
      {"auto pulse releases a waiter", "a", {}, false, 1024, {pulse0}, 0, 0, "0"},
      // Semaphores.
      {"semaphore released before wait", "s", {rel0, rel0}, false, 0, {}, 0, 0, "1"},
      {"semaphore released during wait", "s", {}, false, 1024, {rel0}, 0, 0, "0"},
      {"semaphore wait times out", "s", {}, false, 100, {adv(100)}, T, 100, "0"},
      // Wait for any.
      {"any: lowest signalled index", "aaa", {set1, set2}, false, 0, {}, 1, 0, "001"},
      {"any: only the returned one is taken", "aa", {set0, set1}, false, 0, {}, 0, 0, "01"},
      {"any: set during wait", "am", {}, false, 1024, {set1}, 1, 0, "01"},
      {"any: times out", "am", {}, false, 500, {adv(499), adv(1)}, T, 500, "00"},
      {"any: pulse of one", "mm", {}, false, 1024, {pulse1}, 1, 0, "00"},
      {"any: semaphore beside an event", "sm", {}, false, 1024, {rel0}, 0, 0, "00"},
      // Wait for all.
      {"all: one missing, nothing taken", "ma", {set0}, true, 0, {}, T, 0, "10"},
      {"all: autos taken together", "ma", {set0, set1}, true, 0, {}, 0, 0, "10"},
      {"all: last one set during wait", "ma", {set0}, true, 1024, {adv(10), set1}, 0, 10, "10"},
      {"all: set one by one during wait", "aaa", {}, true, 1024, {set2, set0, set1}, 0, 0, "000"},
      {"all: time-out leaves the signalled one", "aa", {set0}, true, 1024, {adv(1024)}, T, 1024, "10"},
      {"all: a pulse is no lasting signal", "mm", {set0}, true, 1024, {pulse1, adv(1024)}, T, 1024, "10"},
      {"all: semaphores and events", "sa", {rel0, set1}, true, 0, {}, 0, 0, "00"},
      {"all: semaphore released during wait", "sm", {set1}, true, 1024, {rel0}, 0, 0, "01"},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Objects o(c.kinds);
    for (const Step& s : c.before) apply(o, clock, s);
    const std::uint64_t start = clock.tickMs();
    std::atomic<int> result{-100};
    std::atomic<std::uint64_t> endedAt{0};
    std::thread waiter([&] {
      result = WaitForMultiple(o.all, c.waitAll, c.ms);
      endedAt = clock.tickMs();
    });
    if (!c.during.empty()) {
      awaitSleepers(1);
      for (const Step& s : c.during) apply(o, clock, s);
    }
    waiter.join();
    EXPECT_EQ(result.load(), c.result);
    EXPECT_EQ(endedAt.load() - start, c.elapsed);
    EXPECT_EQ(o.state(c.kinds), c.after);
  }
}

TEST_F(SyncTest, SingleObjectWaitMatchesWaitForOne) {
  Event e(Event::Reset::automatic);
  std::atomic<bool> got{false};
  std::thread t([&] { got = e.Wait(1024); });
  awaitSleepers(1);
  clock.advance(1024);
  t.join();
  EXPECT_FALSE(got);
  Semaphore s(1, 1);
  EXPECT_TRUE(s.Wait(0));
  EXPECT_FALSE(s.Wait(0));
}

TEST_F(SyncTest, AutoEventWakesExactlyOneOfManyWaiters) {
  Event e(Event::Reset::automatic);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (e.Wait(1000)) ++woke;
    });
  awaitSleepers(4);
  e.Set();
  clock.advance(1000);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_FALSE(e.IsSet());
}

TEST_F(SyncTest, SemaphoreReleaseWakesAsManyAsItGives) {
  Semaphore s(0, 10);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i)
    waiters.emplace_back([&] {
      if (s.Wait(1000)) ++woke;
    });
  awaitSleepers(5);
  std::uint32_t previous = 99;
  EXPECT_TRUE(s.Release(3, &previous));
  EXPECT_EQ(previous, 0u);
  clock.advance(1000);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 3);
  EXPECT_EQ(s.Count(), 0u);
}

TEST(Semaphore, CountStaysWithinItsMaximum) {
  Semaphore s(5, 3);
  EXPECT_EQ(s.Count(), 3u);
  EXPECT_FALSE(s.Release(1));
  EXPECT_FALSE(s.Release(0));
  EXPECT_TRUE(s.Wait(0));
  EXPECT_FALSE(s.Release(2));
  EXPECT_TRUE(s.Release(1));
  EXPECT_EQ(s.Count(), 3u);
}

TEST(WaitForMultiple, RefusesBadArguments) {
  Event a, b;
  std::vector<Waitable*> none;
  std::vector<Waitable*> twice{&a, &a};
  std::vector<Waitable*> withNull{&a, nullptr};
  std::vector<Event*> tooMany(kMaximumWaitObjects + 1, &b);
  EXPECT_EQ(WaitForMultiple(none, false, 0), kWaitFailed);
  EXPECT_EQ(WaitForMultiple(twice, true, 0), kWaitFailed);
  EXPECT_EQ(WaitForMultiple(withNull, false, 0), kWaitFailed);
  EXPECT_EQ(WaitForMultiple(tooMany, false, 0), kWaitFailed);
  a.Set();
  EXPECT_EQ(WaitForMultiple(twice, false, 0), 0);  // wait-any may name one twice
}

TEST_F(SyncTest, ManualClockSleepEndsWhenMoved) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    Clock::current().sleepMs(250);
    done = true;
  });
  awaitSleepers(1);
  clock.advance(249);
  clock.advance(1);
  t.join();
  EXPECT_TRUE(done);
}

// 64 threads each wait on their own event; one thread sets them in turn. Nobody wakes for
// another's event: every wake-up hands over a signal, and no waiter wakes with nothing for it.
TEST(SyncStress, SixtyFourWaitersWakeOnlyForTheirOwnEvent) {
  constexpr int kWaiters = 64, kRounds = 40;
  std::vector<std::unique_ptr<Event>> events;
  for (int i = 0; i < kWaiters; ++i) events.push_back(std::make_unique<Event>(Event::Reset::automatic));
  Event stop(Event::Reset::manual);
  Semaphore done(0, kWaiters);
  std::vector<int> wakes(kWaiters, 0);
  const std::uint64_t spuriousBefore = SpuriousWakeupCount();
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&, i] {
      Event* mine[] = {events[i].get(), &stop};
      for (;;) {
        const int which = WaitForMultiple(mine, false);
        if (which != 0) return;
        ++wakes[i];
        done.Release();
      }
    });
  for (int round = 0; round < kRounds; ++round)
    for (int i = 0; i < kWaiters; ++i) {
      events[i]->Set();
      ASSERT_TRUE(done.Wait(60000));  // its waiter has run before the next is set
    }
  stop.Set();
  for (auto& t : waiters) t.join();
  for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(wakes[i], kRounds) << i;
  EXPECT_EQ(SpuriousWakeupCount() - spuriousBefore, 0u);
}

// Several producers and consumers over one semaphore and a stop event: every signal given is
// taken exactly once, with none lost between the wait's check and its sleep.
TEST(SyncStress, NoSignalIsLostOrTakenTwice) {
  constexpr int kProducers = 3, kConsumers = 4, kEach = 3000;
  Semaphore items(0, 1u << 30);
  Event stop(Event::Reset::manual);
  std::atomic<int> taken{0};
  std::vector<std::thread> consumers;
  for (int i = 0; i < kConsumers; ++i)
    consumers.emplace_back([&] {
      Waitable* both[] = {&items, &stop};
      while (WaitForMultiple(both, false) == 0) ++taken;
    });
  std::vector<std::thread> producers;
  for (int i = 0; i < kProducers; ++i)
    producers.emplace_back([&] {
      for (int n = 0; n < kEach; ++n) ASSERT_TRUE(items.Release());
    });
  for (auto& t : producers) t.join();
  while (items.Count() != 0) std::this_thread::yield();
  stop.Set();
  for (auto& t : consumers) t.join();
  EXPECT_EQ(taken.load(), kProducers * kEach);
}

// Two threads each wait for all of the same pair of auto events while a third sets them: each
// pair of signals goes to exactly one of them, and the address-ordered locking never deadlocks.
TEST(SyncStress, WaitAllOverSharedEvents) {
  constexpr int kPairs = 2000;
  Event a(Event::Reset::automatic), b(Event::Reset::automatic), stop(Event::Reset::manual);
  Semaphore taken(0, 1u << 30);
  std::atomic<int> got{0};
  auto worker = [&](bool reversed) {
    Event* pair[] = {reversed ? &b : &a, reversed ? &a : &b};
    for (;;) {
      const int r = WaitForMultiple(pair, true, 50);
      if (r == 0) {
        ++got;
        taken.Release();
      } else if (stop.IsSet()) {
        return;
      }
    }
  };
  std::thread w1(worker, false), w2(worker, true);
  for (int i = 0; i < kPairs; ++i) {
    a.Set();
    b.Set();
    ASSERT_TRUE(taken.Wait(60000));
  }
  stop.Set();
  w1.join();
  w2.join();
  EXPECT_EQ(got.load(), kPairs);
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
  // A clock that only replaces the tick still ends timed waits in real time.
  Event never;
  EXPECT_FALSE(never.Wait(5));
  Clock::set(nullptr);
  EXPECT_NE(Clock::current().tickMs(), 42u);
}
