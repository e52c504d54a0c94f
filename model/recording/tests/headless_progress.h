#pragma once
// A headless stand-in for the recording progress dialog and its pump: it makes the same
// RecordingRun the program makes with the dialog (by default without a generation worker: the
// generation has ended when the first copy starts), queues the run's deliveries and what the
// writer thread hands back, pumps the run's timers, answers the run's questions, and records what
// it was told. It hands the driver no progress callback. It decides nothing: the run
// links the output to itself and routes every message and timer tick.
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
#include "model/recording/recording_run.h"

namespace recording::testing {

class HeadlessProgress : public RecordingRunLoop, public RecordingRunHandler, public RecordingRunObserver {
 public:
  // Runs the copies to the end; 1 when the run succeeded. Fails the test when nothing arrives for
  // a long while (a track that never ends).
  int Run(CDiscOutput& output, std::uint16_t passes, GenerationControl* worker = nullptr) {
    output_ = &output;
    RecordingRun run(output, passes, *this, *this, *this, worker);
    run_ = &run;
    run.Start();
    while (!run.finished()) {
      std::function<void()> call;
      {
        std::unique_lock lock(m_);
        const bool timers = run.HasTimers();
        const auto quiet = std::chrono::milliseconds(timers ? run.NextTimerDueIn() : 120000);
        if (!cv_.wait_for(lock, quiet, [&] { return !queue_.empty(); })) {
          if (!timers) {
            ADD_FAILURE() << "the output stalled";
            run_ = nullptr;
            return 0;
          }
          lock.unlock();
          run.PollTimers();
          continue;
        }
        call = std::move(queue_.front());
        queue_.pop_front();
      }
      call();
    }
    run_ = nullptr;
    return run.succeeded() ? 1 : 0;
  }

  // The user's Stop, asked and agreed to (false outside a run).
  bool Stop() { return run_ && run_->Stop(); }

  long ShowMessage(engine::ProgressMessage message, std::span<const std::uint32_t> values) override {
    if (message == engine::ProgressMessage::kWriterState && !values.empty()) {
      states.push_back(int(values[0]));
      if (onState) onState(int(values[0]));
    }
    return 0;
  }
  long ShowText(engine::ProgressMessage message, const char* text) override {
    if (message == engine::ProgressMessage::kStatusText && text) statusTexts.push_back(text);
    return 0;
  }
  void ShowModeLabels(const std::string& speed, const std::string& mode) override { modeLabels = {speed, mode}; }
  void ShowImageName(const std::string& path) override { imageName = path; }
  long ConfirmSkip(const std::vector<engine::TrackDescriptor*>& tracks) override {
    for (const auto* t : tracks) confirmed.push_back(t->GetName());
    return confirmAnswer;
  }
  void TimerStarted(unsigned id) override { ++started[id]; }
  void TimerFired(unsigned id) override { ++ticks[id]; }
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
  // Called at each copy's end before the output's EndCopy (tests stop a run here).
  std::function<void(CDiscOutput&)> onComplete;
  std::function<void(int)> onState;
  std::vector<std::string> confirmed;
  long confirmAnswer = 1;
  bool keepSkippedOut = true;  // the answer to question 1189
  int skippedQuestions = 0;
  int trackDone = 0;
  int completions = 0;
  CopyEnd lastEnd;  // how the last copy ended
  std::map<unsigned, int> started, ticks;

 private:
  // ---- the run's loop, handler and observer ----
  void ScheduleDelivery() override {
    RunOnUiThread([this] { run_->DeliverPending(); });
  }
  bool KeepSkippedTracksOut() override {
    ++skippedQuestions;
    return keepSkippedOut;
  }
  bool ConfirmStop(unsigned) override { return true; }
  void TrackDone(engine::TrackDescriptor*, bool) override { ++trackDone; }
  void CopyEnded(const CopyEnd& end) override { lastEnd = end; }
  void CopyEnding() override {
    ++completions;
    if (onComplete) onComplete(*output_);
  }

  CDiscOutput* output_ = nullptr;
  RecordingRun* run_ = nullptr;  // while Run runs
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace recording::testing
