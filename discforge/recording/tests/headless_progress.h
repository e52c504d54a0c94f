#pragma once
// A headless stand-in for the recording progress dialog: it queues what the output posts and
// what the writer thread hands back, dispatches each message to the output's step as the dialog
// does, runs the timers the output starts, and records the writer states it was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "discforge/engine/disc_descriptor.h"
#include "discforge/recording/recorder_output.h"

namespace recording::testing {

class HeadlessProgress : public engine::ProgressWindow, public RecorderWindow {
 public:
  // Runs the passes to the end; 1 when the last ended with result 0. Fails the test when nothing
  // arrives for a long while (a track that never ends).
  int Run(CRecorderOutput& output, std::uint16_t passes) {
    output_ = &output;
    passes_ = passes;
    done_ = false;
    output.progressWindow = this;
    output.recorderWindow = this;
    Post(engine::DPM_STARTCOPY);
    while (!done_) {
      std::function<void()> call;
      {
        std::unique_lock lock(m_);
        const auto quiet = timers_.empty() ? std::chrono::milliseconds(120000) : std::chrono::milliseconds(5);
        if (!cv_.wait_for(lock, quiet, [&] { return !queue_.empty(); })) {
          if (timers_.empty()) {
            ADD_FAILURE() << "the output stalled";
            return 0;
          }
          const std::map<unsigned, unsigned> timers = timers_;
          lock.unlock();
          for (const auto& [id, ms] : timers) {
            ++ticks[id];
            if (id != kWritingTimerId || output.fixationTimer) output.FixationTimerTick(id);
          }
          continue;
        }
        call = std::move(queue_.front());
        queue_.pop_front();
      }
      call();
    }
    output.progressWindow = nullptr;
    output.recorderWindow = nullptr;
    return output.result == kOutputOk ? 1 : 0;
  }

  long Send(std::uint32_t message, std::span<const std::uint32_t> values) override {
    if (message == engine::DPM_WRITERSTATE && !values.empty()) {
      states.push_back(int(values[0]));
      if (onState) onState(int(values[0]));
    }
    return 0;
  }
  void Post(std::uint32_t message, std::uint32_t = 0) override {
    RunOnUiThread([this, message] { dispatch(message); });
  }
  long ConfirmSkip(const std::vector<engine::TrackDescriptor*>& tracks) override {
    for (const auto* t : tracks) confirmed.push_back(t->GetName());
    return confirmAnswer;
  }
  void StartTimer(unsigned id, unsigned ms) override {
    std::scoped_lock guard(m_);
    timers_[id] = ms;
    ++started[id];
  }
  void StopTimer(unsigned id) override {
    std::scoped_lock guard(m_);
    timers_.erase(id);
  }
  void RunOnUiThread(std::function<void()> call) override {
    {
      std::scoped_lock guard(m_);
      queue_.push_back(std::move(call));
    }
    cv_.notify_one();
  }

  std::vector<int> states;
  std::function<void(int)> onState;
  std::vector<std::string> confirmed;
  long confirmAnswer = 1;
  int trackDone = 0;
  int completions = 0;
  std::map<unsigned, int> started, ticks;

 private:
  void dispatch(std::uint32_t message) {
    CRecorderOutput& o = *output_;
    switch (message) {
      case engine::DPM_STARTCOPY:
        o.BeginPass();
        // No background generation here: it has "ended" at once.
        if (o.passIndex == 0 && o.GetDisc()->HasFileSystem() && o.result == kOutputOk) o.StartAfterGeneration();
        break;
      case engine::DPM_CONTINUE: o.NextSession(); break;
      case engine::DPM_NEXTTRACK: o.NextTrack(); break;
      case engine::DPM_TRACKDONE:
        ++trackDone;
        o.TrackEnded();
        break;
      case engine::DPM_FIXATIONDONE: o.AfterFixation(); break;
      case engine::DPM_COMPLETE:
        ++completions;
        o.EndCopy();
        if (o.result == kOutputOk && o.passIndex + 1 < passes_)
          Post(engine::DPM_NEXTCOPY);
        else
          done_ = true;
        break;
      case engine::DPM_NEXTCOPY:
        o.BeginCopy();
        Post(engine::DPM_STARTCOPY);
        break;
      default: break;
    }
  }

  CRecorderOutput* output_ = nullptr;
  std::uint16_t passes_ = 1;
  bool done_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::map<unsigned, unsigned> timers_;
};

}  // namespace recording::testing
