// The kernel's dispatcher objects and system threads across threads: events of both kinds,
// semaphores, mutexes, waits with time-outs on a test clock, and requests completed from a
// system thread while the sender waits.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/ntkernel/ntkernel.h"

namespace nt {
namespace {

std::int64_t relative(std::int64_t ms) { return -ms * 10000; }

TEST(NtKernelThreads, EventsSemaphoresAndMutexesBetweenSystemThreads) {
  KEvent go(KEvent::notification);
  KEvent handOff(KEvent::synchronization);
  KSemaphore slots(0, 8);
  KMutex mutex;
  std::atomic<int> passed{0};
  int shared = 0;  // guarded by mutex
  std::vector<std::unique_ptr<SystemThread>> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(PsCreateSystemThread([&] {
      EXPECT_EQ(KeWaitForSingleObject(go), STATUS_SUCCESS);
      for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(KeWaitForSingleObject(mutex), STATUS_SUCCESS);
        ASSERT_EQ(KeWaitForSingleObject(mutex), STATUS_SUCCESS);  // owned: taken again
        ++shared;
        KeReleaseMutex(mutex);
        KeReleaseMutex(mutex);
      }
      EXPECT_EQ(KeWaitForSingleObject(handOff), STATUS_SUCCESS);  // one waiter per set
      ++passed;
      slots.release();
    }));
  }
  go.set();
  for (int i = 0; i < 4; ++i) {
    handOff.set();
    ASSERT_EQ(KeWaitForSingleObject(slots), STATUS_SUCCESS);
    EXPECT_EQ(passed.load(), i + 1);
  }
  for (auto& t : threads) EXPECT_EQ(KeWaitForSingleObject(*t), STATUS_SUCCESS);
  EXPECT_EQ(shared, 400);
  EXPECT_TRUE(go.readState());        // a notification event stays set
  EXPECT_FALSE(handOff.readState());  // a synchronization event let one through each time
  EXPECT_EQ(slots.readState(), 0u);
  EXPECT_TRUE(threads[0]->priority() >= LOW_REALTIME_PRIORITY);
}

TEST(NtKernelThreads, WaitsTimeOutOnTheKernelClock) {
  platform::ManualClock clock(1000);
  platform::Clock::set(&clock);
  KEvent never;
  KSemaphore none(0, 1);
  KMutex held;
  std::atomic<bool> holding{false};
  KEvent release;
  auto owner = PsCreateSystemThread([&] {
    KeWaitForSingleObject(held);
    holding = true;
    KeWaitForSingleObject(release);
    KeReleaseMutex(held);
  }, 0);
  while (!holding) std::this_thread::yield();

  const std::int64_t zero = 0, fifty = relative(50);
  EXPECT_EQ(KeWaitForSingleObject(never, &zero), STATUS_TIMEOUT);
  EXPECT_EQ(KeWaitForSingleObject(held, &zero), STATUS_TIMEOUT);
  std::atomic<int> timedOut{0};
  auto waiter = PsCreateSystemThread([&] {
    if (KeWaitForSingleObject(none, &fifty) == STATUS_TIMEOUT) ++timedOut;
    if (KeWaitForSingleObject(held, &fifty) == STATUS_TIMEOUT) ++timedOut;
  }, 0);
  while (clock.sleepers() == 0) std::this_thread::yield();
  clock.advance(60);
  // The mutex wait looks at the clock again on its own.
  while (timedOut.load() < 2) {
    clock.advance(60);
    std::this_thread::yield();
  }
  EXPECT_EQ(KeWaitForSingleObject(*waiter), STATUS_SUCCESS);
  release.set();
  EXPECT_EQ(KeWaitForSingleObject(*owner), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(held, &zero), STATUS_SUCCESS);
  KeReleaseMutex(held);

  // Delays and the tick count follow the same clock.
  const std::uint64_t before = tickMs();
  auto sleeper = PsCreateSystemThread([] { KeDelayExecutionThread(relative(200)); }, 0);
  while (clock.sleepers() == 0) std::this_thread::yield();
  clock.advance(200);
  EXPECT_EQ(KeWaitForSingleObject(*sleeper), STATUS_SUCCESS);
  EXPECT_GE(tickMs() - before, 200u);
  EXPECT_EQ(KeQueryTickCount() * KeQueryTimeIncrement() / 10000, tickMs());
  waiter.reset();
  owner.reset();
  sleeper.reset();
  platform::Clock::set(nullptr);
}

TEST(NtKernelThreads, WaitForAnyAndAll) {
  KEvent a, b(KEvent::synchronization);
  KSemaphore s(0, 4);
  platform::Waitable* objects[] = {&a.event(), &b.event(), &s.semaphore()};
  auto setter = PsCreateSystemThread([&] { s.release(2); }, 0);
  EXPECT_EQ(KeWaitForMultipleObjects(objects, false), 2);
  setter.reset();
  const std::int64_t zero = 0;
  EXPECT_EQ(KeWaitForMultipleObjects(objects, true, &zero), STATUS_TIMEOUT);
  auto both = PsCreateSystemThread([&] {
    a.set();
    b.set();
  }, 0);
  EXPECT_EQ(KeWaitForMultipleObjects(objects, true), 0);
  both.reset();
  EXPECT_FALSE(b.readState());  // taken by the wait
  EXPECT_EQ(s.readState(), 0u);
  EXPECT_EQ(KeWaitForMultipleObjects({}, false, &zero), STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace nt
