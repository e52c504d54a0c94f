#pragma once
// Test support for a RecordingRun and what shows it: an output that records the steps the run
// calls and goes no further by itself, over a recorder whose progress the test sets, and a
// background worker the test moves.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/device/testing/stub_recorder.h"
#include "model/engine/vbt.h"
#include "model/recording/disc_output.h"
#include "model/recording/recording_run.h"

namespace recording::testing {

// A recorder whose progress the test sets.
class ProgressDevice : public device::testing::StubRecorder {
 public:
  void GetProgressParams(std::uint32_t* position, std::uint16_t* level) override {
    *position = bytes;
    *level = bufferLevel;
  }
  std::uint32_t bytes = 0;
  std::uint16_t bufferLevel = 0;
};

// Records the steps; answers what the test set. The chain does not run on by itself.
class ScriptedOutput : public CDiscOutput {
 public:
  explicit ScriptedOutput(engine::DiscDescriptor* disc) : CDiscOutput(disc, "layout") {}
  int CanDropCurrentTrack() override { return canDrop; }
  int SimulatesBeforeWriting() override { return simulates; }
  void StartAfterGeneration() override { steps.push_back("StartAfterGeneration"); }
  int HasSkippedTracks() override { return hasSkipped; }
  void IncludeSkippedTracks() override { steps.push_back("IncludeSkippedTracks"); }
  int AllDataWritten() override { return allData; }
  int CompareDiscInRecorder() override { return compare; }
  int IsImageOutput() override { return image; }
  void ShowModeLabels() override { steps.push_back("ShowModeLabels"); }
  void BeginPass() override { steps.push_back("BeginPass"); }
  device::TargetDevice* GetDevice() override { return &device; }
  void BeginCopy() override { steps.push_back("BeginCopy"); }
  void TrackEnded() override { steps.push_back("TrackEnded"); }
  void NextTrack() override { steps.push_back("NextTrack"); }
  void NextSession() override { steps.push_back("NextSession"); }
  void EndCopy() override { steps.push_back("EndCopy"); }
  void AfterFixation() override { steps.push_back("AfterFixation"); }
  void FixationTimerTick(unsigned id) override { steps.push_back("FixationTimerTick " + std::to_string(id)); }
  // What the output's own steps do: enter a writer state, post the next step.
  void EnterState(WriterState state) { SendWriterState(state); }
  using CDiscOutput::Post;
  bool did(const std::string& step) const { return count(step) != 0; }
  int count(const std::string& step) const { return static_cast<int>(std::count(steps.begin(), steps.end(), step)); }

  int canDrop = 0, simulates = 0, hasSkipped = 0, allData = 1, compare = 1, image = 0;
  ProgressDevice device;
  std::vector<std::string> steps;
};

// The background generation, moved by the test through `Shared` (the worker itself may be owned by
// what the test drives).
class FakeWorker : public GenerationControl {
 public:
  struct Shared {
    engine::VbtProgress progress;
    std::string text;
    bool running = true;
    std::uint32_t state = engine::kVbtStateGenerating;
    std::vector<std::string> calls;
  };
  explicit FakeWorker(Shared& s) : s_(s) {}
  void GetProgress(engine::VbtProgress& progress, std::string& text) override {
    progress = s_.progress;
    text = s_.text;
  }
  bool IsThreadRunning() override { return s_.running; }
  std::uint32_t GetState() override { return s_.state; }
  void Pause() override { s_.calls.push_back("Pause"); }
  void Resume() override { s_.calls.push_back("Resume"); }
  void StopThread() override {
    s_.calls.push_back("StopThread");
    s_.running = false;
    s_.state = engine::kVbtStateStopped;
  }
  void Continue() override { s_.calls.push_back("Continue"); }
  void ResetReady() override { s_.calls.push_back("ResetReady"); }

 private:
  Shared& s_;
};

}  // namespace recording::testing
