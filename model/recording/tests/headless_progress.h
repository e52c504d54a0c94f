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

#include "model/engine/disc_descriptor.h"
#include "model/recording/disc_image_output.h"
#include "model/recording/recorder_output.h"

namespace recording::testing {

class HeadlessProgress : public engine::ProgressWindow, public RecorderWindow {
 public:
  // Runs the passes to the end; 1 when the last ended with result 0. Fails the test when nothing
  // arrives for a long while (a track that never ends).
  int Run(CDiscOutput& output, std::uint16_t passes) {
    output_ = &output;
    recorder_ = dynamic_cast<CRecorderOutput*>(&output);
    passes_ = passes;
    done_ = false;
    pass_ = 0;
    output.progressWindow = this;
    if (recorder_) recorder_->recorderWindow = this;
    if (auto* image = dynamic_cast<CDiscImageOutput*>(&output)) image->recorderWindow = this;
    output.ShowModeLabels();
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
            if (id != kWritingTimerId || (recorder_ && recorder_->fixationTimer)) output.FixationTimerTick(id);
          }
          continue;
        }
        call = std::move(queue_.front());
        queue_.pop_front();
      }
      call();
    }
    output.progressWindow = nullptr;
    if (recorder_) recorder_->recorderWindow = nullptr;
    return output.result == kOutputOk ? 1 : 0;
  }

  long Send(std::uint32_t message, std::span<const std::uint32_t> values) override {
    if (message == engine::DPM_WRITERSTATE && !values.empty()) {
      states.push_back(int(values[0]));
      if (onState) onState(int(values[0]));
    }
    return 0;
  }
  long SendText(std::uint32_t message, const char* text) override {
    if (message == engine::DPM_STATUSTEXT && text) statusTexts.push_back(text);
    return 0;
  }
  void SetModeLabels(const std::string& speed, const std::string& mode) override { modeLabels = {speed, mode}; }
  void SetImageName(const std::string& path) override { imageName = path; }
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
  std::vector<std::string> statusTexts;
  std::pair<std::string, std::string> modeLabels;
  std::string imageName;
  // Called at each DPM_COMPLETE before the output's EndCopy (tests stop a run here).
  std::function<void(CDiscOutput&)> onComplete;
  std::function<void(int)> onState;
  std::vector<std::string> confirmed;
  long confirmAnswer = 1;
  int trackDone = 0;
  int completions = 0;
  std::map<unsigned, int> started, ticks;

 private:
  void dispatch(std::uint32_t message) {
    CDiscOutput& o = *output_;
    switch (message) {
      case engine::DPM_STARTCOPY:
        o.BeginPass();
        // No background generation here: it has "ended" at once.
        if (pass_ == 0 && o.GetDisc()->HasFileSystem() && o.result == kOutputOk) o.StartAfterGeneration();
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
        if (onComplete) onComplete(o);
        o.EndCopy();
        if (o.result == kOutputOk && ++pass_ < passes_)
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

  CDiscOutput* output_ = nullptr;
  CRecorderOutput* recorder_ = nullptr;
  std::uint16_t passes_ = 1, pass_ = 0;
  bool done_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::map<unsigned, unsigned> timers_;
};

}  // namespace recording::testing
