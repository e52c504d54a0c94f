// The recording run: the order of the output's steps and the verdict on each copy.
#include "model/recording/recording_run.h"

#include "model/engine/disc_descriptor.h"

namespace recording {

RecordingRun::RecordingRun(CDiscOutput& output, std::uint16_t copies, RecordingRunHandler& handler,
                           RecordingRunObserver& observer)
    : output_(output), copies_(copies), handler_(handler), observer_(observer) {
  output_.run = this;
}

RecordingRun::~RecordingRun() {
  if (output_.run == this) output_.run = nullptr;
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
    Dispatch(step);
  }
}

void RecordingRun::Dispatch(RunStep step) {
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

void RecordingRun::GenerationFailed() {
  output_.result = kOutputAborted;
  if (engine::DiscDescriptor* disc = output_.GetDisc()) disc->OnGenerationEnd();
  Post(RunStep::kComplete);
}

void RecordingRun::startCopy() {
  finished_ = false;
  observer_.CopyStarting(copyIndex_);
  if (output_.HasSkippedTracks() && !handler_.KeepSkippedTracksOut()) output_.IncludeSkippedTracks();
  observer_.PassStarting();
  output_.BeginPass();
  observer_.PassBegun();
}

void RecordingRun::trackDone() {
  engine::TrackDescriptor* track = output_.GetCurrentTrack();
  const bool written = track && HasWrittenMark(*track);
  if (!written) ++tracksSkipped_;
  observer_.TrackDone(track, written);
  output_.TrackEnded();
}

void RecordingRun::complete() {
  observer_.CopyEnding();
  output_.EndCopy();
  const CopyEnd end = decide();
  if (end.nextCopy) {
    Post(RunStep::kNextCopy);
  } else {
    finished_ = true;
    succeeded_ = end.success;
  }
  observer_.CopyEnded(end);
}

CopyEnd RecordingRun::decide() {
  CopyEnd end;
  using Tone = CopyEnd::Tone;
  const std::uint32_t result = output_.result;
  switch (result) {
    case kOutputOk: {
      const device::CErrorList* errors = output_.GetErrorList();
      // A file or track left out is data not written, whatever the output says of its own.
      if (output_.AllDataWritten() == 0 || filesSkipped_ != 0 || tracksSkipped_ != 0) {
        end.text = 1223;
        end.offerErrors = true;
      } else if (errors && errors->GetCount() != 0) {
        end.text = 1402;
        end.offerErrors = true;
      } else {
        ++copyIndex_;
        if (copyIndex_ < copies_) {
          end.nextCopy = true;
          return end;
        }
        end.text = 1040;
      }
      end.success = true;
      break;
    }
    case kOutputDeviceInvalid:
    case kOutputNoSourceList:
    case kOutputDeviceErrors:
      end.text = 1041 + (result - 1);
      end.offerErrors = result == kOutputDeviceErrors;
      end.tone = Tone::kWarning;
      break;
    case kOutputUserAborted:
    case kOutputAborted:
      end.text = result == kOutputUserAborted ? 1044 : (output_.IsImageOutput() == 1 ? 1403 : 1107);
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
  tracksSkipped_ = filesSkipped_ = 0;
  observer_.NextCopyStarting(copyIndex_);
  output_.BeginCopy();
  Post(RunStep::kStartCopy);
}

}  // namespace recording
