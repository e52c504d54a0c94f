#pragma once
// What the progress dialog's tests share: the scripted output and worker of the run's tests, a
// disc of tracks with given lengths, a beep recorder and the modal runner.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/discforge/recording_ui/progress_dlg.h"
#include "model/engine/disc_descriptor.h"
#include "model/recording/disc_output.h"
#include "model/recording/testing/scripted_output.h"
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

using recording::testing::FakeWorker;
using recording::testing::ScriptedOutput;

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
