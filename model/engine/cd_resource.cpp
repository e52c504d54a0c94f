/*
 * Supplies one CD track's audio by trying a WAV copy first, then an entry of the music cache, then
 * the drive. Writing, playing and the temporary-space estimate follow that order, and preRecorded_
 * decides whether copy_ is consulted. A recorder never reads the drive directly: WriteToRecorder
 * first has PreRecord extract the track into a cache entry or a temporary WAV file, while
 * WriteToImage may copy from the CD straight into the image. owner_ separates a copy made for one
 * recording, which ReleaseTempFiles drops, from a lasting one, and preview_ remembers the cache
 * file being played.
 */
#include "model/engine/cd_resource.h"

#include <chrono>
#include <cstdio>

#include "model/engine/audio_services.h"
#include "model/engine/disc_image_file.h"
#include "platform/core/profile.h"

namespace engine {

using platform::CArchive;
using platform::CArchiveException;
IMPLEMENT_SERIAL(CDResource, AudioResource, 0)

namespace {

// In seconds, so that day counts can be added directly to the std::time_t from now().
constexpr std::time_t kDay = 24 * 60 * 60;
// Days a newly cached track stays ahead of older ones; AcquireCacheEntry restarts it.
std::uint16_t cacheDays = 0;

std::time_t now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

}  // namespace

CDResource::~CDResource() = default;

// Only a copy without an owner is stored, since an owned one is released with its recording.
// Reading must take the fields in the order they were written, and any version but 0 throws.
// owner_ is a pointer of the running program, so loading resets it.
void CDResource::Serialize(CArchive& ar) {
  AudioResource::Serialize(ar);
  if (ar.IsStoring()) {
    const std::uint16_t copyFlag = preRecorded_ && !owner_ ? 1 : 0;
    ar << std::uint16_t{0} << signature_ << title_ << trackNumber_ << length_
       << static_cast<std::uint16_t>(preRecorded_) << copyFlag;
    if (copyFlag) copy_.Serialize(ar);
    return;
  }
  std::uint16_t version = 0, pre = 0, copyFlag = 0;
  ar >> version;
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "CDResource");
  ar >> signature_ >> title_ >> trackNumber_ >> length_ >> pre >> copyFlag;
  preRecorded_ = pre;
  owner_ = nullptr;
  if (copyFlag == 1) copy_.Serialize(ar);
}

// Signature 305419896 and track 3 give "305419896_3". ForgetPreRecordedCopy rebuilds the key from
// the current fields, so the signature and track number must still be those PreRecord used, or the
// stored value stays behind.
std::string CDResource::PreRecordedKey() const {
  char key[32];
  std::snprintf(key, sizeof key, "%ld_%d", static_cast<long>(signature_), static_cast<int>(trackNumber_));
  return key;
}

std::optional<DiscSignatureEntry> CDResource::SetDiscSignature(std::uint32_t signature) {
  signature_ = signature;
  return FindDiscSignature(signature);
}

std::string CDResource::GetArtist() const {
  const auto entry = FindDiscSignature(signature_);
  return entry ? entry->artist : std::string();
}

std::string CDResource::GetDiscTitle() const {
  const auto entry = FindDiscSignature(signature_);
  return entry ? entry->title : std::string();
}

// The length is part of the lookup. While a copy is in use, GetLengthInBlocks answers with the
// copy's length, not the CD's.
MusicCacheEntry* CDResource::cachedEntry() const {
  MusicCache* cache = EnabledMusicCache();
  return cache ? cache->FindTrack(signature_, trackNumber_, GetLengthInBlocks()) : nullptr;
}

// With lock set, the drive is locked before the disc check and stays locked even when the check
// fails, so callers unlock on both outcomes. Without a player or drive nothing is locked.
bool CDResource::confirmDisc(bool lock) {
  CdPlayer* player = CurrentAudioServices().player;
  if (!player || !player->HasDrive()) return false;
  if (lock) player->LockDrive(true);
  return player->CheckDisc(signature_, GetArtist(), GetDiscTitle(), player->QueryCurrentDrive()) != 0;
}

void CDResource::SetPreRecordedFile(const std::string& path, void* owner) {
  preRecorded_ = 1;
  openResult_ = static_cast<std::uint32_t>(copy_.Open(path));
  owner_ = owner;
}

// Unlike SetPreRecordedFile, this leaves preRecorded_ and owner_ alone and records the drive type
// of the new path.
void CDResource::SetSourceFile(const std::string& path) {
  openResult_ = static_cast<std::uint32_t>(copy_.Open(path));
  setDriveTypeFrom(path);
}

void CDResource::ForgetPreRecordedCopy() {
  preRecorded_ = 0;
  copy_.CloseDevice();
  copy_.Clear();
  owner_ = nullptr;
  (void)platform::Profile().DeleteProfileValue(kPreRecordedSection, PreRecordedKey());
}

// Extracts the whole track into a WAV file. Cache mode leaves this source unchanged, because the
// file belongs to the cache entry; temporary mode sets this object as owner of the copy; permanent
// mode sets no owner and notes the path in the profile. The track is disabled when there is no
// drive or the disc is not confirmed.
std::uint16_t CDResource::PreRecord(const std::string& path, int mode, int option, ProgressWindow* window) {
  CdPlayer* player = CurrentAudioServices().player;
  if (!player || !player->HasDrive()) {
    SetEnabled(0);
    return 0;
  }
  if (!confirmDisc(true)) {
    player->LockDrive(false);
    SetEnabled(0);
    return 0;
  }
  int result = player->CopyTrackToWave(trackNumber_ - 1, 0, length_, path, option, window);
  if (result == 1 && mode != kPreRecordCache) {
    SetPreRecordedFile(path, mode == kPreRecordTemporary ? this : nullptr);
    if (copy_.GetPath().empty()) {
      result = 0;
    } else if (mode == kPreRecordPermanent) {
      (void)platform::Profile().WriteProfileString(kPreRecordedSection, PreRecordedKey(), path);
    }
  }
  player->LockDrive(false);
  return static_cast<std::uint16_t>(result);
}

// A track of 1000 blocks with 150 trailing ones becomes 850, and one with as many trailing blocks
// as its length becomes 0 instead of wrapping around. The length changes at each call, so a second
// call trims again.
int CDResource::TrimTrackEnd(int option) {
  CdPlayer* player = CurrentAudioServices().player;
  const bool confirmed = confirmDisc(true);
  if (player && player->HasDrive()) player->LockDrive(false);
  if (!confirmed) return 0;
  const std::uint32_t trailing = player->GetTrailingBlocks(trackNumber_ - 1, option);
  length_ = trailing < length_ ? length_ - trailing : 0;
  return 1;
}

std::uint16_t CDResource::WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList* errors) {
  std::uint16_t result = kDelivered;
  if (!preRecorded_) {
    MusicCache* cache = EnabledMusicCache();
    if (cache) {
      MusicCacheEntry* entry = cache->FindTrack(signature_, trackNumber_, GetLengthInBlocks());
      // Widened to 64 bits before multiplying, as a long track's byte count could overflow 32
      // bits.
      if (!entry && cache->FreeSpace(std::uint64_t{length_} * kCdBlockBytes, false)) {
        entry = cache->CreateEntry();
        if (entry) {
          result = PreRecord(entry->GetWavePath(), kPreRecordCache, 0, window);
          if (result == 1 && entry->Wave().Open(entry->GetWavePath()) > 0) result = 0;
          // A half-filled entry must not be found by a later lookup, so it is removed before the
          // failure is returned.
          if (result != 1) {
            cache->RemoveEntry(entry);
            return result;
          }
          entry->SetSignature(signature_);
          entry->SetTrackNumber(trackNumber_);
          entry->SetTrackTitle(title_);
          entry->SetArtist(GetArtist());
          entry->SetTitle(GetDiscTitle());
          entry->SetLockState(MusicCacheEntry::kFree);
          entry->SaveInfo();
          // AcquireCacheEntry sets the counter to 365, so the first track cached afterwards is
          // dated 364 days ahead, the next 363, and so on. At 0 the counter stays there and
          // entries get the present time.
          if (cacheDays > 0) --cacheDays;
          entry->SetLastUse(now() + static_cast<std::time_t>(cacheDays) * kDay);
          cache->UpdateEntry(entry);
          // Marked in use only after the entry is saved and updated, which is also the order in
          // AcquireCacheEntry. ReleaseCacheEntry later looks for this state.
          entry->SetLockState(MusicCacheEntry::kInUse);
        }
      }
      if (entry) {
        if (const int error = addWavePiece(sink, entry->Wave()); error != 0) {
          reportError(error, entry->Wave().GetPath());
          return kNotDeliveredByChoice;
        }
        return kDelivered;
      }
    }
    // No cache entry: a temporary copy for this recording.
    const AudioServices& services = CurrentAudioServices();
    TempFileService& temp = *CurrentEnvironment().temp;
    if (services.cache) {
      const std::string tempDir = temp.GetDirectory();
      VolumeFacts& volumes = CurrentVolumeFacts();
      const std::uint64_t need = std::uint64_t{length_} * kCdBlockBytes;
      // Cache files are given up only when the cache shares a volume with the temporary folder and
      // that volume is short of space; elsewhere it would gain nothing for the copy.
      if (volumes.GetRoot(services.cache->GetPath()) == volumes.GetRoot(tempDir) &&
          volumes.GetFreeBytes(tempDir) < need)
        services.cache->FreeSpace(need, true);
    }
    const std::string name = temp.MakeNewFileName();
    result = name.empty() ? 0 : PreRecord(name, kPreRecordTemporary, 0, window);
    if (result != 1 && !name.empty()) temp.ReleaseFile(name, false);
  }
  if (preRecorded_) {
    result = WriteWaveToRecorder(sink, window, &copy_, 0);
    // The copy was given up during delivery, so it is forgotten and the track is fetched anew.
    // With preRecorded_ cleared, the second pass starts at the cache and the CD.
    if (result == kNotDeliveredByChoice) {
      ForgetPreRecordedCopy();
      return WriteToRecorder(sink, window, errors);
    }
  }
  return result;
}

// Without a window the CD is not copied, but the drive is still unlocked, because confirmDisc has
// already locked it.
std::uint16_t CDResource::WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList*) {
  if (preRecorded_) return WriteWaveToImage(image, window, &copy_, 0);
  if (MusicCacheEntry* entry = cachedEntry()) return WriteWaveToImage(image, window, &entry->Wave(), 0);
  CdPlayer* player = CurrentAudioServices().player;
  if (!player || !player->HasDrive() || !image) return kNotDelivered;
  std::uint16_t result = kNotDelivered;
  if (confirmDisc(true) && window)
    result = static_cast<std::uint16_t>(player->CopyTrackToImage(trackNumber_ - 1, 0, length_, *image, 0, window));
  player->LockDrive(false);
  return result;
}

void CDResource::ReleaseTempFiles() {
  // Lasting copies have no owner and are left alone. The path is saved first because Clear empties
  // the copy, and the device is closed before the file is released.
  if (!owner_ || copy_.GetPath().empty()) return;
  const std::string path = copy_.GetPath();
  preRecorded_ = 0;
  copy_.CloseDevice();
  copy_.Clear();
  owner_ = nullptr;
  CurrentEnvironment().temp->ReleaseFile(path, false);
}

// Two sources with copies match by path and two without match by disc and track. One of each kind
// never matches, even for the same CD track.
int CDResource::IsSameSource(const TrackResource* other) const {
  const auto* cd = dynamic_cast<const CDResource*>(other);
  if (!cd) return 0;
  // Paths are case-sensitive: Track.wav and track.wav are two copies.
  if (preRecorded_ && cd->preRecorded_) return copy_.GetPath() == cd->copy_.GetPath();
  return !preRecorded_ && !cd->preRecorded_ && signature_ == cd->signature_;
}

std::uint32_t CDResource::GetLengthInBlocks() const { return preRecorded_ ? copy_.GetLength() : length_; }

// A cached track, or a copy already in CD format that needs no local copy, takes no space.
// Otherwise 13500 blocks need 13500 * 2352 = 31752000 bytes.
std::uint32_t CDResource::GetTempSpaceBytes() const {
  if (cachedEntry()) return 0;
  if (preRecorded_ && !NeedsLocalCopy() && copy_.IsCDFormat()) return 0;
  return GetLengthInBlocks() * kCdBlockBytes;
}

// Only an entry locked by the user counts as needing no CD; one that is free or in use still
// answers 1.
int CDResource::NeedsCdRead() const {
  if (preRecorded_) return 0;
  MusicCache* cache = EnabledMusicCache();
  if (!cache) return 1;
  MusicCacheEntry* entry = cache->FindTrack(signature_, trackNumber_, GetLengthInBlocks());
  return entry && entry->GetLockState() == MusicCacheEntry::kLockedByUser ? 0 : 1;
}

void CDResource::AcquireCacheEntry() {
  cacheDays = 365;
  MusicCacheEntry* entry = cachedEntry();
  if (!entry || entry->GetLockState() != MusicCacheEntry::kFree) return;
  entry->SetLastUse(now() + 365 * kDay);
  CurrentAudioServices().cache->UpdateEntry(entry);
  entry->SetLockState(MusicCacheEntry::kInUse);
}

// Only an entry in use is set back to free, so a user's lock survives the recording.
void CDResource::ReleaseCacheEntry() {
  MusicCacheEntry* entry = cachedEntry();
  if (!entry || entry->GetLockState() != MusicCacheEntry::kInUse) return;
  entry->SetLastUse(now());
  CurrentAudioServices().cache->UpdateEntry(entry);
  entry->SetLockState(MusicCacheEntry::kFree);
}

// The notification ends a cache preview, so preview_ is cleared and later Pause, Resume and Stop
// calls go to the drive.
void CDResource::OnMciNotify(std::uint32_t device) {
  if (preRecorded_) {
    copy_.OnMciNotify(device);
  } else if (preview_) {
    preview_->OnMciNotify(device);
    preview_ = nullptr;
  }
}

void CDResource::GetErrorText(int code, std::string& text) const {
  if (preRecorded_) return copy_.GetErrorText(code, text);
  if (MusicCacheEntry* entry = cachedEntry()) return entry->GetErrorText(code, text);
  text = CurrentEnvironment().strings->Text(code);
}

std::uint32_t CDResource::GetPlayPosition() const {
  if (preRecorded_) return copy_.GetPlayPosition();
  if (preview_) return preview_->GetPlayPosition();
  CdPlayer* player = CurrentAudioServices().player;
  if (!player) return 0;
  int track = trackNumber_;
  const std::uint32_t position = player->GetCurrentTrackPosition(track);
  const_cast<CDResource*>(this)->trackNumber_ = static_cast<std::uint8_t>(track);
  return position;
}

// Answers 0 when playing was started, 136 without a drive and 61 when the disc is not confirmed;
// GetErrorText turns such codes into text. preview_ is set only after a successful start, so a
// failed one leaves the other controls as they were. The drive is not locked for listening.
int CDResource::Play(std::function<void(std::uint32_t)> notify) {
  if (preRecorded_) return copy_.Play(std::move(notify), 0, GetLengthInBlocks());
  if (MusicCacheEntry* entry = cachedEntry()) {
    const int rc = entry->Wave().Play(std::move(notify), 0, GetLengthInBlocks());
    if (rc == 0) preview_ = &entry->Wave();
    return rc;
  }
  CdPlayer* player = CurrentAudioServices().player;
  if (!player || !player->HasDrive()) return 136;
  if (!confirmDisc(false)) return 61;
  player->PlayTrack(trackNumber_ - 1, 0);
  return 0;
}

int CDResource::Pause() {
  if (preRecorded_) return copy_.Pause();
  if (preview_) return preview_->Pause();
  if (CdPlayer* player = CurrentAudioServices().player) player->Pause();
  return 0;
}

int CDResource::Resume() {
  if (preRecorded_) return copy_.Resume();
  if (preview_) return preview_->Resume();
  if (CdPlayer* player = CurrentAudioServices().player) player->Resume();
  return 0;
}

int CDResource::Stop() {
  if (preRecorded_) return copy_.Stop();
  if (preview_) {
    const int rc = preview_->Stop();
    preview_ = nullptr;
    return rc;
  }
  if (CdPlayer* player = CurrentAudioServices().player) player->Stop();
  return 0;
}

// A source with a pre-recorded copy answers true whether or not it is playing; the drive's status
// counts only when there is neither a copy nor a preview.
bool CDResource::IsBusyOrDriveState2() const {
  const CdPlayer* player = CurrentAudioServices().player;
  return preRecorded_ || preview_ || (player && player->GetAudioStatus() == 2);
}

bool CDResource::IsBusyOrDriveState3() const {
  const CdPlayer* player = CurrentAudioServices().player;
  return preRecorded_ || preview_ || (player && player->GetAudioStatus() == 3);
}

}  // namespace engine
