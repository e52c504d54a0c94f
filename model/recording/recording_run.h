#pragma once
// RecordingRun: one disc creation's run over an output, from the first copy's start to the last
// copy's end. It owns the order of the output's steps (the steps the output posts come back here
// and are run one at a time on the user-interface thread), decides how each copy ended and whether
// another copy follows, and asks its one question through RecordingRunHandler. The progress
// dialog, the tests' headless stand-in and the benchmarks observe it (RecordingRunObserver) and
// answer it; none of them decides a step.
//
// User-interface thread only. The output, the handler and the observer outlive the run; the run
// attaches itself to the output's `run` while it lives.
#include <cstdint>
#include <deque>

#include "model/recording/disc_output.h"

namespace recording {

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
  virtual void NextCopyStarting(std::uint16_t copyIndex) { (void)copyIndex; }  // before BeginCopy
};

class RecordingRun : public RunStepSink {
 public:
  RecordingRun(CDiscOutput& output, std::uint16_t copies, RecordingRunHandler& handler, RecordingRunObserver& observer);
  ~RecordingRun() override;
  RecordingRun(const RecordingRun&) = delete;
  RecordingRun& operator=(const RecordingRun&) = delete;

  // Posts the first copy's start.
  void Start() { Post(RunStep::kStartCopy); }
  // Queues `step`; the handler is asked to deliver the queue.
  void Post(RunStep step) override;
  // Runs the queued steps in order, one at a time: a step may post again or run a modal loop
  // that delivers the rest.
  void DeliverPending();
  bool HasPending() const { return !pending_.empty(); }
  // Runs `step` now (a step sent rather than posted).
  void Dispatch(RunStep step);

  // The background file-system generation of the first copy ended: the output starts writing.
  void GenerationEnded() { output_.StartAfterGeneration(); }
  // It failed or was stopped: the copy ends aborted.
  void GenerationFailed();
  // Files left out of the disc in this copy (by the generation or while a track was written).
  void FilesSkipped(std::uint32_t count) { filesSkipped_ += count; }

  CDiscOutput& output() const { return output_; }
  std::uint16_t copies() const { return copies_; }
  // Copies that ended with everything written (the one under way is the next).
  std::uint16_t copyIndex() const { return copyIndex_; }
  std::uint32_t tracksSkipped() const { return tracksSkipped_; }
  bool finished() const { return finished_; }
  bool succeeded() const { return succeeded_; }

 private:
  void startCopy();
  void trackDone();
  void complete();
  void nextCopy();
  // The verdict on the copy that just ended (copyIndex_ counts it when it succeeded fully).
  CopyEnd decide();

  CDiscOutput& output_;
  std::uint16_t copies_;
  RecordingRunHandler& handler_;
  RecordingRunObserver& observer_;
  std::deque<RunStep> pending_;
  bool deliveryScheduled_ = false;
  std::uint16_t copyIndex_ = 0;
  std::uint32_t tracksSkipped_ = 0, filesSkipped_ = 0;  // in the copy under way
  bool finished_ = false, succeeded_ = false;
};

}  // namespace recording
