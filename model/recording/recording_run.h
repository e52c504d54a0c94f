#pragma once
// RecordingRun: one disc creation's run over an output, from the first copy's start to the last
// copy's end. It owns the order of the output's steps (the steps the output posts come back here
// and are run one at a time on the user-interface thread), the end of the background file-system
// generation the first copy waits for, the user's Stop, the tracks' written marks and the copy's
// counts, decides how each copy ended and whether another copy follows, and asks its questions
// through RecordingRunHandler. The progress dialog, the tests' headless stand-in and the
// benchmarks observe it (RecordingRunObserver) and answer it; none of them decides a step.
//
// The output talks only to the run: while the run lives it is the output's progress window
// (engine::ProgressWindow: it answers a held Stop, runs the recorder's disc check when the write
// plan is ready, counts skipped files before whoever shows it hears of them, withholds the
// driver's progress callback where the profile turns it off and answers the font message), the
// layout disc's setup window (the write plan's messages, which the worker hands to this thread)
// and its recorder window (RecorderWindow: the window timers, which the run keeps on the
// process's clock and acts on by what it is doing, the current track's units and the writer's
// hand-backs). It also turns the recorder's bytes, polled or reported by the driver's progress
// callback, into the track's blocks, passes the worker's progress on when it changes and logs a
// track too short. Its loop (RecordingRunLoop) starts and pumps it (Start, then PollTimers and
// DeliverPending when asked) and hands the driver its callback; what shows the run only reads its
// getters and passes the user's answers and Stop.
//
// User-interface thread only, except RunOnUiThread. The output, the loop, the handler, the
// observer and the worker outlive the run; the run attaches itself to the output while it lives.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/engine/engine_env.h"
#include "model/engine/vbt.h"
#include "model/recording/disc_output.h"
#include "model/recording/recorder_output.h"
#include "model/recording/writer_progress.h"

namespace recording {

// The background file-system worker as the run reaches it: through its own locked operations.
class GenerationControl {
 public:
  virtual ~GenerationControl() = default;
  virtual void GetProgress(engine::VbtProgress& progress, std::string& text) = 0;
  virtual bool IsThreadRunning() = 0;
  // The generator's ISORETURN once it has ended (fsgen::kIsoOk: generated).
  virtual std::uint32_t GetState() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void StopThread() = 0;
  // Raises the worker to normal priority and sets its continue event.
  virtual void Continue() = 0;
  virtual void ResetReady() = 0;
};

// The window timer that polls the background generation (the output's own start at 406).
inline constexpr unsigned kGenerationTimerId = 1;

// What the run is doing, as the writer states and the generation tell it.
enum class RunPhase : std::uint32_t { kIdle, kGenerating, kPreparing, kWriting, kFixating };

// What the copy under way has written and left out (the dialog's table).
struct CopyCounts {
  std::uint32_t filesTotal = 0, filesWritten = 0, filesSkipped = 0;
  std::uint16_t tracksWritten = 0, tracksSkipped = 0;
};

// How the background generation ended.
struct GenerationEnd {
  bool succeeded = false;
  unsigned message = 0;  // the failure's message (1246, 1248, 1253, 1254, 1305; 0: none)
};

// What the verdict on a copy reads.
struct CopyFacts {
  std::uint32_t result = kOutputOk;  // the output's
  bool allDataWritten = true;        // as the output says
  bool dataLeftOut = false;          // a file or track of the copy was left out
  bool errorsListed = false;         // the output's error list holds errors
  bool imageOutput = false;
  std::uint16_t copyNumber = 1;  // of this copy, from 1
  std::uint16_t copies = 1;
  bool discLeftOpen = false;       // the copy stopped after writing onto a disc it did not close
  std::uint16_t tracksOnDisc = 0;  // the tracks the copy wrote whole
  std::uint16_t tracksInCopy = 0;  // the tracks of the disc being made
};

// How a copy ended, as the run decided it.
struct CopyEnd {
  enum class Tone { kPlain, kWarning, kInformation };
  bool nextCopy = false;     // another copy follows (already posted); the fields below are unset
  bool success = false;      // the run ended with result 0
  unsigned text = 0;         // the dialog's text for the end (1040, 1041-1045, 1107, 1223, 1402, 1403)
  bool offerErrors = false;  // the output's error list is offered when it holds errors
  Tone tone = Tone::kPlain;  // the beep
  // A stopped copy left the disc unclosed holding `tracksOnDisc` of `tracksInCopy` tracks: the
  // end's text says so (1404 after `text`).
  bool discLeftOpen = false;
  std::uint16_t tracksOnDisc = 0, tracksInCopy = 0;
};

// Where the run's work is done: the user-interface thread's loop, kept by whoever runs the run.
class RecordingRunLoop {
 public:
  virtual ~RecordingRunLoop() = default;
  // Arranges for RecordingRun::DeliverPending to run soon on the user-interface thread, never
  // from inside this call.
  virtual void ScheduleDelivery() = 0;
  // Queues `call` for the user-interface thread; callable from any thread (the writer's
  // hand-backs). Without an override the call runs at once: only for outputs that hand nothing
  // back from another thread.
  virtual void RunOnUiThread(std::function<void()> call) { call(); }
  // Events of the user-interface thread wait beyond the run's own steps and timers (Stop,
  // repaints); PumpEvents dispatches them.
  virtual bool EventsWaiting() { return false; }
  virtual void PumpEvents() {}
  // The recorder driver's progress callback (`which` 0) and its context (1), as handles of
  // platform/core's handle table; 0: none, the driver reports nothing. What the driver reports
  // comes back through RecordingRun::WriterReported on the user-interface thread.
  virtual long WriterCallback(std::uint32_t which) {
    (void)which;
    return 0;
  }
};

// What the run asks of whoever shows it: the user's answers.
class RecordingRunHandler {
 public:
  virtual ~RecordingRunHandler() = default;
  // Question 1189, asked when a copy starts while the output holds tracks marked skipped: true
  // leaves them out ("Yes"), false writes them after all.
  virtual bool KeepSkippedTracksOut() = 0;
  // The Stop question (1160: the track being prepared can be left out; 1198); true stops. Not
  // asked when nobody is at the screen.
  virtual bool ConfirmStop(unsigned question) = 0;
  // The missing-file request of an audio source and the tracks left out for lack of source
  // material (engine::ProgressWindow's answers).
  virtual long LocateFile(engine::LocateFileRequest& request) {
    (void)request;
    return 0;
  }
  virtual long ConfirmSkip(const std::vector<engine::TrackDescriptor*>& tracks) {
    (void)tracks;
    return 0;
  }
};

// What the run tells whoever shows it, each before or after the output's step it names.
class RecordingRunObserver {
 public:
  virtual ~RecordingRunObserver() = default;
  virtual void RunStarted() {}                                             // at Start's end
  virtual void CopyStarting(std::uint16_t copyIndex) { (void)copyIndex; }  // before question 1189
  virtual void PassStarting() {}                                           // before BeginPass
  virtual void PassBegun() {}                                              // after BeginPass
  virtual void TrackDone(engine::TrackDescriptor* track, bool written) { (void)track, (void)written; }
  virtual void NextTrack() {}     // before NextTrack
  virtual void FixationDone() {}  // before AfterFixation
  virtual void CopyEnding() {}    // before EndCopy
  virtual void CopyEnded(const CopyEnd& end) { (void)end; }
  // The generation ended, before the output goes on (succeeded) or the copy is aborted.
  virtual void GenerationEnded(const GenerationEnd& end) { (void)end; }
  virtual void NextCopyStarting(std::uint16_t copyIndex) { (void)copyIndex; }  // before BeginCopy

  // A progress message the run lets through, to be shown; the answer goes back to its sender.
  virtual long ShowMessage(engine::ProgressMessage message, std::span<const std::uint32_t> values) {
    (void)message, (void)values;
    return 0;
  }
  virtual long ShowFile(engine::ProgressMessage message, const std::string& name, const std::string& path,
                        std::uint32_t size) {
    (void)message, (void)name, (void)path, (void)size;
    return 0;
  }
  virtual long ShowText(engine::ProgressMessage message, const char* text) {
    (void)message, (void)text;
    return 0;
  }
  // The output's labels and the image it writes.
  virtual void ShowModeLabels(const std::string& speed, const std::string& mode) { (void)speed, (void)mode; }
  virtual void ShowImageName(const std::string& path) { (void)path; }
  // The current track is shorter than a disc takes: `message` (1399 a data track, 1164 an audio
  // track) reads `text`, which the run then writes to the disc-creation log.
  virtual void TrackTooShort(unsigned message, const std::string& text) { (void)message, (void)text; }
  // The write plan is ready: before the Stop answer and the recorder's disc check; then, when the
  // disc passed, after it.
  virtual void DiscCheckStarting() {}
  virtual void DiscCheckPassed() {}
  // A window timer was started; one fired (before the run acts on it).
  virtual void TimerStarted(unsigned id) { (void)id; }
  virtual void TimerFired(unsigned id) { (void)id; }
  // A timer tick while a track is written: the recorder's blocks of the track written so far (0:
  // none to show, see BlocksWritten) and its buffer level.
  virtual void WritingTick(std::uint32_t blocks, std::uint16_t level) { (void)blocks, (void)level; }
  // What the driver's progress callback reported since its last report: the track's blocks
  // written (0: none to show), the buffer level, and whether the recorder recovers from an error.
  virtual void WriterReport(std::uint32_t blocks, std::uint16_t level, bool recovering) {
    (void)blocks, (void)level, (void)recovering;
  }
  // A timer tick saw the generation end (after GenerationEnded).
  virtual void GenerationOver() {}
};

class RecordingRun : public RunStepSink, public engine::ProgressWindow, public RecorderWindow {
 public:
  // `worker`: the background generation the first copy of a layout with a file system waits for
  // (null: none runs; the copy goes on at once). The run becomes the output's progress and
  // recorder window.
  RecordingRun(CDiscOutput& output, std::uint16_t copies, RecordingRunLoop& loop, RecordingRunHandler& handler,
               RecordingRunObserver& observer, GenerationControl* worker = nullptr);
  // Unlinks the output and empties its skipped-track list.
  ~RecordingRun() override;
  RecordingRun(const RecordingRun&) = delete;
  RecordingRun& operator=(const RecordingRun&) = delete;

  // Counts the layout's files, clears the tracks' written marks (where the first copy waits for
  // the generation: lets it go on and starts its timer, "FSysUpdateIntervalInMS"; the marks are
  // cleared at its end), posts the first copy's start and has the output show its labels.
  void Start();
  // Queues `step`; the loop is asked to deliver the queue.
  void Post(RunStep step) override;
  void WriterStateChanged(WriterState state) override;
  // Runs the queued steps in order, one at a time: a step may post again or run a modal loop
  // that delivers the rest.
  void DeliverPending();
  bool HasPending() const { return !pending_.empty(); }

  // Polled while the generation runs: once the worker has ended and handed over its tracks, tells
  // the observer how it ended and starts the output (generated) or aborts the copy. Answers true
  // when it ended in this call.
  bool PollGeneration();
  bool generationPending() const { return generationPending_; }
  // A file of the data track was left out.
  void FileSkipped();

  // The user's Stop while a copy runs: asks the handler (the generation paused meanwhile); true
  // when the run stops. The request holds until the current track ends; until then the senders
  // of progress are told to stop.
  bool Stop();
  bool stopRequested() const { return stopRequested_; }
  // The answer a progress message gets for the stop request: 1 asks its sender to stop.
  long StopAnswer(engine::ProgressMessage message) const;

  // The current track's blocks the recorder's `bytes` make; 0 when there are none to show (a
  // track without a block size, nothing written yet, or more than the track holds).
  std::uint32_t BlocksWritten(std::uint32_t bytes) const;
  // The driver's progress callback reported (its loop took the reading): the observer is told.
  void WriterReported(const WriterProgress::Reading& reading);
  // The current track's length in blocks (its units once the output has set them).
  std::uint32_t trackBlocks() const { return trackBlocks_; }

  // How a copy ended, from what it read (copyIndex_ counts it when it succeeded fully).
  static CopyEnd Decide(const CopyFacts& facts);

  // ---- engine::ProgressWindow: what the output and the engine send ----
  long Send(engine::ProgressMessage message, std::span<const std::uint32_t> values) override;
  long SendFile(engine::ProgressMessage message, const std::string& name, const std::string& path,
                std::uint32_t size) override;
  long SendText(engine::ProgressMessage message, const char* text) override;
  long LocateFile(engine::LocateFileRequest& request) override { return handler_.LocateFile(request); }
  long ConfirmSkip(const std::vector<engine::TrackDescriptor*>& tracks) override {
    return handler_.ConfirmSkip(tracks);
  }
  // A step is posted, a timer is due, or the user-interface thread has events of its own.
  bool MessageWaiting() override;
  void PumpMessage() override { loop_.PumpEvents(); }

  // ---- RecorderWindow: the output's timers, hand-backs and labels ----
  // Window timers by id, due every `ms` on the process's clock (platform::Clock).
  void StartTimer(unsigned id, unsigned ms) override;
  void StopTimer(unsigned id) override;
  void RunOnUiThread(std::function<void()> call) override { loop_.RunOnUiThread(std::move(call)); }
  void SetTrackUnits(std::uint32_t bytes) override;
  void SetModeLabels(const std::string& speed, const std::string& mode) override {
    observer_.ShowModeLabels(speed, mode);
  }
  void SetImageName(const std::string& path) override { observer_.ShowImageName(path); }

  bool HasTimer(unsigned id) const { return timers_.count(id) != 0; }
  bool HasTimers() const { return !timers_.empty(); }
  // Milliseconds until the next timer is due (0: one is due; no timer: ~0u).
  std::uint32_t NextTimerDueIn() const;
  // Fires every timer whose period has passed.
  void PollTimers();
  // A timer fired: by what the run is doing, the worker is polled (generating), the recorder's
  // progress is shown (writing) or the output's fixation timer ticks (fixating).
  void TimerFired(unsigned id);

  CDiscOutput& output() const { return output_; }
  std::uint16_t copies() const { return copies_; }
  // Copies that ended with everything written (the one under way is the next).
  std::uint16_t copyIndex() const { return copyIndex_; }
  RunPhase phase() const { return phase_; }
  // A copy has started and not yet ended.
  bool copyRunning() const { return copyRunning_; }
  // The current track's data are counted as files.
  bool countsFiles() const { return countsFiles_; }
  const CopyCounts& counts() const { return counts_; }
  bool finished() const { return finished_; }
  bool succeeded() const { return succeeded_; }

 private:
  void dispatch(RunStep step);
  void startCopy();
  void trackDone();
  void complete();
  void nextCopy();
  void endGeneration(std::uint32_t state);
  void generationTick();
  void writingTick();
  void trackTooShort();
  std::uint32_t now() const;
  void clearWrittenMarks();
  std::uint32_t discFileCount() const;
  CopyEnd decide();

  CDiscOutput& output_;
  std::uint16_t copies_;
  RecordingRunLoop& loop_;
  RecordingRunHandler& handler_;
  RecordingRunObserver& observer_;
  GenerationControl* worker_;
  std::deque<RunStep> pending_;
  bool deliveryScheduled_ = false;
  std::uint16_t copyIndex_ = 0;
  RunPhase phase_ = RunPhase::kIdle;
  CopyCounts counts_;               // of the copy under way
  std::uint32_t filesInTrack_ = 0;  // skipped in the current track
  bool generationPending_ = false, stopRequested_ = false, copyRunning_ = false, countsFiles_ = false;
  bool finished_ = false, succeeded_ = false;
  bool progressCallbackOff_ = false;  // "advanced"/"disableProgress": the driver gets no callback
  // The worker's progress and text last passed on (none yet: the first is always passed on).
  std::optional<std::uint32_t> shownPosition_;
  std::string shownGenerationText_;
  // The current track: bytes per block (the driver counts bytes) and its length in blocks.
  std::uint16_t blockSize_ = 0;
  std::uint32_t trackBlocks_ = 0;
  struct WindowTimer {
    std::uint32_t period;
    std::uint32_t due;
  };
  std::map<unsigned, WindowTimer> timers_;
  engine::DiscDescriptor* setupDisc_ = nullptr;  // whose setup window the run is
};

// The program's background worker as the run reaches it.
class VbtGenerationControl : public GenerationControl {
 public:
  explicit VbtGenerationControl(engine::CVbt& vbt) : vbt_(vbt) {}
  void GetProgress(engine::VbtProgress& progress, std::string& text) override { vbt_.GetProgress(progress, text); }
  bool IsThreadRunning() override { return vbt_.IsThreadRunning(); }
  std::uint32_t GetState() override { return vbt_.GetState(); }
  void Pause() override { vbt_.Pause(); }
  void Resume() override { vbt_.Resume(); }
  void StopThread() override { vbt_.StopThread(); }
  void Continue() override { vbt_.Continue(); }
  void ResetReady() override { vbt_.ReadyEvent().ResetEvent(); }

 private:
  engine::CVbt& vbt_;
};

}  // namespace recording
