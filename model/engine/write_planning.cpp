// What a recording asks of the disc model: the write plan, the checks before writing, the
// pre-write step, sessions on a recorder and the clean-up afterwards.
#include <cinttypes>
#include <cstdio>

#include "model/device/target_device.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/engine_messages.h"
#include "model/engine/sesn_descriptor.h"
#include "model/engine/vbt.h"

namespace engine {

namespace {

// At 75 blocks a second this is 4590 seconds, or 76 minutes 30 seconds.
constexpr std::uint32_t kMaxDiscBlocks = 344250;
constexpr std::uint32_t kGapBlocks = 152;
constexpr std::uint32_t kCdPlusOverhead = 18000;
constexpr std::uint32_t kMixedGapBlocks = 227;
// Four seconds at 75 blocks a second.
constexpr std::uint32_t kShortestTrack = 300;
// Twenty minutes: 1200 seconds times 75 blocks.
constexpr std::uint32_t kShortDisc = 90000;
constexpr std::uint32_t kLocaleNeutral = 2048;

// The setup window lives on the user-interface thread: from the worker the message goes there and
// the worker waits for its answer.
long sendToSetupWindow(DiscDescriptor& disc, ProgressMessage message, std::span<const std::uint32_t> values) {
  long answer = 0;
  // A true result means the reply is already in answer; otherwise the disc delivers the message
  // directly.
  if (CVbt::SendToSetupWindow(message, values, answer)) return answer;
  return disc.SendToSetupWindow(message, values);
}

// The reply is ignored, because switching the button is not a question.
void sendCancelButton(DiscDescriptor& disc, std::uint32_t on) {
  const std::uint32_t values[1] = {on};
  sendToSetupWindow(disc, ProgressMessage::kEnableStop, values);
}

}  // namespace

// Works out the blocks and tracks the recording will take and stores them in targetDisc_. The
// result is 0 for success, 1 when the setup window objects, 6 when the disc limits are exceeded,
// 10 when an imported session does not fit the stored totals, or the error of the track buffer.
// The stop button is off meanwhile, so leave through the end of the function, where it is switched
// on again.
int DiscDescriptor::PlanWrite(std::uint32_t tempBytes, std::uint32_t blocks, std::uint16_t trackCount) {
  sendCancelButton(*this, 0);
  SesnDescriptor* first = GetFirstSession();
  CVBTPrefs* prefs = first ? first->GetPrefs() : nullptr;
  const std::uint32_t master = prefs ? static_cast<std::uint32_t>(prefs->MasterDisc) : 0;
  const std::uint32_t type = GetDiscType();
  int result = 0;
  if (!planDone) {
    // AfterWrite can leave the buffer in place, so an existing one is reused rather than created
    // twice.
    if (!trackBuffer_.IsCreated()) {
      std::uint32_t size = 0;
      result = trackBuffer_.Create(tempBytes, size, true);
    }
    if (result == 0) {
      std::uint32_t b = blocks;
      std::uint32_t n = trackCount;
      const std::uint32_t pad = prefs ? prefs->GetSafetyPadSectors() : 0;
      // At this point n is still trackCount; audio tracks of mixed and CD Plus discs join it later
      // and so get no pad. Three tracks with a pad of 150 sectors add 450 blocks.
      b += n * pad;
      const std::uint32_t gaps = n * kGapBlocks;
      bool update = true;
      std::uint32_t close = 1;
      switch (type) {
        case kDiscData:
          // With an imported file system the stored totals act as the limit: the new plan must fit
          // inside them and they are not overwritten. AfterWrite keeps them for such a session for
          // the same reason.
          if (first && first->IsFSysImported()) {
            b += gaps + kLaterSessionOverhead;
            if (targetDisc_.blocks < b || targetDisc_.tracks < n) result = 10;
            update = false;
          } else {
            b += gaps + kFirstSessionOverhead;
            // A close flag that is already set stays set; otherwise the preference decides, or 0
            // without preferences.
            close = targetDisc_.closeFlag() ? 1 : master;
          }
          break;
        case kDiscMixed:
          // The gaps must be added before n grows in the next statement, or the audio tracks would
          // be charged for them too. With trackCount 1 the gap share is 227 blocks.
          b += (first ? first->GetTrackBlocks(true, 0) : 0) + n * kMixedGapBlocks + kFirstSessionOverhead;
          n += first ? first->GetAudioTrackCount() : 0;
          break;
        case kDiscCdPlus:
          b += (first ? first->GetTrackBlocks(true, 0) : 0) + gaps + kCdPlusOverhead;
          n += first ? first->GetAudioTrackCount() : 0;
          break;
        default: break;
      }
      if (update) {
        // Exactly 344250 blocks and 99 tracks still pass. On failure the stored totals stay as
        // they were.
        if (b > kMaxDiscBlocks || n >= 100) {
          result = 6;
        } else {
          targetDisc_.tracks = static_cast<std::uint16_t>(n);
          targetDisc_.setCloseFlag(close);
          targetDisc_.blocks = b;
        }
      }
      // The window is asked only once the plan has succeeded, and any nonzero answer counts as a
      // refusal.
      if (result == 0 && sendToSetupWindow(*this, ProgressMessage::kWritePlanned, {}) != 0) result = 1;
    }
  }
  sendCancelButton(*this, 1);
  return result;
}

// Stops at the first session that fails, so later ones put no questions to the user. Only a disc
// with a single session may be asked about being short. A disc without sessions passes.
int DiscDescriptor::ValidateSessions(bool checkSpace) {
  const bool single = GetSessionCount() == 1;
  for (std::uint16_t i = 0; i < GetSessionCount(); ++i)
    if (!GetSession(i)->ValidateForWriting(checkSpace, single)) return 0;
  return 1;
}

// A CD Plus disc fills its jacket table and then its sub-info locations, the second only if the
// first succeeded. Other discs run the automation callback if one is set up; having none counts as
// success, but a method name that cannot be resolved is a failure.
int DiscDescriptor::RunPreWriteStep() {
  const AudioServices& services = CurrentAudioServices();
  if (GetDiscType() == kDiscCdPlus) return FillJacketTable() && FillSubInfoLocations() ? 1 : 0;
  AutomationCallback* callback = services.activeCallback ? services.activeCallback() : nullptr;
  if (!callback || !callback->dispatch || callback->method.empty()) return 1;
  std::int32_t id = 0;
  if (!callback->dispatch->GetIdOfName(callback->method, kLocaleNeutral, id)) return 0;
  return callback->dispatch->Invoke(id) ? 1 : 0;
}

// With apply at 0 nothing changes and the result is 1. The three unnamed numbers are not used.
int DiscDescriptor::PrepareSessions(std::uint32_t, std::uint32_t, std::uint32_t, int apply) {
  if (!apply) return 1;
  // The session is added only while there is exactly one, so a repeated call does not add a third.
  if (GetDiscType() == kDiscCdPlus && GetSessionCount() == 1 && !AddSession()) return 0;
  SesnDescriptor* first = GetFirstSession();
  if (!first) return 1;
  if (first->GetSessionType() != kDiscAudio && GetDiscType() != kDiscCdPlus) {
    const std::uint32_t mode = first->GetDataMode();
    // Data modes 0 and 1 map to themselves and any other mode to 3.
    first->SetDiscFormat(mode == 0 ? 0 : mode == 1 ? 1 : 3);
  } else {
    first->SetDiscFormat(0);
  }
  return 1;
}

void DiscDescriptor::AcquireCacheEntries(SesnDescriptor* session) {
  if (!session) return;
  // The signed index starts at -1 for an empty session, so the loop is skipped.
  for (int t = session->GetTrackCount() - 1; t >= 0; --t) {
    TrackDescriptor* track = session->GetTrack(t);
    for (std::uint16_t s = 0; s < track->GetSourceCount(); ++s) track->GetSourceAt(s)->AcquireCacheEntry();
  }
}

// Counterpart of AcquireCacheEntries, releasing one entry for each source of each track.
void DiscDescriptor::ReleaseCacheEntries(SesnDescriptor* session, bool dropDataTracks) {
  if (!session) return;
  for (int t = session->GetTrackCount() - 1; t >= 0; --t) {
    TrackDescriptor* track = session->GetTrack(t);
    for (std::uint16_t s = 0; s < track->GetSourceCount(); ++s) track->GetSourceAt(s)->ReleaseCacheEntry();
  }
  // This must follow the loop, since the sources of removed tracks could no longer be reached for
  // release.
  if (dropDataTracks) session->RemoveLeadingDataTracks();
}

int DiscDescriptor::AfterWrite(ProgressWindow* window, bool releaseTrackBuffer, int apply) {
  if (!apply) return 1;
  SesnDescriptor* first = GetFirstSession();
  // Totals of an imported session are kept, because PlanWrite checks the next plan against them.
  if (!first || !first->IsFSysImported()) targetDisc_.Reset();
  if (releaseTrackBuffer)
    trackBuffer_.Release();
  else if (window)
    window->Send(ProgressMessage::kKeepTrackBuffer, {});
  if (!first) return 1;
  const std::uint32_t type = first->GetSessionType();
  if (type == kDiscMixed && GetDiscType() == kDiscCdPlus) {
    first->SetDiscFormat(1);
    // Counterpart of the AddSession call in PrepareSessions; the count test keeps the first
    // session from being removed.
    if (GetSessionCount() > 1) RemoveSessionAt(GetSessionCount() - 1);
  } else if (type == kDiscAudio) {
    first->SetDiscFormat(1);
  }
  return 1;
}

// Returns 1 when the session may be written, asking or telling the user on the way. The close mode
// is set only if the checks run to the end; an early return leaves it alone.
int SesnDescriptor::ValidateForWriting(bool checkSpace, bool askShort) {
  if (HasFileSystem() && fileSystem_->GetTotalFileCount() == 0) {
    const std::uint32_t dirs = fileSystem_->GetTotalDirCount();
    // Without files, fewer than two directories are refused silently; from two on the user
    // decides.
    if (dirs < 2) return 0;
    char count[24];
    std::snprintf(count, sizeof count, "%ld", static_cast<long>(dirs));
    if (!AskMessage(kAskDataTrackWithoutFiles, {count})) return 0;
  }
  if (checkSpace) {
    const std::string tempDir = CurrentEnvironment().temp->GetDirectory();
    VolumeFacts& volumes = CurrentVolumeFacts();
    std::uint64_t free = volumes.GetFreeBytes(tempDir);
    const std::uint64_t need = GetTempSpaceRequired(free);
    MusicCache* cache = CurrentAudioServices().cache;
    if (cache && free < need) {
      const std::string a = volumes.GetRoot(cache->GetPath()), b = volumes.GetRoot(tempDir);
      // Space held by the music cache counts as free when it shares the volume with the temporary
      // directory. With 100 MB free, 150 MB needed and 80 MB cached, 180 MB is enough. An unknown
      // root never matches.
      if (!a.empty() && a == b) free += cache->GetUsedBytes();
    }
    if (free < need) {
      ShowMessage(kMsgTempSpaceShort, {FormatByteSize(need), FormatByteSize(free)});
      return 0;
    }
  }
  int answer = 1;
  const std::uint32_t blocks = GetSizeBlocks(true);
  if (blocks > kMaxDiscBlocks) {
    ShowMessage(kMsgExceedsBlankDisc);
    // No return here: the later checks still run and the close mode is still set, but the answer
    // stays 0.
    answer = 0;
  }
  if (!HasAudioTracks()) {
    SetCloseMode(1);
    return answer;
  }
  const CdPlayer* player = CurrentAudioServices().player;
  // A missing player is treated like one that cannot read audio, which matters only if some source
  // has to be read from a CD.
  if (!player || !player->CanReadDigitalAudio()) {
    for (const auto& t : tracks_)
      for (std::uint16_t s = 0; s < t->GetSourceCount(); ++s)
        if (t->GetSourceAt(s)->NeedsCdRead()) {
          ShowMessage(kMsgDriveCannotReadAudio);
          return 0;
        }
  }
  for (const auto& t : tracks_) {
    // 300 blocks pass and 299 are refused.
    if (t->GetLength() >= kShortestTrack) continue;
    std::string name = t->GetName();
    // An unnamed track is reported under the name of its first source, if that is an audio
    // resource.
    if (name.empty())
      if (const auto* audio = dynamic_cast<const AudioResource*>(t->GetFirstSource())) name = audio->GetName();
    ShowMessage(kMsgTrackUnderFourSeconds, {name});
    return 0;
  }
  if (askShort && blocks < kShortDisc && !AskMessage(kAskDiscUnderTwentyMinutes)) return 0;
  SetCloseMode(2);
  return answer;
}

// Prepares the session first and then the tracks in order, stopping at the first failure. A null
// device fails.
int SesnDescriptor::PrepareSession(device::TargetDevice* device) {
  if (!device) return 0;
  int r = device->PrepareSession(*this) ? 1 : 0;
  for (std::size_t i = 0; r && i < tracks_.size(); ++i) r = device->PrepareTrack(tracks_[i]->GetLength()) ? 1 : 0;
  return r;
}

void SesnDescriptor::CleanupSession(device::TargetDevice* device) {
  if (device) device->CleanupSession();
}

}  // namespace engine
