#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "model/engine/asynch_io_mgr.h"
#include "platform/core/testing/blocked_waits.h"
#include "platform/core/thread.h"

namespace engine::testing {
namespace {

using namespace std::chrono_literals;

// A manager whose two sides are scripted by the test.
class Scripted : public CAsynchIoMgr {
 public:
  using Side = std::function<int(Region&, int call)>;
  Scripted(std::uint32_t size, Side produce, Side consume)
      : CAsynchIoMgr(size), produce_(std::move(produce)), consume_(std::move(consume)) {}
  ~Scripted() override { Stop(true); }
  int Produce(Region& r) override { return produce_(r, produceCalls++); }
  int Consume(Region& r) override {
    const int answer = consume_(r, consumeCalls++);
    std::lock_guard<std::mutex> lock(m);
    offered.push_back(r.length);
    consumed.insert(consumed.end(), r.start, r.start + r.used);
    return answer;
  }
  std::atomic<int> produceCalls{0}, consumeCalls{0};
  std::mutex m;
  std::vector<std::uint32_t> offered;
  std::vector<std::uint8_t> consumed;

 private:
  Side produce_, consume_;
};

// Puts `n` bytes counting on from `next` into the region.
int fill(CAsynchIoMgr::Region& r, std::uint32_t n, std::uint8_t& next) {
  r.used = std::min(n, r.length);
  for (std::uint32_t i = 0; i < r.used; ++i) r.start[i] = next++;
  return CAsynchIoMgr::kContinue;
}

int takeAll(CAsynchIoMgr::Region& r, int) {
  r.used = r.length;
  return CAsynchIoMgr::kContinue;
}

void waitEnd(CAsynchIoMgr& m) {
  auto done = std::async(std::launch::async, [&] { m.WaitForEnd(); });
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready) << "the threads did not end";
}

}  // namespace

// A 100-byte ring: the waiting consumer is first woken at 50 bytes, and after the producer's end
// it takes the last 5 bytes although they are fewer than a tenth of the ring.
TEST(AsynchIo, ConsumerWakesAtHalfAndDrainsAfterEnd) {
  platform::testing::BlockedWaits waits;
  std::uint8_t next = 0;
  std::promise<void> firstConsume;
  auto consumedOnce = firstConsume.get_future().share();
  Scripted m(
      100,
      [&](CAsynchIoMgr::Region& r, int call) {
        switch (call) {
          case 0:
            // Below the low mark: the consumer, once started, has to wait.
            fill(r, 9, next);
            return CAsynchIoMgr::kContinue;
          case 1:
            // The rest once the consumer waits: it is not to take the first bytes on their own.
            EXPECT_TRUE(waits.awaitMoreThan("df-consumer", 0)) << "the consumer never waited";
            return fill(r, 41, next);
          default:
            consumedOnce.wait();
            fill(r, 5, next);
            return CAsynchIoMgr::kLastData;
        }
      },
      [&](CAsynchIoMgr::Region& r, int call) {
        takeAll(r, call);
        if (call == 0) firstConsume.set_value();
        return CAsynchIoMgr::kContinue;
      });
  ASSERT_TRUE(m.IsUsable());
  ASSERT_TRUE(m.Start());
  waitEnd(m);
  EXPECT_TRUE(m.IsFinished());
  EXPECT_EQ(m.offered, (std::vector<std::uint32_t>{50, 5}));
  ASSERT_EQ(m.consumed.size(), 55u);
  for (std::size_t i = 0; i < m.consumed.size(); ++i) ASSERT_EQ(m.consumed[i], i);
  EXPECT_EQ(m.GetProducerStatus(), CAsynchIoMgr::kEndOfData);
  EXPECT_EQ(m.GetConsumerStatus(), CAsynchIoMgr::kRunning);
}

// Data running through the ring many times arrives whole and in order, across the wrap.
TEST(AsynchIo, StreamSurvivesWrapping) {
  std::uint8_t next = 0;
  std::uint32_t produced = 0;
  Scripted m(
      1000,
      [&](CAsynchIoMgr::Region& r, int) {
        fill(r, std::min<std::uint32_t>(37, 100000 - produced), next);
        produced += r.used;
        return produced == 100000 ? CAsynchIoMgr::kLastData : CAsynchIoMgr::kContinue;
      },
      [&](CAsynchIoMgr::Region& r, int) {
        r.used = std::min<std::uint32_t>(r.length, 61);
        return CAsynchIoMgr::kContinue;
      });
  ASSERT_TRUE(m.Start());
  waitEnd(m);
  ASSERT_EQ(m.consumed.size(), 100000u);
  for (std::size_t i = 0; i < m.consumed.size(); ++i) ASSERT_EQ(m.consumed[i], static_cast<std::uint8_t>(i)) << i;
}

// A producer answering "last" with nothing ends; the consumer drains what is buffered.
TEST(AsynchIo, EmptyLastAnswerEndsCleanly) {
  std::uint8_t next = 0;
  Scripted m(
      100,
      [&](CAsynchIoMgr::Region& r, int call) {
        if (call == 0) return fill(r, 30, next);
        r.used = 0;
        return CAsynchIoMgr::kLastData;
      },
      takeAll);
  ASSERT_TRUE(m.Start());
  waitEnd(m);
  EXPECT_EQ(m.consumed.size(), 30u);
  EXPECT_EQ(m.GetProducerStatus(), CAsynchIoMgr::kEndOfData);
}

// A consumer error wakes the producer waiting for space, which ends without producing more.
TEST(AsynchIo, ConsumerErrorWakesWaitingProducer) {
  platform::testing::BlockedWaits waits;
  std::uint8_t next = 0;
  Scripted m(
      100, [&](CAsynchIoMgr::Region& r, int) { return fill(r, 100, next); },
      [&](CAsynchIoMgr::Region& r, int) {
        // The ring is full: the producer's only wait is the one for space.
        EXPECT_TRUE(waits.awaitMoreThan("df-producer", 0)) << "the producer never waited for space";
        r.used = 0;
        return 7;
      });
  ASSERT_TRUE(m.Start());
  waitEnd(m);
  EXPECT_EQ(m.produceCalls.load(), 1);
  EXPECT_EQ(m.GetConsumerStatus(), CAsynchIoMgr::kError);
  EXPECT_EQ(m.GetProducerStatus(), CAsynchIoMgr::kRunning) << "ended by the other side, not by an error of its own";
}

// Stop with waiting returns once both threads ended: with the producer waiting for space, and
// with the consumer waiting for data.
TEST(AsynchIo, StopWithWaitEndsBothThreads) {
  for (bool producerWaits : {true, false}) {
    platform::testing::BlockedWaits waits;
    std::uint8_t next = 0;
    Scripted m(
        100,
        [&](CAsynchIoMgr::Region& r, int call) {
          if (producerWaits || call == 0) return fill(r, producerWaits ? 100 : 5, next);
          std::this_thread::sleep_for(5ms);
          r.used = 0;
          return CAsynchIoMgr::kContinue;
        },
        [&](CAsynchIoMgr::Region& r, int) {
          std::this_thread::sleep_for(5ms);
          r.used = 0;
          return CAsynchIoMgr::kContinue;
        });
    ASSERT_TRUE(m.Start());
    // The side that waits is asleep in its wait before the stop (the other keeps running).
    ASSERT_TRUE(waits.awaitMoreThan(producerWaits ? "df-producer" : "df-consumer", 0)) << producerWaits;
    auto stopped = std::async(std::launch::async, [&] { m.Stop(true); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(m.IsFinished()) << producerWaits;
    EXPECT_EQ(m.GetProducerStatus(), CAsynchIoMgr::kStopped);
    EXPECT_EQ(m.GetConsumerStatus(), CAsynchIoMgr::kStopped);
  }
}

// The threads ask for the manager's priority before they run their side.
TEST(AsynchIo, ThreadsRunAtTheManagersPriority) {
  std::atomic<int> producerLevel{99};
  Scripted m(
      100,
      [&](CAsynchIoMgr::Region& r, int) {
        producerLevel = static_cast<int>(platform::currentThreadPriority());
        r.used = 0;
        return CAsynchIoMgr::kLastData;
      },
      takeAll);
  m.SetThreadPriority(-1);
  ASSERT_TRUE(m.Start());
  waitEnd(m);
  EXPECT_EQ(producerLevel, static_cast<int>(platform::ThreadPriority::belowNormal));
}

}  // namespace engine::testing
