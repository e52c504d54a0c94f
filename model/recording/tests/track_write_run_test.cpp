// A track written on a writer thread while the waiting thread serves its queue: the end arrives
// there exactly once, whatever the driver did, and the process priority comes back in every case.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "model/device/null_device.h"
#include "model/recording/track_write_run.h"
#include "platform/core/handle_table.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

// The progress window's queue: posted calls run on the thread that pumps it.
class Queue {
 public:
  void post(std::function<void()> f) {
    std::scoped_lock guard(m_);
    calls_.push_back(std::move(f));
    cv_.notify_all();
  }
  // Runs queued calls until `done`, polling `idle` between them; false after a generous wait.
  bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& idle = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      std::function<void()> f;
      {
        std::unique_lock lock(m_);
        if (!cv_.wait_until(lock, deadline, [&] { return !calls_.empty() || idle; }) && calls_.empty()) return false;
        if (!calls_.empty()) {
          f = std::move(calls_.front());
          calls_.pop_front();
        }
      }
      if (f)
        f();
      else if (idle)
        idle();
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }
  std::size_t pending() {
    std::scoped_lock guard(m_);
    return calls_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
};

// A recorder whose WriteTrack answers as scripted, calling back or not, from its own thread or
// from a thread of its own making.
class ScriptedWriter : public device::CNullDevice {
 public:
  enum class Callback { none, inline_, otherThread };
  bool WriteTrack() override {
    ++writes;
    niceDuring = ::getpriority(PRIO_PROCESS, 0);
    if (callback != Callback::none) {
      auto call = [this] {
        if (const auto* done =
                platform::HandleTable::process().get<device::TrackCompletionCallback>(source_.completionCallback))
          (*done)(source_.completionValue);
      };
      if (callback == Callback::inline_)
        call();
      else
        std::thread(call).join();
    }
    return answer;
  }
  bool answer = true;
  Callback callback = Callback::inline_;
  int writes = 0;
  int niceDuring = 0;
};

class TrackWriteRunTest : public platform::testing::HomeFixture {
 protected:
  struct End {
    int count = 0;
    bool written = false, calledBack = false;
  };
  std::unique_ptr<TrackWriteRun> run(device::TargetDevice& device, End& end, bool raise = false) {
    TrackWriteRun::Options o;
    o.raisePriority = raise;
    return std::make_unique<TrackWriteRun>(
        device, [this](std::function<void()> f) { queue_.post(std::move(f)); },
        [&end](bool written, bool calledBack) {
          ++end.count;
          end.written = written;
          end.calledBack = calledBack;
        },
        o);
  }
  static common::TrackWriterSource source(std::uint32_t length) {
    common::TrackWriterSource s;
    s.trackLength = length;
    return s;
  }
  Queue queue_;
};

TEST_F(TrackWriteRunTest, EachTrackEndsOnceOnTheWaitingThread) {
  struct Case {
    const char* what;
    ScriptedWriter::Callback callback;
    bool answer;
  } cases[] = {
      {"called back on the writer", ScriptedWriter::Callback::inline_, true},
      {"called back from another thread", ScriptedWriter::Callback::otherThread, true},
      {"never calls back", ScriptedWriter::Callback::none, true},
      {"fails without calling back", ScriptedWriter::Callback::none, false},
      {"fails and calls back", ScriptedWriter::Callback::inline_, false},
  };
  const std::thread::id self = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedWriter device;
    device.callback = c.callback;
    device.answer = c.answer;
    End end;
    std::thread::id endedOn;
    auto r = run(device, end);
    ASSERT_TRUE(r->Start(source(4704)));
    ASSERT_TRUE(queue_.pumpUntil([&] {
      if (end.count) endedOn = std::this_thread::get_id();
      return end.count != 0;
    }));
    r->Join();
    // Nothing more arrives: the end was posted once.
    while (queue_.pending()) queue_.pumpUntil([&] { return queue_.pending() == 0; });
    EXPECT_EQ(end.count, 1);
    EXPECT_EQ(endedOn, self);
    EXPECT_EQ(end.written, c.answer);
    EXPECT_EQ(end.calledBack, c.callback != ScriptedWriter::Callback::none);
    EXPECT_EQ(device.writes, 1);
    EXPECT_TRUE(r->HasEnded());
  }
}

TEST_F(TrackWriteRunTest, TwoTracksOnTheNullDeviceWithProgressPolled) {
  ASSERT_TRUE(platform::Profile().WriteProfileInt("Null Device", "ProgressBlocks", 1).isOk());
  device::CNullDevice device;
  device.SetSleeper([](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::microseconds(100)); });
  common::TrackAttributes t;
  t.SetBlockSize(2352);
  device.SetTrackAttributes(t);
  for (std::uint32_t blocks : {40u, 75u}) {
    SCOPED_TRACE(blocks);
    End end;
    auto r = run(device, end);
    ASSERT_TRUE(r->Start(source(2352 * blocks)));
    std::uint32_t last = 0;
    bool started = false, backwards = false;
    // The waiting thread polls the progress as the window's timer does; the previous track's
    // position stands until the writer starts this one.
    ASSERT_TRUE(queue_.pumpUntil([&] { return end.count != 0; },
                                 [&] {
                                   std::uint32_t position = 0;
                                   device.GetProgressParams(&position, nullptr);
                                   started = started || position == 0;
                                   backwards = backwards || (started && position < last);
                                   if (started) last = position;
                                 }));
    r->Join();
    EXPECT_FALSE(backwards);
    EXPECT_TRUE(end.written);
    EXPECT_TRUE(end.calledBack);
    std::uint32_t position = 0;
    device.GetProgressParams(&position, nullptr);
    EXPECT_EQ(position, 2352 * blocks);
  }
}

TEST_F(TrackWriteRunTest, PriorityComesBackInEveryCase) {
  const int before = ::getpriority(PRIO_PROCESS, 0);
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    ScriptedWriter device;
    device.answer = answer;
    device.callback = ScriptedWriter::Callback::none;
    End end;
    auto r = run(device, end, true);
    ASSERT_TRUE(r->Start(source(4704)));
    // Raised while the track is written when the system allows it (CAP_SYS_NICE), else unchanged.
    const int during = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_LE(during, before);
    ASSERT_TRUE(queue_.pumpUntil([&] { return end.count != 0; }));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
  }
  // A run that goes before its end is delivered (the window closed) gives the level back too.
  ScriptedWriter device;
  End end;
  {
    auto r = run(device, end, true);
    ASSERT_TRUE(r->Start(source(4704)));
    r->Join();
  }
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
  ASSERT_TRUE(queue_.pumpUntil([&] { return queue_.pending() == 0; }));
  EXPECT_EQ(end.count, 0);
}

}  // namespace
}  // namespace recording
