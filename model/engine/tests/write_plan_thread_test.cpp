// The write plan on the worker's thread: its requests to the setup window are answered by the
// user-interface thread, which keeps serving them while it waits for the plan.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "engine_test_support.h"
#include "model/engine/disc_descriptor.h"

namespace engine::testing {
namespace {

// Send from another thread queues the request and waits for the owner thread's answer.
class CrossThreadWindow : public ProgressWindow {
 public:
  long Send(ProgressMessage message, std::span<const std::uint32_t> values) override {
    Request r{message, values.empty() ? -1 : static_cast<long>(values[0])};
    std::unique_lock lock(mutex_);
    queue_.push_back(&r);
    changed_.notify_all();
    changed_.wait(lock, [&] { return r.done; });
    return r.answer;
  }
  // On the owner thread: answers requests until `finished` is ready.
  template <class F>
  void ServeUntil(std::future<F>& finished) {
    for (;;) {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
      while (!queue_.empty()) {
        Request* r = queue_.front();
        queue_.pop_front();
        EXPECT_EQ(std::this_thread::get_id(), owner_);
        seen.push_back({r->message, r->value});
        r->answer = r->message == ProgressMessage::kWritePlanned ? plannedAnswer : 0;
        r->done = true;
        changed_.notify_all();
      }
      lock.unlock();
      if (finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
    }
  }
  std::vector<std::pair<ProgressMessage, long>> seen;  // owner thread only
  long plannedAnswer = 0;

 private:
  struct Request {
    ProgressMessage message;
    long value;
    long answer = 0;
    bool done = false;
  };
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request*> queue_;  // guarded by mutex_
};

TEST(WritePlanThreads, PlanOnTheWorkerAsksTheWindowsThread) {
  ScopedEnvironment env;
  for (const long answer : {0L, 1L}) {
    DiscDescriptor disc;
    disc.AddSession();
    disc.GetFirstSession()->SetFileSystem(std::make_unique<FakeFileSystem>());
    CrossThreadWindow window;
    window.plannedAnswer = answer;
    disc.setupWindow = &window;
    std::future<int> plan = std::async(std::launch::async, [&] { return disc.PlanWrite(0, 1000, 1); });
    window.ServeUntil(plan);
    EXPECT_EQ(plan.get(), answer == 0 ? 0 : 1);
    EXPECT_EQ(window.seen, (std::vector<std::pair<ProgressMessage, long>>{{ProgressMessage::kEnableStop, 0},
                                                                          {ProgressMessage::kWritePlanned, -1},
                                                                          {ProgressMessage::kEnableStop, 1}}));
    EXPECT_EQ(disc.GetTargetDisc()->blocks, 12412u);
    disc.GetTrackBuffer().Release();
  }
}

}  // namespace
}  // namespace engine::testing
