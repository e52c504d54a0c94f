// The kernel's dispatcher objects and system threads across threads: events of both kinds,
// semaphores, mutexes, waits with time-outs on a test clock, and a request completed from a
// system thread through a filter's completion routine while the sender waits.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/ntkernel/ntkernel.h"

namespace nt {
namespace {

// Runs dispatcher objects and requests across real threads, using flags, counters and the clock's
// sleeper count to bring the threads into a known state before each check. Time-outs are 64-bit
// counts of 100 ns units, negative when relative to now, so 50 ms becomes -500000. The clock test
// replaces the process-wide clock and must end its threads before restoring it. The last test
// stacks a filter over a device that completes from another thread, so the sender's wait, the
// completion routine and the worker all meet in one request.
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
        // The mutex counts its owner's acquisitions, so the two waits need two releases; one fewer
        // would leave the other threads blocked.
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
    // The next set comes only after the released thread has reported through slots. Two sets in a
    // row could merge into one on an event that is already set, leaving a thread waiting for good.
    // Because passed is raised before the release, the count is exactly i + 1 here.
    handOff.set();
    ASSERT_EQ(KeWaitForSingleObject(slots), STATUS_SUCCESS);
    EXPECT_EQ(passed.load(), i + 1);
  }
  // Waiting for the threads to end makes the plain read of shared below valid: 4 threads times 100
  // rounds is 400.
  for (auto& t : threads) EXPECT_EQ(KeWaitForSingleObject(*t), STATUS_SUCCESS);
  EXPECT_EQ(shared, 400);
  EXPECT_TRUE(go.readState());        // a notification event stays set
  EXPECT_FALSE(handOff.readState());  // a synchronization event let one through each time
  EXPECT_EQ(slots.readState(), 0u);
  EXPECT_TRUE(threads[0]->priority() >= LOW_REALTIME_PRIORITY);
}

TEST(NtKernelThreads, WaitsTimeOutOnTheKernelClock) {
  platform::ManualClock clock(1000);
  // The clock is process-wide, and this one is a local variable, so it has to be replaced again
  // before the test returns.
  platform::Clock::set(&clock);
  KEvent never;
  KSemaphore none(0, 1);
  KMutex held;
  std::atomic<bool> holding{false};
  KEvent release;
  // Another thread must own the mutex, because a wait by its owner would succeed at once instead
  // of timing out.
  auto owner = PsCreateSystemThread(
      [&] {
        KeWaitForSingleObject(held);
        holding = true;
        KeWaitForSingleObject(release);
        KeReleaseMutex(held);
      },
      0);
  while (!holding) std::this_thread::yield();

  // A time-out of zero polls: the wait returns at once if the object is not available.
  const std::int64_t zero = 0, fifty = relative(50);
  EXPECT_EQ(KeWaitForSingleObject(never, &zero), STATUS_TIMEOUT);
  EXPECT_EQ(KeWaitForSingleObject(held, &zero), STATUS_TIMEOUT);
  std::atomic<int> timedOut{0};
  auto waiter = PsCreateSystemThread(
      [&] {
        if (KeWaitForSingleObject(none, &fifty) == STATUS_TIMEOUT) ++timedOut;
        if (KeWaitForSingleObject(held, &fifty) == STATUS_TIMEOUT) ++timedOut;
      },
      0);
  while (clock.sleepers() == 0) std::this_thread::yield();
  // The waiter is already asleep on the clock here. Advancing earlier would also move the start of
  // its relative 50 ms, and the step of 60 would not end the wait.
  clock.advance(60);
  // The mutex wait looks at the clock again on its own.
  while (timedOut.load() < 2) {
    // The second wait starts after the first has timed out and counts its own 50 ms from then, so
    // time is moved on until both have ended.
    clock.advance(60);
    std::this_thread::yield();
  }
  EXPECT_EQ(KeWaitForSingleObject(*waiter), STATUS_SUCCESS);
  release.set();
  EXPECT_EQ(KeWaitForSingleObject(*owner), STATUS_SUCCESS);
  // The owner has released the mutex and ended, so even a zero time-out obtains it now.
  EXPECT_EQ(KeWaitForSingleObject(held, &zero), STATUS_SUCCESS);
  KeReleaseMutex(held);

  // Delays and the tick count follow the same clock.
  const std::uint64_t before = tickMs();
  auto sleeper = PsCreateSystemThread([] { KeDelayExecutionThread(relative(200)); }, 0);
  while (clock.sleepers() == 0) std::this_thread::yield();
  clock.advance(200);
  EXPECT_EQ(KeWaitForSingleObject(*sleeper), STATUS_SUCCESS);
  EXPECT_GE(tickMs() - before, 200u);
  // The tick count times the increment is in 100 ns units, and 10000 of them make a millisecond.
  EXPECT_EQ(KeQueryTickCount() * KeQueryTimeIncrement() / 10000, tickMs());
  // The thread objects go before the clock they used is replaced.
  waiter.reset();
  owner.reset();
  sleeper.reset();
  platform::Clock::set(nullptr);
}

TEST(NtKernelThreads, WaitForAnyAndAll) {
  KEvent a, b(KEvent::synchronization);
  KSemaphore s(0, 4);
  platform::Waitable* objects[] = {&a.event(), &b.event(), &s.semaphore()};
  // Two units are released: the wait for any takes one, and the other is left for the wait for all
  // below.
  auto setter = PsCreateSystemThread([&] { s.release(2); }, 0);
  EXPECT_EQ(KeWaitForMultipleObjects(objects, false), 2);
  setter.reset();
  const std::int64_t zero = 0;
  // The semaphore has a unit but neither event is set. The failed wait must not take that unit, or
  // the later wait for all three could never finish.
  EXPECT_EQ(KeWaitForMultipleObjects(objects, true, &zero), STATUS_TIMEOUT);
  auto both = PsCreateSystemThread(
      [&] {
        a.set();
        b.set();
      },
      0);
  EXPECT_EQ(KeWaitForMultipleObjects(objects, true), 0);
  both.reset();
  EXPECT_FALSE(b.readState());  // taken by the wait
  EXPECT_EQ(s.readState(), 0u);
  EXPECT_EQ(KeWaitForMultipleObjects({}, false, &zero), STATUS_INVALID_PARAMETER);
}

// A lower device that completes its requests later from a system thread, and a filter over it
// that passes requests down with a completion routine.
struct Stack {
  static inline std::atomic<int> completions{0};
  static inline DeviceObject* seenUpper = nullptr;
  static inline std::unique_ptr<SystemThread> worker;

  static NTSTATUS lowerControl(DeviceObject*, Irp* irp) {
    // Marked pending before the worker starts, since the worker may complete the request before
    // this routine has returned.
    IoMarkIrpPending(irp);
    // Kept in a static so that the thread object outlives this call; the test resets it after each
    // request.
    worker = PsCreateSystemThread(
        [irp] {
          auto* b = static_cast<std::uint8_t*>(irp->systemBuffer);
          b[0] = 0x5A;
          irp->ioStatus.status = STATUS_SUCCESS;
          irp->ioStatus.information = 1;
          IoCompleteRequest(irp);
        },
        0);
    return STATUS_PENDING;
  }
  static NTSTATUS filterDone(DeviceObject* d, Irp* irp, void* context) {
    ++completions;
    seenUpper = d;
    // The lower device's pending mark is passed up to the filter's own stack location, because the
    // filter returned that device's STATUS_PENDING as its own.
    if (irp->pendingReturned) IoMarkIrpPending(irp);
    static_cast<std::uint8_t*>(irp->systemBuffer)[0] ^= *static_cast<std::uint8_t*>(context);
    return STATUS_SUCCESS;
  }
  // Static because the completion routine reads it through its context pointer after filterControl
  // may have returned.
  static inline std::uint8_t key = 0x0F;
  static NTSTATUS filterControl(DeviceObject* d, Irp* irp) {
    // The filter needs its own stack location for its completion routine, so the parameters are
    // copied to the next one instead of the current one being handed down.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, filterDone, &key, true, true, true);
    return IoCallDriver(d->lowerDevice, irp);
  }
  static NTSTATUS lowerEntry(DriverObject* d, const char*) {
    d->majorFunction[IRP_MJ_DEVICE_CONTROL] = lowerControl;
    return STATUS_SUCCESS;
  }
  static NTSTATUS filterEntry(DriverObject* d, const char*) {
    d->majorFunction[IRP_MJ_DEVICE_CONTROL] = filterControl;
    return STATUS_SUCCESS;
  }
};

TEST(NtKernelThreads, FilterOverAPendingDeviceSeesItsCompletion) {
  DriverObject *lowerDriver = nullptr, *filterDriver = nullptr;
  ASSERT_EQ(createDriver("KtLower", Stack::lowerEntry, &lowerDriver), STATUS_SUCCESS);
  ASSERT_EQ(createDriver("KtFilter", Stack::filterEntry, &filterDriver), STATUS_SUCCESS);
  DeviceObject *lower = nullptr, *filter = nullptr, *under = nullptr;
  ASSERT_EQ(IoCreateDevice(lowerDriver, 0, "\\Device\\KtLower0", 0x22, 0, false, &lower), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateDevice(lowerDriver, 0, "\\device\\ktlower0", 0x22, 0, false, &under), STATUS_OBJECT_NAME_COLLISION);
  ASSERT_EQ(IoCreateDevice(filterDriver, 40, "\\Device\\KtFilter0", 0x22, 0, false, &filter), STATUS_SUCCESS);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(filter->deviceExtension) % 16, 0u);
  // The last of the 40 requested extension bytes, showing that it is zeroed to its end.
  EXPECT_EQ(static_cast<std::uint8_t*>(filter->deviceExtension)[39], 0);
  ASSERT_EQ(IoAttachDevice(filter, "\\DEVICE\\KTLOWER0", &under), STATUS_SUCCESS);
  EXPECT_EQ(under, lower);
  // One location for the filter itself plus one for the device below it.
  EXPECT_EQ(filter->stackSize, 2);
  EXPECT_EQ(lower->attachedDevice, filter);

  std::uint8_t b[4] = {};
  std::uintptr_t got = 0;
  // The request names the lower device but enters at the top of its stack, so the filter sees it
  // first. The worker stores 0x5A, and the filter's XOR with 0x0F makes it 0x55.
  EXPECT_EQ(deviceControl("\\Device\\KtLower0", 0x222004, nullptr, 0, b, 4, &got), STATUS_SUCCESS);
  EXPECT_EQ(b[0], 0x5A ^ 0x0F);  // the filter's completion routine ran before the data came back
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(Stack::completions.load(), 1);
  EXPECT_EQ(Stack::seenUpper, filter);
  Stack::worker.reset();

  // Detached, the device's stack is its own again.
  IoDetachDevice(lower);
  DeviceObject* top = nullptr;
  ASSERT_EQ(IoGetDeviceObjectPointer("\\Device\\KtLower0", &top), STATUS_SUCCESS);
  EXPECT_EQ(top, lower);
  EXPECT_EQ(deviceControl("\\Device\\KtLower0", 0x222004, nullptr, 0, b, 4, &got), STATUS_SUCCESS);
  EXPECT_EQ(b[0], 0x5A);
  Stack::worker.reset();
  unloadDriver(filterDriver);
  unloadDriver(lowerDriver);
  EXPECT_EQ(findDevice("\\Device\\KtLower0"), nullptr);
  // The name is looked up before the control code matters, so an arbitrary code will do.
  EXPECT_EQ(deviceControl("\\Device\\KtLower0", 1, nullptr, 0, b, 4), STATUS_OBJECT_NAME_NOT_FOUND);
}

}  // namespace
}  // namespace nt
