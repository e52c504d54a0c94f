// The recording run: the order of the output's steps, the generation's end, Stop, the counts,
// the window timers, the recorder's disc check and the verdict on each copy.
#include "model/recording/recording_run.h"

#include <algorithm>

#include "model/device/target_device.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/fs_types.h"
#include "model/recording/disc_image_output.h"
#include "model/recording/program_log.h"
#include "platform/core/sync.h"

namespace recording {

namespace {

// The dialog's texts the run chooses.
enum : unsigned {
  kTextCompleted = 1040,       // "Completed without errors"
  kTextDeviceInvalid = 1041,   // the first of the failed results' texts, 1041 to 1045 by result
  kTextUserAborted = 1044,     // "Aborted by user"
  kTextOtherFailure = 1045,    // a result without a text of its own
  kTextDiscAborted = 1107,     // the disc's creation was aborted
  kTextDataMissing = 1223,     // "Disc write completed. All the data could not be written."
  kTextErrorsListed = 1402,    // "Disc creation completed. View error list for details."
  kTextImageAborted = 1403,    // the image's creation was aborted
  kAskStopDropTrack = 1160,    // Stop while a track that can be left out is prepared
  kAskStop = 1198,             // Stop at any other time
  kTempDirTooSmall = 1246,     // a single data track does not fit the TEMP directory
  kTempDriveTooSmall = 1248,   // the TEMP drive cannot hold the disc
  kLayoutOverDisc = 1253,      // the layout does not fit a single disc
  kLayoutOverTarget = 1254,    // the layout does not fit the target disc
  kNextAddressUnknown = 1305,  // the target disc's next writable address is unknown
  kDataTrackTooShort = 1399,   // a data track too short: the copy is aborted
  kAudioTrackTooShort = 1164,  // an audio track too short: left out
};

// The message a generation that ended with `state` (its ISORETURN) shows; 0: none (stopped, or a
// failure the generator has told the user of itself).
unsigned generationMessage(std::uint32_t state) {
  switch (state) {
    case fsgen::kIsoFixedFirstFile: return kTempDirTooSmall;
    case fsgen::kIsoTrackRefused:
    case fsgen::kIsoTooManyTracks: return kTempDriveTooSmall;
    case fsgen::kIsoOverDiscLimits: return kLayoutOverDisc;
    case fsgen::kIsoDoesNotFit: return kLayoutOverTarget;
    case fsgen::kIsoNextAddressUnknown: return kNextAddressUnknown;
    default: return 0;
  }
}

}  // namespace

RecordingRun::RecordingRun(CDiscOutput& output, std::uint16_t copies, RecordingRunLoop& loop,
                           RecordingRunHandler& handler, RecordingRunObserver& observer, GenerationControl* worker)
    : output_(output), copies_(copies), loop_(loop), handler_(handler), observer_(observer), worker_(worker) {
  // The one place the output is linked to whoever shows the run.
  output_.run = this;
  output_.progressWindow = this;
  // The layout's disc: a later copy's output may move on to a disc read back from its image.
  if ((setupDisc_ = output_.GetDisc())) setupDisc_->setupWindow = this;
  if (auto* recorder = dynamic_cast<CRecorderOutput*>(&output_)) recorder->recorderWindow = this;
  if (auto* image = dynamic_cast<CDiscImageOutput*>(&output_)) image->recorderWindow = this;
  counts_.filesTotal = discFileCount();
}

RecordingRun::~RecordingRun() {
  // The skipped tracks point into this run's layout; the next run asks about the marks instead.
  output_.ClearSkippedList();
  if (output_.run == this) output_.run = nullptr;
  if (output_.progressWindow == this) output_.progressWindow = nullptr;
  if (setupDisc_ && setupDisc_->setupWindow == this) setupDisc_->setupWindow = nullptr;
  if (auto* recorder = dynamic_cast<CRecorderOutput*>(&output_); recorder && recorder->recorderWindow == this)
    recorder->recorderWindow = nullptr;
  if (auto* image = dynamic_cast<CDiscImageOutput*>(&output_); image && image->recorderWindow == this)
    image->recorderWindow = nullptr;
}

void RecordingRun::Start() {
  progressCallbackOff_ = engine::ProfileInt("advanced", "disableProgress", 0) != 0;
  engine::DiscDescriptor* disc = output_.GetDisc();
  counts_.filesTotal = discFileCount();
  if (disc && disc->HasFileSystem()) {
    // The first copy waits for the background generation; the layout is counted once it ends.
    countsFiles_ = true;
    generationPending_ = true;
    phase_ = RunPhase::kGenerating;
    if (worker_) worker_->Continue();
    StartTimer(kGenerationTimerId,
               static_cast<unsigned>(std::max(1, engine::ProfileInt("Advanced", "FSysUpdateIntervalInMS", 50))));
  } else {
    countsFiles_ = false;
    clearWrittenMarks();
  }
  Post(RunStep::kStartCopy);
  output_.ShowModeLabels();
  observer_.RunStarted();
}

void RecordingRun::Post(RunStep step) {
  pending_.push_back(step);
  if (deliveryScheduled_) return;
  deliveryScheduled_ = true;
  loop_.ScheduleDelivery();
}

void RecordingRun::DeliverPending() {
  deliveryScheduled_ = false;
  while (!pending_.empty()) {
    const RunStep step = pending_.front();
    pending_.pop_front();
    dispatch(step);
  }
}

void RecordingRun::dispatch(RunStep step) {
  switch (step) {
    case RunStep::kStartCopy: startCopy(); break;
    case RunStep::kNextTrack:
      observer_.NextTrack();
      output_.NextTrack();
      break;
    case RunStep::kTrackDone: trackDone(); break;
    case RunStep::kFixationDone:
      observer_.FixationDone();
      output_.AfterFixation();
      break;
    case RunStep::kContinue: output_.NextSession(); break;
    case RunStep::kComplete: complete(); break;
    case RunStep::kNextCopy: nextCopy(); break;
    case RunStep::kPacketStep: break;  // nothing follows a packet step
  }
}

void RecordingRun::WriterStateChanged(WriterState state) {
  switch (state) {
    case WriterState::kTrackCheck: {
      StopTimer(kGenerationTimerId);
      phase_ = RunPhase::kPreparing;
      const engine::TrackDescriptor* track = output_.GetCurrentTrack();
      if (!track) break;
      blockSize_ = track->blockSize();
      trackBlocks_ = track->GetLength();
      // A data track counts files when it comes from the file-system image; an audio track never.
      if (track->trackType() != 0) {
        if (dynamic_cast<engine::FileSysTrackSource*>(track->GetFirstSource())) countsFiles_ = true;
      } else {
        countsFiles_ = false;
      }
      break;
    }
    case WriterState::kTrackWriting: phase_ = RunPhase::kWriting; break;
    case WriterState::kTrackReleased: phase_ = RunPhase::kIdle; break;
    case WriterState::kFixating: phase_ = RunPhase::kFixating; break;
    case WriterState::kTrackTooShort: trackTooShort(); break;
    default: break;
  }
}

void RecordingRun::trackTooShort() {
  const engine::TrackDescriptor* track = output_.GetCurrentTrack();
  if (!track) return;
  const engine::StringTable* strings = engine::CurrentEnvironment().strings;
  const engine::StringTable& table = strings ? *strings : engine::EngineStrings();
  const bool data = track->trackType() != 0;
  const unsigned message = data ? kDataTrackTooShort : kAudioTrackTooShort;
  const std::string text = data ? table.Text(static_cast<int>(message))
                                : engine::FormatText(table.Text(static_cast<int>(message)), {track->GetName()});
  observer_.TrackTooShort(message, text);
  GetDiscCreationLog().WriteLine(text, true);
}

void RecordingRun::SetTrackUnits(std::uint32_t bytes) {
  if (blockSize_ != 0) trackBlocks_ = bytes / blockSize_;
}

std::uint32_t RecordingRun::BlocksWritten(std::uint32_t bytes) const {
  if (blockSize_ == 0) return 0;
  const std::uint32_t blocks = bytes / blockSize_;
  return blocks <= trackBlocks_ ? blocks : 0;
}

void RecordingRun::WriterReported(const WriterProgress::Reading& reading) {
  observer_.WriterReport(reading.progress ? BlocksWritten(reading.bytes) : 0, reading.level, reading.recovering);
}

bool RecordingRun::PollGeneration() {
  if (!generationPending_ || !worker_ || worker_->IsThreadRunning()) return false;
  // The worker's last tracks may still be on their way to the session; the output lists the
  // session's tracks as soon as it starts.
  if (const engine::DiscDescriptor* disc = output_.GetDisc(); disc && disc->HandOverPending()) return false;
  endGeneration(worker_->GetState());
  return true;
}

void RecordingRun::endGeneration(std::uint32_t state) {
  generationPending_ = false;
  StopTimer(kGenerationTimerId);
  if (state != fsgen::kIsoOk) {
    observer_.GenerationEnded({false, generationMessage(state)});
    output_.result = kOutputAborted;
    if (engine::DiscDescriptor* disc = output_.GetDisc()) disc->OnGenerationEnd();
    Post(RunStep::kComplete);
    return;
  }
  if (worker_) worker_->ResetReady();
  clearWrittenMarks();
  const std::uint32_t files = discFileCount();
  if (files < counts_.filesTotal) {
    // The generation took files whose sources had gone out of the layout: left out of the disc,
    // they count as skipped, and the copy cannot end without errors.
    counts_.filesSkipped += counts_.filesTotal - files;
  } else {
    counts_.filesTotal = files;
  }
  observer_.GenerationEnded({true, 0});
  output_.StartAfterGeneration();
}

void RecordingRun::FileSkipped() {
  ++counts_.filesSkipped;
  ++filesInTrack_;
}

bool RecordingRun::Stop() {
  const unsigned question =
      phase_ == RunPhase::kPreparing && output_.CanDropCurrentTrack() == 1 ? kAskStopDropTrack : kAskStop;
  const bool generating = phase_ == RunPhase::kGenerating && worker_;
  // The worker waits while the user is asked.
  if (generating) worker_->Pause();
  // Nobody at the screen to answer: the Stop stands.
  if (!NobodyAtScreen() && !handler_.ConfirmStop(question)) {
    if (generating) worker_->Resume();
    return false;
  }
  // Set first: a write plan still waiting for its disc check while the worker is stopped is told
  // to stop rather than checked.
  stopRequested_ = true;
  if (generating) {
    worker_->Resume();
    worker_->StopThread();
  }
  return true;
}

long RecordingRun::StopAnswer(engine::ProgressMessage message) const {
  if (!stopRequested_) return 0;
  switch (message) {
    case engine::ProgressMessage::kFileStarted:
    case engine::ProgressMessage::kProgress:
    case engine::ProgressMessage::kStatusText:
    case engine::ProgressMessage::kWritePlanned:
    case engine::ProgressMessage::kBlocksToCopy: return 1;
    default: return 0;
  }
}

long RecordingRun::Send(engine::ProgressMessage message, std::span<const std::uint32_t> values) {
  using engine::ProgressMessage;
  if (message == ProgressMessage::kWritePlanned) observer_.DiscCheckStarting();
  if (StopAnswer(message) != 0) return 1;
  switch (message) {
    case ProgressMessage::kApplyFont: return 1;
    case ProgressMessage::kWriterCallback: {
      // An empty request asks for the callback too.
      const std::uint32_t which = values.empty() ? 0 : values[0];
      if (progressCallbackOff_ && which == 0) return 0;
      return loop_.WriterCallback(which);
    }
    case ProgressMessage::kWritePlanned:
      // The recorder's disc is checked before anything is written; a refused disc stops the plan.
      if (output_.CompareDiscInRecorder() == 0) return 1;
      observer_.DiscCheckPassed();
      return 0;
    case ProgressMessage::kFileSkipped: FileSkipped(); break;
    default: break;
  }
  return observer_.ShowMessage(message, values);
}

long RecordingRun::SendFile(engine::ProgressMessage message, const std::string& name, const std::string& path,
                            std::uint32_t size) {
  if (StopAnswer(message) != 0) return 1;
  return observer_.ShowFile(message, name, path, size);
}

long RecordingRun::SendText(engine::ProgressMessage message, const char* text) {
  if (StopAnswer(message) != 0) return 1;
  return observer_.ShowText(message, text);
}

bool RecordingRun::MessageWaiting() { return HasPending() || NextTimerDueIn() == 0 || loop_.EventsWaiting(); }

std::uint32_t RecordingRun::now() const {
  // Cut to 32 bits like the window tick count, so a period measured across the wrap still holds.
  return static_cast<std::uint32_t>(platform::Clock::current().tickMs());
}

void RecordingRun::StartTimer(unsigned id, unsigned ms) {
  const std::uint32_t period = std::max<std::uint32_t>(ms, 1);
  timers_[id] = {period, now() + period};
  observer_.TimerStarted(id);
}

void RecordingRun::StopTimer(unsigned id) { timers_.erase(id); }

std::uint32_t RecordingRun::NextTimerDueIn() const {
  std::uint32_t next = ~0u;
  const std::uint32_t t = now();
  for (const auto& [id, timer] : timers_) {
    const auto left = static_cast<std::int32_t>(timer.due - t);
    next = std::min(next, left <= 0 ? 0u : static_cast<std::uint32_t>(left));
  }
  return next;
}

void RecordingRun::PollTimers() {
  const std::uint32_t t = now();
  std::vector<unsigned> due;
  for (auto& [id, timer] : timers_)
    if (static_cast<std::int32_t>(t - timer.due) >= 0) {
      timer.due = t + timer.period;
      due.push_back(id);
    }
  // A timer an earlier one stopped does not fire.
  for (unsigned id : due)
    if (HasTimer(id)) TimerFired(id);
}

void RecordingRun::TimerFired(unsigned id) {
  observer_.TimerFired(id);
  switch (phase_) {
    case RunPhase::kGenerating: generationTick(); break;
    case RunPhase::kWriting: writingTick(); break;
    case RunPhase::kFixating: output_.FixationTimerTick(id); break;
    default: break;
  }
}

void RecordingRun::generationTick() {
  if (!worker_) return;
  engine::VbtProgress progress;
  std::string text;
  worker_->GetProgress(progress, text);
  if (progress.position != shownPosition_) {
    const std::uint32_t record[3] = {progress.low, progress.high, progress.position};
    Send(engine::ProgressMessage::kProgress, record);
    shownPosition_ = progress.position;
  }
  if (text != shownGenerationText_) {
    SendText(engine::ProgressMessage::kStatusText, text.c_str());
    shownGenerationText_ = text;
  }
  if (PollGeneration()) observer_.GenerationOver();
}

void RecordingRun::writingTick() {
  device::TargetDevice* device = output_.GetDevice();
  if (!device) return;
  std::uint32_t bytes = 0;
  std::uint16_t level = 0;
  device->GetProgressParams(&bytes, &level);
  observer_.WritingTick(BlocksWritten(bytes), level);
}

void RecordingRun::startCopy() {
  finished_ = false;
  copyRunning_ = true;
  observer_.CopyStarting(copyIndex_);
  if (output_.HasSkippedTracks() && !handler_.KeepSkippedTracksOut()) output_.IncludeSkippedTracks();
  observer_.PassStarting();
  output_.BeginPass();
  observer_.PassBegun();
  // Without a worker no generation runs: the first copy goes on at once.
  if (generationPending_ && !worker_ && output_.result == kOutputOk) endGeneration(fsgen::kIsoOk);
}

void RecordingRun::trackDone() {
  engine::TrackDescriptor* track = output_.GetCurrentTrack();
  const bool written = track && HasWrittenMark(*track);
  phase_ = RunPhase::kIdle;
  stopRequested_ = false;
  const std::uint32_t trackFiles = track && countsFiles_ ? track->GetSourceFileCount() : 0;
  if (written) {
    ++counts_.tracksWritten;
    if (countsFiles_) {
      counts_.filesWritten += trackFiles - std::min(trackFiles, filesInTrack_);
      filesInTrack_ = 0;
    }
  } else {
    ++counts_.tracksSkipped;
    // Every file of a track left out is skipped, those already counted once.
    if (countsFiles_) {
      counts_.filesSkipped = counts_.filesSkipped - filesInTrack_ + trackFiles;
      filesInTrack_ = 0;
    }
  }
  observer_.TrackDone(track, written);
  output_.TrackEnded();
}

void RecordingRun::complete() {
  observer_.CopyEnding();
  output_.EndCopy();
  const CopyEnd end = decide();
  copyRunning_ = false;
  if (end.nextCopy) {
    Post(RunStep::kNextCopy);
  } else {
    finished_ = true;
    succeeded_ = end.success;
  }
  observer_.CopyEnded(end);
}

CopyEnd RecordingRun::decide() {
  const device::CErrorList* errors = output_.GetErrorList();
  CopyFacts facts;
  facts.result = output_.result;
  facts.allDataWritten = output_.result != kOutputOk || output_.AllDataWritten() != 0;
  facts.dataLeftOut = counts_.filesSkipped != 0 || counts_.tracksSkipped != 0;
  facts.errorsListed = errors && errors->GetCount() != 0;
  facts.imageOutput = output_.IsImageOutput() == 1;
  facts.copyNumber = static_cast<std::uint16_t>(copyIndex_ + 1);
  facts.copies = copies_;
  facts.discLeftOpen = output_.discLeftOpen != 0;
  facts.tracksOnDisc = counts_.tracksWritten;
  if (const engine::DiscDescriptor* disc = output_.GetDisc())
    facts.tracksInCopy = static_cast<std::uint16_t>(disc->GetTrackCount());
  const CopyEnd end = Decide(facts);
  // A copy that ended with everything written counts.
  if (end.nextCopy || (end.success && !end.offerErrors)) ++copyIndex_;
  return end;
}

CopyEnd RecordingRun::Decide(const CopyFacts& facts) {
  CopyEnd end;
  using Tone = CopyEnd::Tone;
  switch (facts.result) {
    case kOutputOk:
      // A file or track left out is data not written, whatever the output says of its own.
      if (!facts.allDataWritten || facts.dataLeftOut) {
        end.text = kTextDataMissing;
        end.offerErrors = true;
      } else if (facts.errorsListed) {
        end.text = kTextErrorsListed;
        end.offerErrors = true;
      } else if (facts.copyNumber < facts.copies) {
        end.nextCopy = true;
        return end;
      } else {
        end.text = kTextCompleted;
      }
      end.success = true;
      break;
    case kOutputDeviceInvalid:
    case kOutputNoSourceList:
    case kOutputDeviceErrors:
      end.text = kTextDeviceInvalid + (facts.result - kOutputDeviceInvalid);
      end.offerErrors = facts.result == kOutputDeviceErrors;
      end.tone = Tone::kWarning;
      break;
    case kOutputUserAborted:
    case kOutputAborted:
      end.text = facts.result == kOutputUserAborted ? kTextUserAborted
                                                    : (facts.imageOutput ? kTextImageAborted : kTextDiscAborted);
      end.tone = Tone::kInformation;
      break;
    default:
      end.text = kTextOtherFailure;
      end.tone = Tone::kWarning;
      break;
  }
  if (!end.success && facts.discLeftOpen) {
    end.discLeftOpen = true;
    end.tracksOnDisc = facts.tracksOnDisc;
    end.tracksInCopy = facts.tracksInCopy;
  }
  return end;
}

void RecordingRun::nextCopy() {
  counts_ = {};
  counts_.filesTotal = discFileCount();
  filesInTrack_ = 0;
  observer_.NextCopyStarting(copyIndex_);
  output_.BeginCopy();
  Post(RunStep::kStartCopy);
}

void RecordingRun::clearWrittenMarks() {
  engine::DiscDescriptor* disc = output_.GetDisc();
  if (!disc) return;
  for (int s = 0; s < disc->GetSessionCount(); ++s) {
    engine::SesnDescriptor* session = disc->GetSession(s);
    for (int t = 0; t < session->GetTrackCount(); ++t) SetWrittenMark(*session->GetTrack(t), false);
  }
}

std::uint32_t RecordingRun::discFileCount() const {
  const engine::DiscDescriptor* disc = output_.GetDisc();
  return disc ? disc->GetTotalFileCount() : 0;
}

}  // namespace recording
