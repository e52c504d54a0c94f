// The image output's steps.
#include "model/recording/disc_image_output.h"

#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"

namespace recording {

CDiscImageOutput::CDiscImageOutput(engine::DiscDescriptor* disc, std::string name, const std::string& imageFileName)
    : CDiscOutput(disc, std::move(name)), imageFile(std::make_unique<engine::CDiscImageFile>(imageFileName)) {}

CDiscImageOutput::~CDiscImageOutput() = default;

// Leaves `name` untouched when there is no image file.
void CDiscImageOutput::GetImageFileName(std::string& name) {
  if (imageFile) name = imageFile->GetPath();
}

void CDiscImageOutput::ShowModeLabels() {
  if (!recorderWindow) return;
  recorderWindow->SetModeLabels("", "Disc image");
  recorderWindow->SetImageName(imageFile ? imageFile->GetPath() : std::string());
}

// Starts from the first session and track and hands control to the progress dialog. The window
// pointers are cleared afterwards, since that dialog is over.
int CDiscImageOutput::Run() {
  if (!imageFile) return 0;
  sessionIndex = trackIndex = 0;
  currentSession = disc ? disc->GetFirstSession() : nullptr;
  const int ok = RunProgressDialog("Creating image from Layout - " + name, 1, false);
  progressWindow = nullptr;
  recorderWindow = nullptr;
  return ok ? 3 : 0;
}

void CDiscImageOutput::BeginPass() {
  result = kOutputOk;
  PrepareTarget();
  NotifyPassStart();
  if (!disc->PrepareSessions(0, 1, 1, 1)) {
    // A more specific result set during preparation is kept.
    if (result == kOutputOk) result = kOutputAborted;
    NotifyComplete();
    return;
  }
  // With a file system the dialog waits for the generation and calls StartAfterGeneration.
  if (disc->HasFileSystem()) return;
  OpenImage();
}

// The second half of BeginPass for discs with a file system; the image is opened only after the
// pre-write step succeeds.
void CDiscImageOutput::StartAfterGeneration() {
  if (!disc->RunPreWriteStep()) {
    result = kOutputAborted;
    NotifyComplete();
    return;
  }
  OpenImage();
}

void CDiscImageOutput::OpenImage() {
  // The image file shows its own message when it fails.
  if (!imageFile->OpenForWrite() || !imageFile->WriteHeader(*disc)) {
    result = kOutputAborted;
    NotifyComplete();
    return;
  }
  if (disc->GetSessionCount())
    NotifyContinue();
  else
    NotifyComplete();
}

// Takes one track per call: with three tracks, calls one to three use indexes 0 to 2 and the
// fourth ends the session. After a failure the next call ends it too, because result is no longer
// kOutputOk.
void CDiscImageOutput::NextTrack() {
  if (result == kOutputOk && currentSession && trackIndex < currentSession->GetTrackCount()) {
    currentTrack = currentSession->GetTrack(trackIndex);
    ++trackIndex;
    NotifyTrackCheck();
    if (currentSession->PrepareTrackWrite(currentTrack, progressWindow)) {
      PrepareTrack();
      return;
    }
    if (result == kOutputOk) result = kOutputAborted;
    TrackDone();
    return;
  }
  EndSession();
}

// Only an answer of 1 marks the track as written; anything else aborts the output. TrackDone
// follows either way.
void CDiscImageOutput::PrepareTrack() {
  NotifyTrackPrepare();
  imageWriting = 1;
  const std::uint16_t answer = currentTrack->WriteToImage(imageFile.get(), progressWindow, GetErrorList());
  imageWriting = 0;
  if (answer == 1)
    SetWrittenMark(*currentTrack, true);
  else
    result = kOutputAborted;
  TrackDone();
}

void CDiscImageOutput::TrackEnded() {
  NotifyTrackWritten();
  if (currentTrack) {
    // Temporary files go as soon as their track is done, whether or not it succeeded.
    currentTrack->ReleaseTempFiles();
    NotifyTrackEntered();
    if (currentSession) currentSession->EnterTrack(currentTrack);
  }
  currentTrack = nullptr;
  NotifyNextTrack();
}

void CDiscImageOutput::EndSession() {
  NotifySessionEnding();
  if (currentSession) disc->ReleaseCacheEntries(currentSession, true);
  NotifyContinue();
}

void CDiscImageOutput::EndCopy() {
  // Only a complete image replaces the file: closing without the offsets drops what was written.
  const bool complete = result == kOutputOk;
  // A failed close turns success into an abort, but an earlier failure keeps its own result.
  if (!imageFile->Close(complete) && result == kOutputOk) result = kOutputAborted;
  if (disc) disc->AfterWrite(progressWindow, true, 1);
}

}  // namespace recording
