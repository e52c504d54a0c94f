#pragma once
// CDiscOutput: the disc-creation process that the recording progress dialog drives. An output
// writes a disc model to a recorder or an image file as a chain of small steps on the
// user-interface thread: each step does one piece of work and then calls the next step, or posts
// the next step (RunStep) to its run (recording_run.h), which calls it. Progress goes to the
// progress window as the progress messages of engine_env.h (engine::ProgressMessage). A step that fails sets the
// result and the chain runs on to the completion step, skipping work while the result is not 0.
//
// The base class holds what every output shares and implements the steps that need no device;
// the recorder and image outputs override the rest. User-interface thread only. The disc and
// the progress window are borrowed: both outlive the run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/device/recorder_error.h"
#include "model/engine/engine_env.h"
#include "model/preferences/disc_creation_prefs.h"

namespace engine {
class DiscDescriptor;
class SesnDescriptor;
class TrackDescriptor;
class CDiscImageFile;
}  // namespace engine

namespace device {
class CDiscToc;
class TargetDevice;
}  // namespace device
namespace recording {

class CDiscOutput;
class MediaCheckDialogs;
using discforge::preferences::CDiscCreationPrefs;
using enum discforge::preferences::DiscInputType;
using enum discforge::preferences::DiscOutputType;

// The output's result: the status of the run so far.
enum : std::uint32_t {
  kOutputOk = 0,
  kOutputDeviceInvalid = 1,  // "Output device is invalid or unusable"
  kOutputNoSourceList = 2,   // "Unable to build source file list"
  kOutputDeviceErrors = 3,   // "Errors reported by output device"
  kOutputUserAborted = 4,    // "Aborted by user"
  kOutputAborted = 5,        // "Disc creation aborted"
  kOutputImageFailed = 6,    // the image for later copies could not be written
};

// The steps an output posts to its run.
enum class RunStep : std::uint32_t {
  kTrackDone,
  kNextTrack,
  kFixationDone,
  kContinue,
  kComplete,
  kStartCopy,
  kNextCopy,
  kPacketStep,
};

// The output's writer states (ProgressMessage::kWriterState), numbered in the order a copy meets
// them; the tests' records of a run list them by these numbers.
enum class WriterState : std::uint32_t {
  kPassStart = 0,
  kSessionCheck = 1,
  kSessionStart = 2,
  kTrackCheck = 3,  // the current track is about to be prepared
  kTrackWrite = 4,
  kTrackPrepare = 5,  // its files are being read: the current item can be shown
  kTrackWriting = 6,  // the recorder writes it
  kTrackWritten = 7,
  kTrackReleased = 8,  // the recorder has let it go
  kTrackEntered = 9,
  kFixating = 10,
  kSessionEnd = 11,
  kSessionEnding = 12,
  kCopyEnding = 13,
  kTrackTooShort = 14,  // the current track is shorter than the shortest a disc takes
};

// Where an output posts its next step (the RecordingRun); the step runs later, on the
// user-interface thread.
class RunStepSink {
 public:
  virtual ~RunStepSink() = default;
  virtual void Post(RunStep step) = 0;
  // The output entered `state` (told before the progress window hears it).
  virtual void WriterStateChanged(WriterState state) { (void)state; }
};

// The marks an output keeps on a track: written while (and after) the track is written, skipped
// when the user chose to leave it out for lack of source material.
bool HasWrittenMark(const engine::TrackDescriptor& track);
void SetWrittenMark(engine::TrackDescriptor& track, bool on);
bool HasSkipMark(const engine::TrackDescriptor& track);
void SetSkipMark(engine::TrackDescriptor& track, bool on);

// The question the recorder output asks when a track cannot be prepared ("Track preparation
// error"): 1 skip the track, 0 abort.
class TrackPreparationPrompt {
 public:
  virtual ~TrackPreparationPrompt() = default;
  virtual int AskSkipTrack(const std::string& message) = 0;
};

// Runs the recording progress dialog over an output (the program's dialog; tests a headless
// stand-in). Answers 1 when the dialog ended after a successful completion.
using ProgressDialogRunner =
    std::function<int(CDiscOutput& output, const std::string& title, std::uint16_t passes, bool fromImage)>;

// What a run shows and asks the user, given to each output by whoever makes it (the disc factory
// takes it from its services). A part left empty is reported as a missing service when the run
// needs it, and the run stops there.
struct RecordingDialogs {
  ProgressDialogRunner progress;
  TrackPreparationPrompt* trackPreparation = nullptr;
  MediaCheckDialogs* mediaCheck = nullptr;  // the recorder's disc check (none: nobody is asked)
};

// Nobody is left at the screen (the script that started a hidden discforge went): the questions
// that confirm a Cancel, Stop or Abort are taken as answered Yes, so that cancelling the open
// dialogs ends a run without a word. For the whole process; `on` false only for tests.
void SetNobodyAtScreen(bool on = true);
bool NobodyAtScreen();

class CDiscOutput {
 public:
  // Result 0, no window, no session or track, indexes 0, an empty error list.
  CDiscOutput(engine::DiscDescriptor* disc, std::string name);
  virtual ~CDiscOutput();
  CDiscOutput(const CDiscOutput&) = delete;
  CDiscOutput& operator=(const CDiscOutput&) = delete;

  // ---- the interface, in the order of the output's virtual table ----
  virtual int CanDropCurrentTrack() { return 0; }
  virtual int SimulatesBeforeWriting() { return 0; }
  virtual void StartAfterGeneration() {}
  virtual void ClearSkippedList() {}
  virtual int HasSkippedTracks() { return 0; }
  virtual void IncludeSkippedTracks() {}
  virtual int AllDataWritten() { return 1; }
  virtual int CompareDiscInRecorder() { return 1; }
  virtual int LengthCheckRequired() { return 1; }
  virtual int IsImageOutput() { return 0; }
  // Writes the dialog's speed and mode labels.
  virtual void ShowModeLabels() {}
  virtual void GetWriteModeText(std::string& text) { (void)text; }
  // Runs the progress dialog; 2 when it ended after a successful completion.
  virtual int Run() { return 2; }
  virtual void BeginPass() {}
  // Result 0, indexes 0, current session = the disc's first; 1.
  virtual int PrepareTarget();
  virtual device::TargetDevice* GetDevice() { return nullptr; }
  virtual device::CDiscToc* GetResult() { return nullptr; }
  virtual engine::CDiscImageFile* GetImageFile() { return nullptr; }
  virtual void GetImageFileName(std::string& name) { (void)name; }
  virtual void BeginCopy() {}
  // Writer state 7, the track's temporary files released, state 9, no current track, next track.
  virtual void TrackEnded();
  virtual void NextTrack() {}
  // Takes the next session while the result is 0 (writer state 1, StartSession); else complete.
  virtual void NextSession();
  virtual void EndCopy() {}
  virtual void NextPacket() {}
  virtual void PacketWritten() {}
  // The dialog's timer while the session is fixated.
  virtual void FixationTimerTick(unsigned timerId) { (void)timerId; }
  virtual void AfterFixation() {}
  virtual void TrackDone();
  virtual void PacketDone() {}
  virtual void StartSession();
  virtual void EndSession() {}
  virtual void PrepareTrack() {}
  virtual void WritePackets() {}
  virtual void WriteCurrentTrack() {}
  virtual void Fixate() {}
  virtual void NotifyFixationDone();
  // Line 1104 with a time stamp to the disc-creation log; posts the completion step.
  virtual void NotifyComplete();
  virtual void NotifyContinue();
  virtual void NotifyNextTrack();
  virtual void NotifyPacketStep();
  // The twelve writer-state notifications.
  void NotifyPassStart() { SendWriterState(WriterState::kPassStart); }
  void NotifySessionCheck() { SendWriterState(WriterState::kSessionCheck); }
  void NotifySessionEnding() { SendWriterState(WriterState::kSessionEnding); }
  void NotifyCopyEnding() { SendWriterState(WriterState::kCopyEnding); }
  void NotifySessionStart() { SendWriterState(WriterState::kSessionStart); }
  void NotifyTrackCheck() { SendWriterState(WriterState::kTrackCheck); }
  void NotifyTrackEntered() { SendWriterState(WriterState::kTrackEntered); }
  void NotifySessionEnd() { SendWriterState(WriterState::kSessionEnd); }
  void NotifyTrackWrite() { SendWriterState(WriterState::kTrackWrite); }
  void NotifyTrackPrepare() { SendWriterState(WriterState::kTrackPrepare); }
  void NotifyTrackWritten() { SendWriterState(WriterState::kTrackWritten); }
  void NotifyTrackReleased() { SendWriterState(WriterState::kTrackReleased); }

  // ---- state the dialog and the steps share ----
  std::uint32_t GetResultCode() const { return result; }
  void SetResultCode(std::uint32_t r) { result = r; }
  engine::DiscDescriptor* GetDisc() const { return disc; }
  engine::TrackDescriptor* GetCurrentTrack() const { return currentTrack; }
  device::CErrorList* GetErrorList() const { return errorList_.get(); }
  const std::string& GetName() const { return name; }
  bool IsWritingImage() const { return imageWriting != 0; }

  std::uint32_t result = kOutputOk;
  engine::ProgressWindow* progressWindow = nullptr;
  RunStepSink* run = nullptr;  // set by the run while it lives
  engine::DiscDescriptor* disc;
  engine::SesnDescriptor* currentSession = nullptr;
  engine::TrackDescriptor* currentTrack = nullptr;
  std::uint16_t sessionIndex = 0;  // 1-based once the session is taken
  std::uint16_t trackIndex = 0;    // 1-based once the track is taken
  std::uint16_t packetIndex = 0;
  std::string name;
  CDiscCreationPrefs* record = nullptr;  // set by the controller before Run; not owned
  RecordingDialogs dialogs;              // set by the controller before Run
  std::uint32_t imageWriting = 0;
  // The pass stopped part-way after writing onto the disc, which it left unclosed (set by the
  // recorder output; cleared when a pass begins).
  std::uint32_t discLeftOpen = 0;

 protected:
  // The run's progress dialog (1 after a successful completion; 0 without one) and the track
  // preparation question (1 skip, 0 abort; -1 without one). A missing one is reported.
  int RunProgressDialog(const std::string& title, std::uint16_t passes, bool fromImage);
  int AskSkipTrack(const std::string& message);
  void SendWriterState(WriterState state);
  void Post(RunStep step);

 private:
  std::unique_ptr<device::CErrorList> errorList_;
};

}  // namespace recording
