#pragma once
// What the progress dialog's tests share: a scripted output that records the steps the dialog
// calls, a disc of tracks with given lengths, a worker that the test moves, and a beep recorder.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/discforge/recording_ui/progress_dlg.h"
#include "model/device/target_device.h"
#include "model/engine/disc_descriptor.h"
#include "model/recording/disc_output.h"
#include "platform/core/testing/test_env.h"
#include "ui/core/dialog.h"

namespace recording::ui::testing {

// A data source of a fixed length; `fileSystem` makes it the file-system image's source.
class LengthSource : public engine::FileSysTrackSource {
 public:
  LengthSource(std::uint32_t blocks, std::uint32_t files) : blocks_(blocks), files_(files) {}
  std::uint32_t GetLengthInBlocks() const override { return blocks_; }
  std::uint32_t GetSourceFileCount() const override { return files_; }
  bool HasImageFile() const override { return files_ != 0; }
  void SetDataMode(engine::DataMode) override {}

 private:
  std::uint32_t blocks_, files_;
};

// One track of the disc: audio, or data (with `files` it comes from the file-system image).
struct TrackSpec {
  std::uint32_t blocks;
  bool audio = true;
  std::uint32_t files = 0;
  std::string name = {};
};
// A disc of one session per list.
std::unique_ptr<engine::DiscDescriptor> makeDisc(const std::vector<std::vector<TrackSpec>>& sessions);

// A recorder whose progress the test sets.
class ProgressDevice : public device::TargetDevice {
 public:
  ProgressDevice() : device::TargetDevice(false) {}
  void GetDriveCaps(common::DriveCaps&) override {}
  void GetMediaInfo(common::CMediaInfo&) override {}
  bool IsMediaPresent() override { return true; }
  bool IsDriveReady() override { return true; }
  int ConfirmMedia(common::CMediaInfo&, std::uint32_t, int) override { return 0; }
  int GetErrorCount() override { return 0; }
  std::unique_ptr<device::CRecorderError> GetError(int) override { return nullptr; }
  void ClearErrors() override {}
  bool ReadToc(device::CDiscToc&) override { return false; }
  bool CheckWriterMemory(device::WriterMemoryInfo&) override { return true; }
  bool WriteTrack() override { return true; }
  bool FixateSession(int) override { return true; }
  bool LockTray(int) override { return true; }
  bool EjectMedia(int) override { return true; }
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
  bool did(const std::string& step) const;
  int count(const std::string& step) const;

  int canDrop = 0, simulates = 0, hasSkipped = 0, allData = 1, compare = 1, image = 0;
  ProgressDevice device;
  std::vector<std::string> steps;
};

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

// Records the recording dialogs' beeps while it lives.
class BeepRecorder {
 public:
  BeepRecorder() {
    SetRecordingBeep([this](unsigned type) { beeps.push_back(type); });
  }
  ~BeepRecorder() { SetRecordingBeep({}); }
  BeepRecorder(const BeepRecorder&) = delete;
  BeepRecorder& operator=(const BeepRecorder&) = delete;
  std::vector<unsigned> beeps;
};

// Runs `dlg` modally: shows it, lets `body` drive it, answers its result. Dialogs it opens in turn
// go to `nested` (none: they are cancelled).
int runModal(::ui::CDialog& dlg, const std::function<void()>& body,
             const std::function<int(::ui::CDialog&)>& nested = {});
// Delivers what was posted (the queued calls) until nothing is left.
void drain();

}  // namespace recording::ui::testing
