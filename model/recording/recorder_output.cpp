// The recorder output's steps: passes, sessions, fixation and the tracks.
#include "model/recording/recorder_output.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_messages.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/track_descriptor.h"
#include "model/recording/program_log.h"
#include "model/recording/source_list.h"
#include "model/recording/track_write_run.h"
#include "model/recording/writer_progress.h"
#include "platform/core/profile.h"

namespace recording {

namespace {

// Settings read by the constructor stay fixed for the life of the object, while those read inside
// a step, such as "SourceListOnDisk", "Dumpf" or "ejectMedia", are looked up again whenever that
// step runs.
int Advanced(const char* name, int def) { return engine::ProfileInt("Advanced", name, def); }

// The least a recorder takes: four seconds.
constexpr std::uint32_t kMinimumTrackBlocks = 300;
// The same 300 blocks at 2048 bytes each: 300 * 2048 = 614400.
constexpr std::uint32_t kMinimumDataTrackBytes = 614400;

bool IsAudio(const engine::TrackDescriptor& t) { return t.trackType() == common::kTrackAudio; }

// 0 is normal and -1 below normal; a level above 0 gives above normal, and one under -1, such as
// -5, gives lowest.
platform::ThreadPriority ThreadPriorityOf(int level) {
  switch (level) {
    case 0: return platform::ThreadPriority::normal;
    case -1: return platform::ThreadPriority::belowNormal;
    default: return level > 0 ? platform::ThreadPriority::aboveNormal : platform::ThreadPriority::lowest;
  }
}

}  // namespace

// A count of 0 copies is taken as 1, and without a device the length check is on. The settings are
// read here once, so a change in the profile during a run has no effect on them.
CRecorderOutput::CRecorderOutput(engine::DiscDescriptor* disc, std::string name, device::TargetDevice* device,
                                 std::uint16_t copies)
    : CDiscOutput(disc, std::move(name)),
      device(device),
      copies(copies ? copies : 1),
      lengthCheck(device ? std::uint32_t(device->NeedsLengthCheck()) : 1),
      forceFixateMode(std::uint16_t(Advanced("forceFixateMode", 0))),
      fixateTimerMs(Advanced("fixateTimer", 0)),
      updateIntervalMs(Advanced("UpdateInterval", 2000)),
      dummyFixate(Advanced("dummyFixate", 0)),
      useThread(Advanced("UseThread", 0)),
      increasePriority(Advanced("IncreaseProcessPriority", 1)),
      threadPriority(Advanced("ThreadPriority", 1)) {}

// Creates the image object only; the image is opened for writing when CopyTrackIntoImage gets its
// first track.
CRecorderOutput::CRecorderOutput(engine::DiscDescriptor* disc, std::string name, device::TargetDevice* device,
                                 std::uint16_t copies, const std::string& imageFileName)
    : CRecorderOutput(disc, std::move(name), device, copies) {
  imageFile = std::make_unique<engine::CDiscImageFile>(imageFileName);
}

CRecorderOutput::~CRecorderOutput() {
  // The writer first: it may still hold the source list.
  writer_.reset();
  finishedWriter_.reset();
  sourceList.reset();
  // The tracks read from the image read through the image file: the disc goes first.
  imageDisc.reset();
  imageFile.reset();
}

// Leaves `name` untouched when the job has no image file.
void CRecorderOutput::GetImageFileName(std::string& name) {
  if (imageFile) name = imageFile->GetPath();
}

// A job without a record counts as a layout job. Between tracks the answer is 0, because
// TrackEnded sets currentTrack to null.
int CRecorderOutput::CanDropCurrentTrack() {
  return (!record || record->InputType == kFromLayout) && currentTrack && IsAudio(*currentTrack) ? 1 : 0;
}

// Looks through the whole disc, including sessions already done; RemainingTracksToWrite is the one
// that looks ahead from the current track.
int CRecorderOutput::HasSkippedTracks() {
  if (!disc) return 0;
  for (int s = 0; s < disc->GetSessionCount(); ++s)
    for (int t = 0; t < disc->GetSession(s)->GetTrackCount(); ++t)
      if (HasSkipMark(*disc->GetSession(s)->GetTrack(t))) return 1;
  return 0;
}

// Clears the mark that NextTrack tests, so a later pass takes up the tracks that were passed over
// before.
void CRecorderOutput::IncludeSkippedTracks() {
  if (!disc) return;
  for (int s = 0; s < disc->GetSessionCount(); ++s)
    for (int t = 0; t < disc->GetSession(s)->GetTrackCount(); ++t)
      SetSkipMark(*disc->GetSession(s)->GetTrack(t), false);
}

// In a simulate-first job, pass 0 shows the speed and "Simulation", and pass 1 shows "Recording"
// with an empty speed text. BeginCopy calls this again after it has counted passIndex up, which is
// what switches the labels.
void CRecorderOutput::ShowModeLabels() {
  if (!recorderWindow) return;
  if (passIndex == 1 && simulateBeforeWriting) {
    recorderWindow->SetModeLabels("", "Recording");
    return;
  }
  std::string speed = "Unknown speed";
  if (!device->IsNullDevice() && record) {
    switch (record->WritingSpeed) {
      case 1: speed = "1X  150KB/sec"; break;
      case 2: speed = "2X  300KB/sec"; break;
      case 4: speed = "4X  600KB/sec"; break;
      case 8: speed = "6X  900KB/sec"; break;
      default: break;
    }
  }
  const bool simulation = (record && record->Simulate) || device->IsNullDevice();
  recorderWindow->SetModeLabels(speed, simulation ? "Simulation" : "Recording");
}

// `text` is left as the caller passed it when the device is set to simulate. Otherwise "1-4"
// stands for the speed codes without a case of their own.
void CRecorderOutput::GetWriteModeText(std::string& text) {
  common::TrackWriterSource s;
  device->GetSource(s);
  if (s.simulation) return;
  text = "1-4";
  switch (s.speedCode) {
    case 1: text = "3-4"; break;
    case 2: text = "2"; break;
    case 4:
    case 8: text = "1"; break;
    default: break;
  }
}

// Sets the starting state and hands control to the progress dialog; the passes run while the
// dialog is open. Returns 2 when the dialog reports success and 0 otherwise.
int CRecorderOutput::Run() {
  passIndex = 0;
  trackIndex = packetIndex = 0;
  currentSession = disc ? disc->GetFirstSession() : nullptr;
  const int kind = record ? record->InputType : kFromLayout;
  std::string title;
  if (kind == kFromDiscImage) {
    const std::string file = record->GetImageFileName();
    // Only the part after the last slash is shown: "/data/a.img" gives "a.img", and a name without
    // a slash is shown whole.
    const std::size_t slash = file.find_last_of('/');
    title = "Creating disc from Image - " + (slash == std::string::npos ? file : file.substr(slash + 1));
  } else if (kind == kFromSourceDisc) {
    title = "Copying disc to disc";
  } else {
    title = "Creating disc from layout - " + name;
  }
  // The simulation then becomes pass 0 and the real write pass 1. The simulated recorder is left
  // out, since it has no real write to follow with.
  if (!device->IsNullDevice() && record && record->Simulate && record->CreateDiscAfterSimulation)
    simulateBeforeWriting = 1;
  const int ok = RunProgressDialog(title, copies, kind != kFromLayout);
  // The window pointers are cleared once the dialog has returned; the steps test them for null
  // before use.
  progressWindow = nullptr;
  recorderWindow = nullptr;
  return ok ? 2 : 0;
}

// Starts one pass. It ends in NotifyContinue, in NotifyComplete, or, for a disc with a file system
// on the first pass, without either, because StartAfterGeneration sends that notification later.
void CRecorderOutput::BeginPass() {
  result = kOutputOk;
  discLeftOpen = 0;
  if (!PrepareTarget()) {
    // A refusal by the user is kept apart from a failure; any other result of a failed preparation
    // becomes kOutputAborted.
    if (result != kOutputUserAborted) result = kOutputAborted;
    NotifyComplete();
    return;
  }
  NotifyPassStart();
  if (!record || record->InputType == kFromLayout) {
    if (!disc->PrepareSessions(0, lengthCheck, !lengthCheck, passIndex == 0 ? 1 : 0)) {
      if (result == kOutputOk) result = kOutputAborted;
      NotifyComplete();
      return;
    }
  }
  disc->SetCloseDisc(record ? std::uint32_t(record->WriteProtect) : 0, 1);
  if (passIndex == 0 && disc->HasFileSystem()) return;  // StartAfterGeneration goes on
  if (disc->GetSessionCount())
    NotifyContinue();
  else
    NotifyComplete();
}

// A drive without the 0x0020 flag gets its disc ejected instead of remounted, so a disc check that
// follows has to be ready to find no disc.
void CRecorderOutput::RemountOrEject() {
  common::DriveCaps caps;
  device->GetDriveCaps(caps);
  if (caps.moreFlags & 0x0020)
    device->RemountMedia();
  else
    device->EjectMedia(1);
}

// Sets up the device and the expected disc for this pass; 0 stops the pass. The simulation flag is
// decided on pass 0 and switched off on pass 1 of a simulate-first job; in the other passes it
// stays as the device already holds it.
int CRecorderOutput::PrepareTarget() {
  CDiscOutput::PrepareTarget();
  // With sessionOpen set and fixationCheck cleared, CheckMedia makes the check for the start of a
  // disc. A value left from the previous pass would select another kind of check.
  sessionOpen = 1;
  fixationCheck = 0;
  const std::uint32_t blocks = disc->GetTotalBlocks(true);
  const std::uint16_t tracks = disc->GetTrackCount();
  // The device's own source is read, changed and given back, so fields not touched here keep their
  // values.
  device->GetSource(source);
  if (passIndex == 0) {
    source.simulation = record && record->Simulate ? 1 : 0;
  } else if (passIndex == 1 && simulateBeforeWriting) {
    RemountOrEject();
    source.simulation = 0;
  }
  source.pregapFlag = 0;
  device->SetSource(source);
  // Best effort: a simulation that cannot note it still runs, only stricter.
  (void)platform::Profile().WriteProfileInt("Advanced", "IgnoreDiscMismatch", source.simulation ? 1 : 0);
  GetDiscCreationLog().WriteStamp(("Start disc creation -  device:" + device->GetName()).c_str());
  // On the first pass the disc check of a disc with a file system is left to
  // CompareDiscInRecorder. Later passes take the expected disc from the layout and check it here.
  if (disc->HasFileSystem()) {
    if (passIndex == 0) {
      device->LockTray(0);
      return 1;
    }
    targetDisc = *disc->GetTargetDisc();
    // For a blank disc the expected space and tracks come from the layout totals, and the
    // signature is cleared because there is no earlier content to recognise.
    if (targetDisc.blankDisc) {
      targetDisc.blocks = blocks;
      targetDisc.tracks = tracks;
      targetDisc.signature = 0;
    }
  } else {
    targetDisc.blankDisc = std::uint32_t(Advanced("UseBlankDisc", 1));
    targetDisc.blocks = blocks;
    targetDisc.tracks = tracks;
    targetDisc.signature = 0;
  }
  // The prompt for the next disc belongs to further copies. With two copies and no simulation,
  // pass 1 prompts; with a simulation first, pass 1 writes the disc just simulated, so pass 2 is
  // the first to prompt.
  const bool prompt = !(passIndex == 0 || (passIndex == 1 && simulateBeforeWriting));
  const int answer = CheckMedia(prompt ? 1 : 0);
  device->LockTray(0);
  if (!answer && result == kOutputOk) result = RefusedDiscResult();
  return answer;
}

// A disc check that ended without the user's refusal has already reported the disc's state.
int CRecorderOutput::RefusedDiscResult() const {
  return checker && checker->userRefused ? kOutputUserAborted : kOutputAborted;
}

// Created on first use and then kept, because RefusedDiscResult reads userRefused from the same
// object after the check has returned.
CMediaCheck& CRecorderOutput::Checker() {
  if (!checker) checker = std::make_unique<CMediaCheck>(device, dialogs.mediaCheck);
  return *checker;
}

// Compares the disc in the recorder with targetDisc and returns 0 when the work must not go on.
// The kind of check follows the state: 4 before a fixation, which takes precedence, 2 at the start
// of the first session, and 3 for a later session or between tracks.
int CRecorderOutput::CheckMedia(int nextCopyPrompt) {
  int kind = 3;
  if (fixationCheck)
    kind = 4;
  else if (sessionOpen)
    kind = sessionIndex <= 1 ? 2 : 3;
  // The type of the track at hand (the last one once the session's tracks are done): the same
  // that the expectations after the previous step were read for.
  std::uint32_t dataMode = 1;
  // NextTrack has already moved trackIndex past the track at hand, hence the -1. Before the first
  // track the type stays 1.
  if (currentSession && trackIndex > 0)
    if (const auto* t = currentSession->GetTrack(trackIndex - 1)) dataMode = t->trackType();
  // A disc with a file system is first checked while its write is planned (CompareDiscInRecorder);
  // where that check did not run, the first check of the pass asks for the tracks and blocks the
  // plan needs rather than for none.
  if (kind == 2 && targetDisc.signature == 0 && targetDisc.blocks == 0 && targetDisc.tracks == 0) {
    if (const device::CTargetDisc* planned = disc->GetTargetDisc()) {
      targetDisc.blocks = planned->blocks;
      targetDisc.tracks = planned->tracks;
    }
  }
  // The expectations go in by pointer; callers that need the old ones after a refusal, as
  // StartSession does, keep a copy.
  const int answer = Checker().CheckTargetDisc(currentSession, &targetDisc, kind, dataMode, nextCopyPrompt);
  if (answer) checker->offerFixation = 0;
  return answer;
}

// The second half of BeginPass for a disc with a file system: the pre-write step has to succeed
// before the first session is started.
void CRecorderOutput::StartAfterGeneration() {
  if (!disc->RunPreWriteStep()) {
    result = kOutputAborted;
    NotifyComplete();
    return;
  }
  // With a single data track and several copies, the track is prepared once. NextTrack then skips
  // the preparation in later passes, and TrackEnded keeps the source list and temporary files for
  // them.
  if (passIndex == 0 && disc->GetDiscType() == engine::kDiscData && currentSession &&
      currentSession->GetTrackCount() == 1 && copies > 1)
    keepTrackData = 1;
  if (disc->GetSessionCount())
    NotifyContinue();
  else
    NotifyComplete();
}

// Checks the disc against the layout's own target while the write is being planned. The target
// becomes targetDisc only when the check accepts it, so a refusal leaves the earlier expectations
// standing.
int CRecorderOutput::CompareDiscInRecorder() {
  if (!CheckMixedFormSupport(*device, *disc)) return 0;
  device::CTargetDisc* expected = disc->GetTargetDisc();
  const int answer =
      Checker().CheckTargetDisc(currentSession, expected, 2, currentSession ? currentSession->GetDataMode() : 1, 0);
  if (answer) {
    targetDisc = *expected;
    checker->offerFixation = 0;
  }
  device->LockTray(0);
  return answer;
}

// The state of the previous session is cleared before the base class moves on. A
// tracksWrittenInSession left set could lead NextTrack to fixate a session in which nothing was
// written.
void CRecorderOutput::NextSession() {
  sessionOpen = 1;
  tracksWrittenInSession = 0;
  fixationCheck = 0;
  CDiscOutput::NextSession();
}

// Settings 1, 2 and 3 force close mode 0, 1 and 2, and other values leave the layout's mode alone.
// Forcing mode 0 means that NextTrack ends the session without calling Fixate.
void CRecorderOutput::StartSession() {
  switch (forceFixateMode) {
    case 1: currentSession->SetCloseMode(0); break;
    case 2: currentSession->SetCloseMode(1); break;
    case 3: currentSession->SetCloseMode(2); break;
    default: break;
  }
  trackIndex = 0;
  NotifySessionStart();
  bool prepared = currentSession->PrepareSession(device);
  // The recorder finds no place for the session when the disc is gone (the tray opened after the
  // last recording) or closed: that is the disc check's to tell and ask about, before any track,
  // with what the layout needs. The disc it takes is the one the track's own check expects, so
  // that a question answered for it (a new volume on a written disc) is not asked again.
  if (!prepared && !device->IsNullDevice() && result == kOutputOk) {
    // Kept so that a refused check puts back the expectations that the steps before it left.
    const device::CTargetDisc kept = targetDisc;
    targetDisc = *disc->GetTargetDisc();
    if (targetDisc.blankDisc) {
      targetDisc.blocks = disc->GetTotalBlocks(true);
      targetDisc.tracks = disc->GetTrackCount();
      targetDisc.signature = 0;
    }
    const int accepted = CheckMedia(0);
    if (!accepted) targetDisc = kept;
    device->LockTray(0);
    if (!accepted) {
      result = RefusedDiscResult();
      EndSession();
      return;
    }
    // The errors of the failed first attempt are dropped; otherwise ReadDeviceErrors would find
    // them later and count them against a session that was then prepared successfully. The
    // preparation is repeated once, not in a loop.
    device->ClearErrors();
    prepared = currentSession->PrepareSession(device);
  }
  if (prepared) {
    device->SetSesnAttributes(*currentSession);
    if (currentSession->GetTrackCount())
      NotifyNextTrack();
    else
      EndSession();
    return;
  }
  // Reached when the session could not be prepared, with or without a second attempt. A more
  // precise result set earlier is kept.
  if (result == kOutputOk) result = kOutputAborted;
  EndSession();
}

// The flag is cleared between tracks, and NextTrack sets it again for a track that must be
// prepared.
void CRecorderOutput::NotifyNextTrack() {
  trackNeedsPreparation = 0;
  CDiscOutput::NotifyNextTrack();
}

// Takes the next track of the session, or closes the session when the tracks are used up or an
// earlier step failed. A track that is skipped or cannot be prepared still goes through TrackDone,
// which keeps the sequence moving.
void CRecorderOutput::NextTrack() {
  finishedWriter_.reset();
  if (result == kOutputOk && currentSession && trackIndex < currentSession->GetTrackCount()) {
    currentTrack = currentSession->GetTrack(trackIndex);
    // From here on trackIndex counts the tracks begun: the track at hand is at trackIndex - 1 and
    // the following one at trackIndex. CheckMedia, TrackEnded and RemainingTracksToWrite depend on
    // this.
    ++trackIndex;
    // With three copies and keepTrackData set, pass 0 prepares the track, and passes 1 and 2 write
    // from the source list kept from it.
    if (passIndex == 0 || !keepTrackData) trackNeedsPreparation = 1;
    if (HasSkipMark(*currentTrack)) {
      TrackDone();
      return;
    }
    NotifyTrackCheck();
    if (currentSession->PrepareTrackWrite(currentTrack, progressWindow)) {
      PrepareTrack();
      return;
    }
    if (result == kOutputOk) result = kOutputAborted;
    TrackDone();
    return;
  }
  // A session stopped part-way is not closed: a closed disc holding only the tracks before the stop
  // would read as a complete one.
  if (tracksWrittenInSession && result != kOutputOk && !source.simulation) discLeftOpen = 1;
  // Fixation needs a write begun in this session, no failure so far and a close mode other than 0.
  if (tracksWrittenInSession && result == kOutputOk && currentSession && currentSession->closeMode() != 0)
    Fixate();
  else
    EndSession();
}

// Expects sourceList to be empty, as PrepareTrack leaves it; a list still present would be kept
// instead of a new file list. Returns 0 when creating the list throws, and the caller still has to
// ask IsValid.
int CRecorderOutput::BuildSourceList() {
  try {
    const std::uint32_t entries = currentTrack->GetSourceListEntryCount();
    if (entries) {
      if (!Advanced("SourceListOnDisk", 0)) {
        // Room for the names plus 25 bytes for each entry: 10 entries with 200 bytes of names ask
        // for 450 bytes. If the memory list is not valid, the file list below takes its place.
        auto memory = std::make_unique<CMemSourceList>(currentTrack->GetSourceListNameBytes() + 25 * entries);
        if (memory->IsValid()) sourceList = std::move(memory);
      }
      if (!sourceList) sourceList = std::make_unique<CFileSourceList>();
    } else {
      // A track that reports no entries still gets a list, so that WriteToRecorder has one to work
      // with.
      sourceList = std::make_unique<CMemSourceList>(CMemSourceList::kDefaultCapacity);
    }
  } catch (const std::exception&) {
    sourceList.reset();
    return 0;
  }
  return 1;
}

// Prepares the track if needed and passes it on to WriteCurrentTrack. The written mark is set in
// advance and taken back on failure; TrackEnded relies on it to decide whether the track belongs
// in the image.
void CRecorderOutput::PrepareTrack() {
  SetWrittenMark(*currentTrack, true);
  NotifyTrackWrite();
  bool ended = false;
  if (!currentTrack->PrepareTrack(device)) {
    if (result == kOutputOk) result = kOutputAborted;
    ended = true;
  } else if (trackNeedsPreparation) {
    sourceList.reset();
    if (!BuildSourceList() || !sourceList || !sourceList->IsValid()) {
      result = kOutputNoSourceList;
      ended = true;
    } else {
      NotifyTrackPrepare();
      // The answer is read differently for audio and data, but both readers return the length to
      // write, with 0 meaning that the track ends here and `result` already tells why or is left
      // as it was.
      const std::uint16_t answer = currentTrack->WriteToRecorder(*sourceList, progressWindow, device, GetErrorList());
      const std::uint32_t length = IsAudio(*currentTrack) ? AudioTrackLength(answer) : DataTrackLength(answer);
      if (length == 0)
        ended = true;
      else
        SetupTrackSource(length);
    }
  }
  if (!ended) {
    WriteCurrentTrack();
    return;
  }
  SetWrittenMark(*currentTrack, false);
  TrackDone();
}

// Answer 0 is a failure whose cause comes from GetWriteError, 2 drops the track without changing
// the result, and 3 goes on but records that not all data was written.
std::uint32_t CRecorderOutput::DataTrackLength(std::uint16_t answer) {
  switch (answer) {
    case 0: {
      const std::uint32_t error = currentTrack->GetWriteError();
      result = error == 1 ? kOutputNoSourceList : error == 3 ? kOutputUserAborted : kOutputAborted;
      return 0;
    }
    case 2: SetWrittenMark(*currentTrack, false); return 0;
    case 3: allDataWritten = 0; [[fallthrough]];
    // A total of 100000 bytes is raised to 614400, while 700000 stays as it is; unlike an audio
    // length, it is not rounded to whole blocks.
    default: return std::max(sourceList->GetByteTotal(), kMinimumDataTrackBytes);
  }
}

// Only answer 1 gives a length. The other answers lead to the question whether to skip the track,
// unless no track is left to go on with, and return 0 in any case.
std::uint32_t CRecorderOutput::AudioTrackLength(std::uint16_t answer) {
  if (answer != 1) {
    allDataWritten = 0;
    // Looked at from the track after this one.
    if (!RemainingTracksToWrite()) {
      engine::ShowMessage(engine::kMsgTrackNotPreparedNoMoreTracks);
      result = kOutputAborted;
    }
  }
  // Nothing is asked when the job is already aborted, including by the test just above.
  if (result == kOutputAborted) return 0;
  const std::uint32_t block = currentTrack->blockSize() ? currentTrack->blockSize() : 2352;
  if (answer == 1) {
    const std::uint32_t total = sourceList->GetByteTotal();
    // With 2352-byte blocks the least is 300 * 2352 = 705600 bytes. Above that the total is
    // rounded up to whole blocks: 1000000 becomes 426 * 2352 = 1001952.
    if (total < kMinimumTrackBlocks * block) return kMinimumTrackBlocks * block;
    return (total + block - 1) / block * block;
  }
  const char* text = answer == 0   ? "You have chosen to stop preparing the current track."
                     : answer == 2 ? "The current track can not be written because some of the source material is not "
                                     "available. "
                                   : "The current track could not be prepared.";
  // Above 0 the job goes on without this track, 0 counts as the user's stop, and a negative answer
  // as an abort.
  const int skip = AskSkipTrack(text);
  if (skip <= 0) {
    result = skip < 0 ? kOutputAborted : kOutputUserAborted;
  } else if (answer == 2) {
    // Later tracks may need the same missing source, so they are settled together now. If the user
    // declines, or no remaining track can do without it, the job stops.
    engine::TrackResource* missing = currentTrack->GetSourceAt(currentTrack->GetFailedSource());
    if (FindTracksWithMissingSource(missing))
      SetSkipMark(*currentTrack, true);
    else
      result = kOutputUserAborted;
  }
  return 0;
}

// Fills `source` for the write that StartTrackWrite starts. It begins with the device's current
// values, which keeps the simulation flag that PrepareTarget set.
void CRecorderOutput::SetupTrackSource(std::uint32_t length) {
  device->GetSource(source);
  // Pieces without a name are read from the track buffer: the driver's default data file.
  const std::string& trackBuffer = disc->GetTrackBuffer().GetName();
  if (!trackBuffer.empty()) GetDiscCreationLog().WriteLine("Track buffer file : " + trackBuffer, true);
  source.SetTrackBufferFile(trackBuffer);
  sourceList->FillSource(source);
  source.sourceCount = sourceList->GetCount();
  // This can be more than the list's byte total, because short tracks are raised to the minimum
  // and audio is rounded up to whole blocks.
  source.trackLength = length;
  if (recorderWindow) recorderWindow->SetTrackUnits(length);
  // The track's own speed comes first, then the record's; without either, the speed the device
  // already had stays.
  source.speedCode = currentTrack->speed ? currentTrack->speed : (record ? record->WritingSpeed : source.speedCode);
  device->SetTrackAttributes(*currentTrack);
  engine::TrackResource* first = currentTrack->GetFirstSource();
  source.rawFlag = first && currentTrack->IsDirectCopy() ? 1 : 0;
  // For a direct copy, types 2 and 3 are given to the device as type 4. This has to follow
  // SetTrackAttributes for the track, which would overwrite it, and it leaves the track's own type
  // unchanged.
  if (source.rawFlag && (currentTrack->trackType() == 2 || currentTrack->trackType() == 3)) {
    common::TrackAttributes a;
    device->GetTrackAttributes(a);
    a.SetTrackType(4);
    device->SetTrackAttributes(a);
  }
  if (disc->GetDiscType() == engine::kDiscCdPlus) source.cdPlusFlag = 1;
}

void CRecorderOutput::WriteCurrentTrack() {
  // What fails while the write is prepared or started (no memory, a device that throws) ends the
  // track as a failed write does, with "Output device is invalid or unusable".
  try {
    StartTrackWrite();
  } catch (const std::exception&) {
    writer_.reset();
    result = kOutputDeviceInvalid;
    TrackDone();
  }
}

// Makes the last checks and starts the write. A check that fails ends the track through TrackDone;
// once the write has started, EndOfTrack does that.
void CRecorderOutput::StartTrackWrite() {
  const std::uint32_t block = currentTrack->blockSize() ? currentTrack->blockSize() : 2048;
  // The test uses the real byte total, not the raised length. With the length check on and
  // 2048-byte blocks, a data track of 500000 bytes is refused, although DataTrackLength gave it
  // 614400. A short audio track is merely left out, while a short data track aborts the job.
  if (lengthCheck &&
      (!sourceList || sourceList->GetCount() == 0 || sourceList->GetByteTotal() < kMinimumTrackBlocks * block)) {
    SendWriterState(WriterState::kTrackTooShort);
    if (IsAudio(*currentTrack))
      SetWrittenMark(*currentTrack, false);
    else
      result = kOutputAborted;
    TrackDone();
    return;
  }
  SendWriterState(WriterState::kTrackWriting);
  if (!CheckMedia(0)) {
    result = RefusedDiscResult();
    TrackDone();
    return;
  }
  // Large enough for two 64-bit numbers of 20 digits, the three characters between them and the
  // terminator, 44 in all.
  char counts[48];
  std::snprintf(counts, sizeof counts, "%lu - %lu", static_cast<unsigned long>(sourceList->GetByteTotal()),
                static_cast<unsigned long>(sourceList->GetCount()));
  GetDiscCreationLog().WriteLine("Writing track " + currentTrack->GetName() + " - length " + counts + " source file(s)",
                                 true);
  if (Advanced("Dumpf", 0)) DumpSourceList();
  // Both flags are set before the write starts, so that a write that fails half-way still makes
  // TrackEnded read the disc again and NextTrack treat the session as begun.
  mediaInfoAfterTrack = 1;
  tracksWrittenInSession = 1;
  // The list is closed for the duration of the write, and TrackDone reopens it. The dump above
  // reads the entries, so it has to come before this.
  if (!sourceList->Close()) {
    result = kOutputNoSourceList;
    TrackDone();
    return;
  }
  // A write on its own thread gets no progress callback; the timer started below serves the
  // display instead. Otherwise the window is asked twice, with 0 for the callback and with 1 for
  // the value passed along with it.
  if (useThread) {
    source.progressCallback = source.progressValue = 0;
  } else if (progressWindow) {
    const std::uint32_t zero = 0, one = 1;
    source.progressCallback =
        std::uint32_t(progressWindow->Send(engine::ProgressMessage::kWriterCallback, std::span(&zero, 1)));
    source.progressValue =
        std::uint32_t(progressWindow->Send(engine::ProgressMessage::kWriterCallback, std::span(&one, 1)));
  }
  TrackWriteRun::Options options;
  options.raisePriority = useThread && increasePriority;
  options.threadPriority = ThreadPriorityOf(threadPriority);
  RecorderWindow* window = recorderWindow;
  writer_ = std::make_unique<TrackWriteRun>(
      *device,
      [window](std::function<void()> call) {
        if (window) window->RunOnUiThread(std::move(call));
      },
      [this](bool written, bool) { EndOfTrack(written); }, options);
  // A write that could not start does not go through EndOfTrack, so the track is ended here.
  if (!writer_->Start(source)) {
    writer_.reset();
    result = kOutputDeviceErrors;
    TrackDone();
    return;
  }
  if (useThread) StartTimer(kWritingTimerId, unsigned(updateIntervalMs));
}

void CRecorderOutput::EndOfTrack(bool written) {
  // WriteTrack has returned: the track ends here, once, on the user-interface thread.
  if (!written && result == kOutputOk) result = kOutputDeviceErrors;
  // A track the write stopped in (Stop pressed, the source gone) is not on the disc whole.
  if (!written && currentTrack) SetWrittenMark(*currentTrack, false);
  // Moved rather than destroyed, because this function is called from the writer's own completion
  // handler. TrackEnded or NextTrack frees it afterwards.
  finishedWriter_ = std::move(writer_);
  TrackDone();
}

// writingTimer_ follows the writing timer alone, so that TrackDone stops it only when it was
// started.
void CRecorderOutput::StartTimer(unsigned id, unsigned ms) {
  if (recorderWindow) recorderWindow->StartTimer(id, ms);
  if (id == kWritingTimerId) writingTimer_ = true;
}

void CRecorderOutput::StopTimer(unsigned id) {
  if (recorderWindow) recorderWindow->StopTimer(id);
  if (id == kWritingTimerId) writingTimer_ = false;
}

// The common end of a track, whether written, skipped or failed: stops the timer, reopens the
// source list and collects the device's errors before the base class goes on.
void CRecorderOutput::TrackDone() {
  if (writingTimer_) StopTimer(kWritingTimerId);
  // This comes before ReadDeviceErrors, which looks up file names in the list.
  if (sourceList && !sourceList->Reopen()) result = kOutputNoSourceList;
  if (device->GetErrorCount()) {
    ReadDeviceErrors();
    if (result == kOutputDeviceErrors && currentTrack) SetWrittenMark(*currentTrack, false);
  }
  device->LockTray(0);
  // From here until the next session starts, CheckMedia makes the check for a disc already being
  // written.
  sessionOpen = 0;
  CDiscOutput::TrackDone();
}

// Reads what the track left on the disc, copies the track into the image, releases its data and
// asks for the next one. The copy has to come before the release, since it reads the pieces in the
// source list.
void CRecorderOutput::TrackEnded() {
  finishedWriter_.reset();
  if (mediaInfoAfterTrack) {
    common::CMediaInfo info;
    device->GetMediaInfo(info);
    if (!device->IsNullDevice()) {
      // The next writable address is asked for by track type, so the type of the following track
      // is used, or that of the current one after the last track.
      std::uint32_t nextType = currentTrack ? currentTrack->trackType() : 0;
      if (currentSession)
        if (const auto* next = currentSession->GetTrack(trackIndex)) nextType = next->trackType();
      ExpectDisc(info, nextType);
    }
  }
  mediaInfoAfterTrack = 0;
  if (currentTrack) {
    // The image is filled during pass 0 alone, also when that pass is a simulation. One failed
    // track makes the whole image unusable, and later tracks are then not added.
    if (HasWrittenMark(*currentTrack) && passIndex == 0 && imageFile) {
      imageWriting = 1;
      const bool copied = result == kOutputOk && CopyTrackIntoImage();
      imageWriting = 0;
      if (!copied) {
        if (result == kOutputOk) result = kOutputImageFailed;
        imageUsable = 0;
      }
    }
    // The data is kept only while keepTrackData is set, another pass follows and nothing has
    // failed; in all other cases it is released here.
    if (!(keepTrackData && !IsLastPass() && result == kOutputOk)) {
      NotifyTrackWritten();
      currentTrack->ReleaseTempFiles();
      sourceList.reset();
    }
    NotifyTrackReleased();
    currentTrack->OnTrackWritten(device);
    NotifyTrackEntered();
    if (currentSession) currentSession->EnterTrack(currentTrack);
    // The track's closing calls may have left new errors on the device, so it is asked once more
    // before the next track.
    if (result == kOutputOk && device->GetErrorCount()) result = kOutputDeviceErrors;
  }
  currentTrack = nullptr;
  NotifyNextTrack();
}

// The image is opened and its header written with the first track, and imageOpen later tells
// EndCopy that there is something to finish. A single unreadable entry fails the copy.
bool CRecorderOutput::CopyTrackIntoImage() {
  if (!sourceList || !imageUsable) return false;
  engine::CDiscImageFile& image = *imageFile;
  if (!imageOpen) {
    if (!(image.OpenForWrite() && image.WriteHeader(*disc))) return false;
    imageOpen = true;
  }
  std::vector<engine::SourceDescriptor> pieces(sourceList->GetCount());
  for (std::uint16_t i = 0; i < pieces.size(); ++i)
    if (!sourceList->ReadEntry(i, pieces[i])) return false;
  return image.WriteTrackSources(pieces, *currentTrack, progressWindow);
}

// For a data disc with a file system the identity is read while it is still 0 and then kept; a
// simulation does not read it, as nothing was written. Other discs use the identity from the media
// information.
std::uint32_t CRecorderOutput::ExpectedDiscId(const common::CMediaInfo& info) {
  // A data disc's identity is its file system's, once the real write has made it readable.
  const std::uint32_t type = disc->GetDiscType();
  if ((type == engine::kDiscData || type == engine::kDiscDataLike) && currentSession &&
      currentSession->HasFileSystem()) {
    if (expectedDiscId == 0 && !source.simulation) {
      int readResult = 0;
      std::string fileSystem;
      const std::uint32_t id = ReadDiscId(*currentSession, *device, readResult, fileSystem);
      if (readResult) return id;
    }
    return expectedDiscId;
  }
  return info.discId;
}

// Called after a track with the type of the next one, and after a fixation with the type of the
// next session's first track.
void CRecorderOutput::ExpectDisc(const common::CMediaInfo& info, std::uint32_t nextType) {
  expectedDiscId = ExpectedDiscId(info);
  expectedBlocks = info.blocks;
  expectedFreeTracks = info.GetFreeTrackCount();
  expectedNextAddress = device->GetNextWriteAddress(0, nextType, 1);
  // The next check compares the disc in the recorder with what this step left on it.
  targetDisc.signature = expectedDiscId;
  targetDisc.blocks = expectedBlocks;
  targetDisc.tracks = expectedFreeTracks;
  targetDisc.nextAddress = std::uint32_t(expectedNextAddress);
}

// Moves the device's errors into the error list and the log, then clears them on the device so
// that they are not counted twice. Of these, SCSI errors alone turn a good result into a failure
// here.
void CRecorderOutput::ReadDeviceErrors() {
  const int count = device->GetErrorCount();
  common::DriveCaps caps;
  device->GetDriveCaps(caps);
  CProgramDiscCreationLog& log = GetDiscCreationLog();
  const bool opened = log.Open();
  bool scsi = false;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<device::CRecorderError> e = device->GetError(i);
    if (!e) continue;
    if (e->GetKind() == 1) {
      scsi = true;
      if (caps.moreFlags & 0x0001) static_cast<device::CScsiError&>(*e).value = 1;
    } else if (e->GetKind() == 2) {
      auto& f = static_cast<device::CFileError&>(*e);
      engine::SourceDescriptor piece;
      // The value counts source list entries from 1, so 3 stands for entry 2. With 0, without a
      // list or with an unreadable entry the error keeps the text it had.
      if (f.value >= 1 && f.value <= 0x7FFFFFFF && sourceList &&
          sourceList->ReadEntry(std::uint16_t(f.value - 1), piece))
        f.valueText = piece.fileName;
    }
    // The text is taken before the error is moved into the list, after which `e` is empty.
    const std::string text = e->GetText();
    GetErrorList()->Add(std::move(e));
    log.WriteLine(text, true);
  }
  device->ClearErrors();
  // Closes the log only if it was opened here.
  if (opened) log.Close();
  if (result == kOutputOk && scsi) result = kOutputDeviceErrors;
}

// Closes the session on the disc, or goes through the motions in a simulation, and reaches
// AfterFixation by way of NotifyFixationDone, either at once or from a timer. A refused disc check
// goes straight to EndSession.
void CRecorderOutput::Fixate() {
  SendWriterState(WriterState::kFixating);
  fixationCheck = 1;
  if (!CheckMedia(0)) {
    result = RefusedDiscResult();
    EndSession();
    return;
  }
  if (!source.simulation || dummyFixate) {
    // With "fixateTimer" set, FixateSession is told so, and FixationTimerTick asks the drive at
    // this interval whether it is ready. Without it, the fixation counts as done when the call
    // returns.
    if (fixateTimerMs) {
      fixationTimer = kWritingTimerId;
      StartTimer(fixationTimer, unsigned(fixateTimerMs));
    }
    GetDiscCreationLog().WriteLine("Fixating session", true);
    if (device->IsValid()) {
      if (!device->FixateSession(fixationTimer ? 1 : 0)) result = kOutputDeviceErrors;
    } else {
      result = kOutputDeviceInvalid;
    }
    if (!fixationTimer) NotifyFixationDone();
    return;
  }
  // A simulated fixation takes a moment on a real recorder; the dialog waits on a timer.
  if (recorderWindow) {
    // A different id from the real fixation's, so that the tick does not wait for the drive and
    // ends after one interval.
    fixationTimer = kWritingTimerId + 1;
    StartTimer(fixationTimer, 2000);
  } else {
    NotifyFixationDone();
  }
}

// Ticks of other timers are ignored. A real fixation stays pending while the drive is not ready;
// after that the timer is stopped before the notification, so it is sent once.
void CRecorderOutput::FixationTimerTick(unsigned timerId) {
  if (!fixationTimer || timerId != fixationTimer) return;
  if (fixationTimer == kWritingTimerId && !device->IsDriveReady()) return;
  StopTimer(fixationTimer);
  fixationTimer = 0;
  NotifyFixationDone();
}

// sessionIndex counts the sessions begun, so it is also the index of the next one: after the first
// of two sessions, 1 is less than 2 and GetSession(1) is the second. After the last session there
// is nothing more to expect.
void CRecorderOutput::AfterFixation() {
  device->LockTray(0);
  if (disc && sessionIndex < disc->GetSessionCount()) {
    if (!source.simulation && Advanced("RemountMediaAfterFixation", 0)) RemountOrEject();
    common::CMediaInfo info;
    device->GetMediaInfo(info);
    const engine::SesnDescriptor* next = disc->GetSession(sessionIndex);
    const engine::TrackDescriptor* first = next ? next->GetFirstTrack() : nullptr;
    ExpectDisc(info, first ? first->trackType() : 0);
  }
  EndSession();
}

// Successful, failed and refused sessions all end here. Errors still on the device are collected
// before the session is cleaned up.
void CRecorderOutput::EndSession() {
  if (currentSession) {
    if (device->GetErrorCount()) ReadDeviceErrors();
    NotifySessionEnd();
    currentSession->CleanupSession(device);
    NotifySessionEnding();
    // The flag tells that no further pass will need the entries, either because this was the last
    // one or because the job failed.
    disc->ReleaseCacheEntries(currentSession, IsLastPass() || result != kOutputOk);
  }
  NotifyContinue();
}

// Ends a pass after its sessions: finishes the disc, settles the image file, reads the table of
// contents and ejects the disc unless the settings or a following pass speak against it.
void CRecorderOutput::EndCopy() {
  sessionOpen = 1;
  if (!disc) return;
  NotifyCopyEnding();
  disc->AfterWrite(progressWindow, lengthCheck != 0, IsLastPass() || result != kOutputOk ? 1 : 0);
  if (result == kOutputOk && device->GetErrorCount()) {
    ReadDeviceErrors();
    // ReadDeviceErrors fails the job for SCSI errors alone; at this point an error of another kind
    // fails it as well.
    if (result == kOutputOk) result = kOutputDeviceErrors;
  }
  if (imageFile) {
    // The image is completed only after a first pass without errors in which at least one track
    // opened it.
    bool closed = true;
    if (passIndex == 0 && result == kOutputOk && imageUsable && imageOpen)
      closed = imageFile->Close(true);
    else if (passIndex == 0 || IsLastPass())
      imageFile->Close(false);  // a partly written image is dropped, a read one let go
    if (!closed) {
      imageUsable = 0;
      result = kOutputImageFailed;
    }
    // Clearing the record's flag makes BeginCopy stay with the layout, so the remaining copies do
    // not depend on the image.
    if (passIndex == 0 && !imageUsable && copies > 1 && record) record->ImageForMultipleCopies = 0;
  }
  device->ReadToc(toc);
  if (!Advanced("ejectMedia", 1)) return;
  // In a simulate-first job the disc stays in the recorder after a good pass while more passes
  // follow.
  if (result == kOutputOk && simulateBeforeWriting && !IsLastPass()) return;
  device->EjectMedia(1);
}

// Moves on to the next pass. On pass 1 the job switches from the layout to the finished image, if
// there is one and the record asks for it.
void CRecorderOutput::BeginCopy() {
  ++passIndex;
  if (passIndex == 1 && imageFile && record && record->ImageForMultipleCopies && imageUsable) {
    if (progressWindow)
      progressWindow->SendText(engine::ProgressMessage::kStatusText,
                               "Preparing to use the disc image to create subsequent copies...");
    if (imageFile->IsValid()) {
      // Read into a separate disc first, so a failed read leaves `disc` pointing at the layout and
      // the copies are made from there.
      auto read = std::make_unique<engine::DiscDescriptor>();
      if (imageFile->ReadDisc(*read)) {
        // The layout's tracks are done with: the copies read the image.
        imageDisc = std::move(read);
        disc = imageDisc.get();
        // The kept source list belongs to the layout's track, so the image's tracks have to be
        // prepared afresh.
        keepTrackData = 0;
      }
    }
  }
  if (simulateBeforeWriting) ShowModeLabels();
}

// Returns 1 when the job can go on and 0 when it must stop. With three tracks left, two of them
// needing the source, the user is asked about skipping; if all three need it, a message is shown
// and the job stops.
int CRecorderOutput::FindTracksWithMissingSource(engine::TrackResource* missing) {
  std::vector<engine::TrackDescriptor*> found;
  std::size_t remaining = 0;
  if (missing && disc) {
    // Starts at the current session and, within it, after the current track; the maximum covers a
    // sessionIndex still at 0.
    for (int s = std::max(0, sessionIndex - 1); s < disc->GetSessionCount(); ++s) {
      engine::SesnDescriptor* session = disc->GetSession(s);
      const int from = session == currentSession ? trackIndex : 0;
      for (int t = from; t < session->GetTrackCount(); ++t) {
        engine::TrackDescriptor* track = session->GetTrack(t);
        if (HasSkipMark(*track)) continue;
        ++remaining;
        for (int i = 0; i < track->GetSourceCount(); ++i)
          if (track->GetSourceAt(i)->IsSameSource(missing)) {
            found.push_back(track);
            break;
          }
      }
    }
  }
  // Also the outcome without a missing source to look for: nothing else is affected, and the
  // current track alone is skipped.
  if (found.empty()) return 1;
  // The list grows over the whole job, so the question also shows tracks found for sources missing
  // earlier.
  skippedTracks.insert(skippedTracks.end(), found.begin(), found.end());
  if (found.size() == remaining) {
    engine::ShowMessage(engine::kMsgAllRemainingTracksLackSource);
    return 0;
  }
  // Without a window nobody can agree, which counts as a refusal.
  if (!progressWindow || !progressWindow->ConfirmSkip(skippedTracks)) return 0;
  for (engine::TrackDescriptor* t : skippedTracks) SetSkipMark(*t, true);
  return 1;
}

// Written when the "Dumpf" setting is on; stops at the first entry that cannot be read.
void CRecorderOutput::DumpSourceList() {
  if (!sourceList) return;
  CProgramDiscCreationLog& log = GetDiscCreationLog();
  engine::SourceDescriptor p;
  char line[160];
  for (std::uint16_t i = 0; i < sourceList->GetCount() && sourceList->ReadEntry(i, p); ++i) {
    std::snprintf(line, sizeof line, ",StartOffset = %lu, EndOffset = %lu, PadToSize = %lu", (unsigned long)p.start,
                  (unsigned long)p.end, (unsigned long)p.padTo);
    log.WriteLine(p.fileName + line, true);
    std::snprintf(line, sizeof line, "Flags = 0x%lx, Source block size = %lu", (unsigned long)p.flags,
                  (unsigned long)p.sourceBlockSize);
    log.WriteLine(line, true);
    std::snprintf(line, sizeof line, "Subheader:File = 0x0%x, Channel = 0x0%x, Submode = 0x0%x, Coding = 0x0%x",
                  unsigned(p.file), unsigned(p.channel), unsigned(p.submode), unsigned(p.coding));
    log.WriteLine(line, true);
  }
}

// Looks from the track after the current one. While track 2 of 3 is at hand, trackIndex is 2 and
// the search starts with the third track. Tracks marked to be skipped do not count.
bool CRecorderOutput::RemainingTracksToWrite() const {
  if (!disc) return false;
  for (int s = std::max(0, sessionIndex - 1); s < disc->GetSessionCount(); ++s) {
    const engine::SesnDescriptor* session = disc->GetSession(s);
    for (int t = session == currentSession ? trackIndex : 0; t < session->GetTrackCount(); ++t)
      if (!HasSkipMark(*session->GetTrack(t))) return true;
  }
  return false;
}

}  // namespace recording
