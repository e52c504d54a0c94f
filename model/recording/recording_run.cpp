// The recording run: the order of the output's steps, the generation's end, Stop, the counts and
// the verdict on each copy.
#include "model/recording/recording_run.h"

#include <algorithm>

#include "model/engine/disc_descriptor.h"
#include "model/engine/fs_types.h"

namespace recording {

namespace {

// The message a generation that ended with `state` (its ISORETURN) shows; 0: none (stopped, or a
// failure the generator has told the user of itself).
unsigned generationMessage(std::uint32_t state) {
  switch (state) {
    case fsgen::kIsoFixedFirstFile: return 1246;
    case fsgen::kIsoTrackRefused:
    case fsgen::kIsoTooManyTracks: return 1248;
    case fsgen::kIsoOverDiscLimits: return 1253;
    case fsgen::kIsoDoesNotFit: return 1254;
    case fsgen::kIsoNextAddressUnknown: return 1305;
    default: return 0;
  }
}

}  // namespace

RecordingRun::RecordingRun(CDiscOutput& output, std::uint16_t copies, RecordingRunHandler& handler,
                           RecordingRunObserver& observer, GenerationControl* worker)
    : output_(output), copies_(copies), handler_(handler), observer_(observer), worker_(worker) {
  output_.run = this;
  counts_.filesTotal = discFileCount();
}

RecordingRun::~RecordingRun() {
  if (output_.run == this) output_.run = nullptr;
}

void RecordingRun::Start() {
  engine::DiscDescriptor* disc = output_.GetDisc();
  counts_.filesTotal = discFileCount();
  if (disc && disc->HasFileSystem()) {
    // The first copy waits for the background generation; the layout is counted once it ends.
    countsFiles_ = true;
    generationPending_ = true;
    phase_ = RunPhase::kGenerating;
    if (worker_) worker_->Continue();
  } else {
    countsFiles_ = false;
    clearWrittenMarks();
  }
  Post(RunStep::kStartCopy);
}

void RecordingRun::Post(RunStep step) {
  pending_.push_back(step);
  if (deliveryScheduled_) return;
  deliveryScheduled_ = true;
  handler_.ScheduleDelivery();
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
      phase_ = RunPhase::kPreparing;
      const engine::TrackDescriptor* track = output_.GetCurrentTrack();
      if (!track) break;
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
    default: break;
  }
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
  const unsigned question = phase_ == RunPhase::kPreparing && output_.CanDropCurrentTrack() == 1 ? 1160 : 1198;
  const bool generating = phase_ == RunPhase::kGenerating && worker_;
  // The worker waits while the user is asked.
  if (generating) worker_->Pause();
  if (!handler_.ConfirmStop(question)) {
    if (generating) worker_->Resume();
    return false;
  }
  if (generating) {
    worker_->Resume();
    worker_->StopThread();
  }
  stopRequested_ = true;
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
        end.text = 1223;
        end.offerErrors = true;
      } else if (facts.errorsListed) {
        end.text = 1402;
        end.offerErrors = true;
      } else if (facts.copyNumber < facts.copies) {
        end.nextCopy = true;
        return end;
      } else {
        end.text = 1040;
      }
      end.success = true;
      break;
    case kOutputDeviceInvalid:
    case kOutputNoSourceList:
    case kOutputDeviceErrors:
      end.text = 1041 + (facts.result - 1);
      end.offerErrors = facts.result == kOutputDeviceErrors;
      end.tone = Tone::kWarning;
      break;
    case kOutputUserAborted:
    case kOutputAborted:
      end.text = facts.result == kOutputUserAborted ? 1044 : (facts.imageOutput ? 1403 : 1107);
      end.tone = Tone::kInformation;
      break;
    default:
      end.text = 1045;
      end.tone = Tone::kWarning;
      break;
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
