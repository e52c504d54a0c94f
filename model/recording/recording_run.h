#pragma once
// RecordingRun: one disc creation's run over an output, from the first copy's start to the last
// copy's end. It owns the order of the output's steps (the steps the output posts come back here
// and are run one at a time on the user-interface thread), the end of the background file-system
// generation the first copy waits for, the user's Stop, the tracks' written marks and the copy's
// counts, decides how each copy ended and whether another copy follows, and asks its questions
// through RecordingRunHandler. The progress dialog, the tests' headless stand-in and the
// benchmarks observe it (RecordingRunObserver) and answer it; none of them decides a step.
//
// User-interface thread only. The output, the handler, the observer and the worker outlive the
// run; the run attaches itself to the output's `run` while it lives.
#include <cstdint>
#include <deque>
#include <string>

#include "model/engine/engine_env.h"
#include "model/engine/vbt.h"
#include "model/recording/disc_output.h"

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
};

// How a copy ended, as the run decided it.
struct CopyEnd {
  enum class Tone { kPlain, kWarning, kInformation };
  bool nextCopy = false;     // another copy follows (already posted); the fields below are unset
  bool success = false;      // the run ended with result 0
  unsigned text = 0;         // the dialog's text for the end (1040, 1041-1045, 1107, 1223, 1402, 1403)
  bool offerErrors = false;  // the output's error list is offered when it holds errors
  Tone tone = Tone::kPlain;  // the beep
};

// What the run asks of whoever shows it.
class RecordingRunHandler {
 public:
  virtual ~RecordingRunHandler() = default;
  // Arranges for RecordingRun::DeliverPending to run soon on the user-interface thread, never
  // from inside this call.
  virtual void ScheduleDelivery() = 0;
  // Question 1189, asked when a copy starts while the output holds tracks marked skipped: true
  // leaves them out ("Yes"), false writes them after all.
  virtual bool KeepSkippedTracksOut() = 0;
  // The Stop question (1160: the track being prepared can be left out; 1198); true stops.
  virtual bool ConfirmStop(unsigned question) = 0;
};

// What the run tells whoever shows it, each before or after the output's step it names.
class RecordingRunObserver {
 public:
  virtual ~RecordingRunObserver() = default;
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
};

class RecordingRun : public RunStepSink {
 public:
  // `worker`: the background generation the first copy of a layout with a file system waits for
  // (null: none runs; the copy goes on at once).
  RecordingRun(CDiscOutput& output, std::uint16_t copies, RecordingRunHandler& handler, RecordingRunObserver& observer,
               GenerationControl* worker = nullptr);
  ~RecordingRun() override;
  RecordingRun(const RecordingRun&) = delete;
  RecordingRun& operator=(const RecordingRun&) = delete;

  // Counts the layout's files, clears the tracks' written marks (where the first copy waits for
  // the generation: lets it go on; the marks are cleared at its end) and posts the first copy's
  // start.
  void Start();
  // Queues `step`; the handler is asked to deliver the queue.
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

  // How a copy ended, from what it read (copyIndex_ counts it when it succeeded fully).
  static CopyEnd Decide(const CopyFacts& facts);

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
  void clearWrittenMarks();
  std::uint32_t discFileCount() const;
  CopyEnd decide();

  CDiscOutput& output_;
  std::uint16_t copies_;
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
};

}  // namespace recording
