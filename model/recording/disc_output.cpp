// The steps every disc-creation output shares.
#include "model/recording/disc_output.h"

#include <cstdio>

#include "model/engine/audio_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/recording/program_log.h"

namespace recording {

// The track's two marks live in the fields the disc model keeps for the output.
bool HasWrittenMark(const engine::TrackDescriptor& track) { return track.writeFlag != 0; }
// Writing stores exactly 1 or 0, while reading takes a nonzero field as set.
void SetWrittenMark(engine::TrackDescriptor& track, bool on) { track.writeFlag = on ? 1 : 0; }
bool HasSkipMark(const engine::TrackDescriptor& track) { return track.flag1 != 0; }
void SetSkipMark(engine::TrackDescriptor& track, bool on) { track.flag1 = on ? 1 : 0; }

namespace {
bool g_nobodyAtScreen = false;
}  // namespace

void SetNobodyAtScreen(bool on) { g_nobodyAtScreen = on; }
bool NobodyAtScreen() { return g_nobodyAtScreen; }

int CDiscOutput::RunProgressDialog(const std::string& title, std::uint16_t passes, bool fromImage) {
  if (dialogs.progress) return dialogs.progress(*this, title, passes, fromImage);
  engine::ReportMissingService("the recording progress dialog");
  return 0;
}

int CDiscOutput::AskSkipTrack(const std::string& message) {
  if (dialogs.trackPreparation) return dialogs.trackPreparation->AskSkipTrack(message);
  // A program that gave no dialog cannot have meant to abort unasked.
  engine::ReportMissingService("the track preparation question (\"" + message + "\")");
  // -1 keeps a missing dialog apart from 0, which is the user's own choice to abort.
  return -1;
}

CDiscOutput::CDiscOutput(engine::DiscDescriptor* disc, std::string name)
    : disc(disc), name(std::move(name)), errorList_(std::make_unique<device::CErrorList>()) {}

CDiscOutput::~CDiscOutput() = default;

int CDiscOutput::PrepareTarget() {
  result = kOutputOk;
  sessionIndex = trackIndex = packetIndex = 0;
  // The session index stays 0 here, so the first NextSession takes this same session again and
  // counts it as 1. Without a disc the pointer is null and NextSession goes straight to
  // completion.
  currentSession = disc ? disc->GetFirstSession() : nullptr;
  return 1;
}

// The current track is cleared only after both notifications, so whoever hears them can still ask
// which track is meant. The next step is posted last, when no track is current any more.
void CDiscOutput::TrackEnded() {
  NotifyTrackWritten();
  if (currentTrack) currentTrack->ReleaseTempFiles();
  NotifyTrackEntered();
  currentTrack = nullptr;
  NotifyNextTrack();
}

// The index is zero-based for the lookup and one-based afterwards. With two sessions, calls
// arriving with index 0 and 1 take a session and the call with 2 completes the run; a nonzero
// result completes it at once, whatever sessions are left.
void CDiscOutput::NextSession() {
  trackIndex = 0;
  if (result == kOutputOk && disc && sessionIndex < disc->GetSessionCount()) {
    currentSession = disc->GetSession(sessionIndex);
    ++sessionIndex;
    NotifySessionCheck();
    disc->AcquireCacheEntries(currentSession);
    StartSession();
    return;
  }
  NotifyComplete();
}

void CDiscOutput::StartSession() {
  trackIndex = 0;
  NotifySessionStart();
  // A session that is null or has no tracks is ended directly, since no track step would come
  // along to end it.
  if (currentSession && currentSession->GetTrackCount() != 0)
    NotifyNextTrack();
  else
    EndSession();
}

void CDiscOutput::TrackDone() { Post(RunStep::kTrackDone); }
void CDiscOutput::NotifyFixationDone() { Post(RunStep::kFixationDone); }

void CDiscOutput::NotifyComplete() {
  GetDiscCreationLog().WriteStamp("End disc creation");  // string 1104
  Post(RunStep::kComplete);
}

void CDiscOutput::NotifyContinue() { Post(RunStep::kContinue); }
void CDiscOutput::NotifyNextTrack() { Post(RunStep::kNextTrack); }
void CDiscOutput::NotifyPacketStep() { Post(RunStep::kPacketStep); }

void CDiscOutput::SendWriterState(WriterState state) {
  if (run) run->WriterStateChanged(state);
  const auto value = static_cast<std::uint32_t>(state);
  // The span covers a local variable, so the value can be read through it only while Send runs.
  if (progressWindow) progressWindow->Send(engine::ProgressMessage::kWriterState, std::span(&value, 1));
}

void CDiscOutput::Post(RunStep step) {
  // Without a run the step is dropped and the chain stops here.
  if (run) run->Post(step);
}

}  // namespace recording
