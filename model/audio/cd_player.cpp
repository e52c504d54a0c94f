/*
 * Controls a CD drive through a backend chosen at run time and keeps trackList in step with the
 * disc. CreateCdromBackend has to succeed in opening a drive before the other calls have any
 * effect; where usable() fails they return neutral values. UpdateDiscStatus asks GetDiscChange
 * what happened and refills or clears trackList, whose positions PlayTrack and the pregap
 * measurement then use. discState carries the result between calls: 1 once a disc's contents are
 * loaded, 2 when they have to be read. EngineLink passes the engine's calls on to the same player.
 */
#include "model/audio/cd_player.h"

#include <algorithm>

#include "model/cdrom/cdrom_driver.h"
#include "model/cdrom/mci_cl.h"
#include "model/engine/engine_types.h"
#include "platform/core/disc_time.h"

namespace audio {
namespace {

// Bits of the disc status word that GetStatus fills in.
constexpr std::uint16_t kDiscReady = 1, kNoDisc = 2;
// Bit of the capability word that must be set before MeasureTrackPregap touches the channel
// volume.
constexpr std::uint16_t kCapsChannels = 0x10;

// What the engine's audio sources use of the player.
class EngineLink : public engine::CdPlayer {
 public:
  // Keeps only a reference; the player owns the link through link_.
  explicit EngineLink(audio::CDPlayer& p) : p_(p) {}
  bool HasDrive() const override { return p_.backend() != nullptr; }
  bool CanReadDigitalAudio() const override { return p_.backend() && p_.backend()->CanReadAudio() > 0; }
  void LockDrive(bool on) override { (void)p_.LockDrive(on); }
  int CheckDisc(std::uint32_t signature, const std::string& artist, const std::string& title,
                const std::string& drive) override {
    return p_.CheckDisc(signature, artist, title, drive) ? 1 : 0;
  }
  std::string QueryCurrentDrive() override { return p_.QueryCurrentDrive(); }
  int CopyTrackToWave(int trackIndex, std::uint32_t first, std::uint32_t blocks, const std::string& path, int option,
                      engine::ProgressWindow* window) override {
    if (window) return p_.ExtractToWaveFile(trackIndex, first, blocks, path, option, window);
    return p_.CopyTrackToWave(trackIndex, first, blocks, path, option);
  }
  int CopyTrackToImage(int trackIndex, std::uint32_t first, std::uint32_t blocks, engine::CDiscImageFile& image,
                       int option, engine::ProgressWindow* window) override {
    return p_.ExtractToSink(trackIndex, first, blocks, image, option, window);
  }
  int PlayTrack(int trackIndex, int seconds) override {
    // The engine counts tracks from 0 and FindTrack takes numbers from 1. What it returns is a
    // list position, which is what PlayTrack expects.
    const int position = p_.trackList.FindTrack(static_cast<unsigned>(trackIndex + 1));
    if (position < 0) return -1;
    // Negative times become 0, which plays the whole track.
    p_.PlayTrack(position, static_cast<unsigned>(std::max(seconds, 0)));
    return 0;
  }
  // The player's call returns nothing, so the answer is 0 even when no drive is usable.
  int Pause() override { return p_.Pause(), 0; }
  int Resume() override { return p_.Resume(), 0; }
  int Stop() override { return p_.Stop(), 0; }
  int GetAudioStatus() const override { return p_.GetAudioState(); }
  std::uint32_t GetCurrentTrackPosition(int& track) override {
    // The player reports the track through a byte, so the engine's int is copied in and back out.
    std::uint8_t t = static_cast<std::uint8_t>(track);
    const std::uint32_t pos = p_.GetCurrentTrackPosition(&t);
    track = t;
    return pos;
  }
  std::uint32_t GetTrailingBlocks(int, int) override { return 0; }

 private:
  audio::CDPlayer& p_;
};

}  // namespace

// Opens no drive; CreateCdromBackend does that. Without a profileInt function, settings come from
// the platform profile.
CDPlayer::CDPlayer(ProfileInt profileInt, std::function<void(unsigned)> showMessage)
    : profileInt_(std::move(profileInt)),
      showMessage_(std::move(showMessage)),
      uiThread_(std::this_thread::get_id()),
      makeBackend_(&CDPlayer::MakeDefaultBackend),
      link_(std::make_unique<EngineLink>(*this)) {
  if (!profileInt_)
    profileInt_ = [](const std::string& section, const std::string& entry, int def) {
      return platform::Profile().GetProfileInt(section, entry, def);
    };
}

// The order matters: the manager stops first, locks are released while the drive is still open,
// and trackList drops its pointer to the backend's disc info before the backend is destroyed.
CDPlayer::~CDPlayer() {
  if (manager_) {
    StopManager();
    manager_.reset();
  }
  if (usable()) {
    releaseLocks();
    backend_->CloseDrive();
  }
  trackList.Clear();
  trackList.discInfo = nullptr;
  backend_.reset();
}

// mci_cl is returned without a check of its own; CreateCdromBackend tests IsAvailable on whichever
// backend it gets.
std::unique_ptr<cdrom::cdrom_cl> CDPlayer::MakeDefaultBackend() {
  auto driver = std::make_unique<cdrom::cWinNTcd>();
  if (driver->IsAvailable()) return driver;
  return std::make_unique<cdrom::mci_cl>();
}

// Failing to find or open a drive leaves backend_ empty. A failing GetStatus at the end also gives
// false, but keeps the backend and the attached disc info.
bool CDPlayer::CreateCdromBackend(const std::string& databasePath) {
  audiodb::CAudioTitleDB::InitEngine();
  backend_ = makeBackend_ ? makeBackend_() : nullptr;
  if (!backend_ || !backend_->IsAvailable()) {
    backend_.reset();
    return false;
  }
  if (backend_->OpenDrive(0) != 0) {
    // With no drive at all there is nothing to control, and nothing to tell the user at each start.
    const bool anyDrive = backend_->GetDriveCount() > 0;
    backend_.reset();
    if (showMessage_ && anyDrive) showMessage_(kMsgCdromNotControlled);
    return false;
  }
  trackList.AttachDiscInfo(backend_->GetDiscInfo(0), databasePath, false);
  std::uint16_t disc = 0;
  int audioState = 0;
  return backend_->GetStatus(&disc, &audioState) == 0;
}

int CDPlayer::GetDriveCount() { return usable() ? backend_->GetDriveCount() : 0; }

std::string CDPlayer::GetDriveLetter(int n) { return usable() ? backend_->GetDriveLetter(n) : std::string(); }

std::string CDPlayer::QueryCurrentDrive() { return GetDriveLetter(currentDrive); }

void CDPlayer::releaseLocks() {
  // Each LockDrive(false) lowers lockCount by one, so nested locks are undone one by one; a
  // refusal ends the loop and the count is cleared regardless.
  while (lockCount > 0)
    if (!LockDrive(false)) break;
  lockCount = 0;
}

bool CDPlayer::SelectDrive(int n) {
  if (!usable()) return false;
  // Locks belong to the drive that is open now, so they go before CloseDrive.
  releaseLocks();
  currentDrive = n;
  backend_->CloseDrive();
  backend_->OpenDrive(n);
  trackList.AttachDiscInfo(backend_->GetDiscInfo(0), trackList.databasePath, false);
  return UpdateDiscStatus(false);
}

bool CDPlayer::SelectDriveByLetter(const std::string& letter) {
  if (!usable()) return false;
  // Drive names are device paths: compared exactly.
  if (GetDriveLetter(currentDrive) == letter) return true;
  const int count = GetDriveCount();
  for (int n = 1; n <= count && n < 100; ++n)
    if (GetDriveLetter(n) == letter) return SelectDrive(n);
  return false;
}

// Answers 0 for a loaded disc with no change, 1 for a disc to be read, 2 for a disc that has gone,
// and 3 for nothing to act on or a failed status call. With keepState false, a ready disc sets
// discState back to 2, so an already loaded disc answers 1 and is read again.
int CDPlayer::GetDiscChange(bool keepState) {
  std::uint16_t disc = 0;
  int audioState = 0;
  if (!usable() || backend_->GetStatus(&disc, &audioState) != 0) return 3;
  if (!keepState && (disc & kDiscReady)) {
    backend_->GetStatus(&disc, &audioState);
    discState = 2;
  }
  if (discState == 2 && (disc == 0 || (disc & kDiscReady))) return 1;
  if (discState == 1 && (disc & kNoDisc)) return 2;
  if (discState == 1) return 0;
  return 3;
}

bool CDPlayer::UpdateDiscStatus(bool keepState) {
  if (!usable()) return false;
  switch (GetDiscChange(keepState)) {
    case 0: return true;
    case 1:
      // A failed read leaves discState at 2, so the next call tries again.
      if (backend_->ReadDiscInfo() != 0) return false;
      trackList.AttachDiscInfo(backend_->GetDiscInfo(0), trackList.databasePath, false);
      trackList.FillFromToc(*backend_);
      discState = 1;
      return true;
    case 2:
      discState = 2;
      trackList.Clear();
      return false;
    default: return false;
  }
}

void CDPlayer::PlayTrack(int position, unsigned seconds) {
  if (!usable()) return;
  backend_->StopAudio();
  std::uint32_t length = trackList.GetTrackLength(position);
  // The limit can shorten playback but not run past the track's end.
  if (seconds != 0) length = std::min<std::uint32_t>(length, seconds * platform::kBlocksPerSecond);
  backend_->PlayAudio(trackList.GetTrackStart(position), length);
}

void CDPlayer::Stop() {
  if (usable()) backend_->StopAudio();
}
void CDPlayer::Pause() {
  if (usable()) backend_->PauseAudio();
}
void CDPlayer::Resume() {
  if (usable()) backend_->ResumeAudio();
}
void CDPlayer::StopAndEject() {
  if (!usable()) return;
  backend_->StopAudio();
  backend_->EjectDisc();
}

// A failed status call and any state outside 1 to 3 both give 0.
int CDPlayer::GetAudioState() {
  std::uint16_t disc = 0;
  int audioState = 0;
  if (!usable() || backend_->GetStatus(&disc, &audioState) != 0) return 0;
  return audioState >= 1 && audioState <= 3 ? audioState : 0;
}

std::uint32_t CDPlayer::GetCurrentTrackPosition(std::uint8_t* track) {
  int pos = 0;
  // A failure also gives 0, so the result alone does not tell it from the start of the track.
  if (!usable() || backend_->GetTrackPosition(track, &pos, 1) != 0 || pos < 0) return 0;
  return static_cast<std::uint32_t>(pos);
}

// Only the signature decides; artist, title and drive are ignored. The refresh comes first so that
// trackList describes the disc now in the drive.
bool CDPlayer::CheckDisc(std::uint32_t signature, const std::string&, const std::string&, const std::string&) {
  return UpdateDiscStatus(false) && trackList.GetDiscSignature() == signature;
}

bool CDPlayer::IsDiscInDrive(std::uint32_t signature) {
  if (!usable()) return false;
  switch (GetDiscChange(false)) {
    case 0: return trackList.GetDiscSignature() == signature;
    // Compares without refilling trackList. discState stays at 2, so a later UpdateDiscStatus
    // still loads the disc.
    case 1: return backend_->ReadDiscInfo() == 0 && backend_->GetSignature() == signature;
    default: return false;
  }
}

// Works only with backends derived from cCdromio. The setting is consulted when locking but not
// when unlocking, so locks already held can be released after it is switched off.
bool CDPlayer::LockDrive(bool lock) {
  auto* driver = dynamic_cast<cdrom::cCdromio*>(backend_.get());
  if (!driver) return false;
  if (lock) {
    if (profileInt_("Advanced", "bBlockCdromAccess", 1) == 0) return false;
    ++lockCount;
    return driver->HoldUnit(1) == 0;
  }
  if (lockCount == 0) return false;
  --lockCount;
  return driver->HoldUnit(0) == 0;
}

// Tries sessions from 1 up. If none contains the track, the answer is the first number
// GetSessionInfo refused, or 100.
int CDPlayer::GetSessionOfTrack(int track) {
  if (!usable()) return 0;
  int s = 1;
  for (; s < 100; ++s) {
    cdrom::SessionToc toc{};
    if (backend_->GetSessionInfo(s, &toc) != 0) break;
    if (static_cast<std::uint32_t>(track) >= toc.firstTrack && static_cast<std::uint32_t>(track) <= toc.lastTrack)
      break;
  }
  return s;
}

bool CDPlayer::IsAudioBeforeData(int track) {
  const cdrom::discInfo_cl* info = trackList.discInfo;
  // The last track has no successor, so it answers false.
  if (!info || track < 1 || track >= info->trackCount) return false;
  const cdrom::trackInfo_cl* t = info->Track(track);
  const cdrom::trackInfo_cl* next = info->Track(track + 1);
  // Bit 0x40 of the control byte marks a data track.
  return t && next && (t->control & 0x40) == 0 && (next->control & 0x40) != 0;
}

// Plays two blocks at the address and polls up to 20 times, stopping once the position has reached
// it. Readings from another track count as index 0, so a spot in the next track's pregap gives 0.
// The caller checks usable() first.
int CDPlayer::ProbeTrackIndex(std::uint32_t address, int track) {
  backend_->StopAudio();
  backend_->PlayAudio(address, 2);
  int index = 0;
  for (int i = 0; i < 20; ++i) {
    std::uint8_t t = 0, idx = 0;
    int pos = 0;
    if (backend_->GetPlayPosition(&t, &idx, &pos, 0) != 0) continue;
    if (t != track) {
      index = 0;
      continue;
    }
    index = idx;
    if (pos >= static_cast<int>(address)) break;
  }
  return index;
}

// Steps back from the track's end, 75 blocks at a time, until a probe finds the track itself. A
// hit on the first probe gives 0 plus extra, on the second 75 plus extra.
std::uint32_t CDPlayer::MeasureTrackPregap(int position, bool mute) {
  if (!usable()) return 0;
  std::uint16_t caps = 0;
  backend_->GetDeviceCaps(&caps);
  int start = 0, length = 0;
  std::uint8_t control = 0;
  backend_->GetTrackEntry(position + 1, &start, &length, &control);
  const bool muted = mute && (caps & kCapsChannels);
  if (muted) {
    backend_->StopAudio();
    backend_->SetChannelVolume(0, 0);
  }
  int extra = 0;
  if (IsAudioBeforeData(position + 1)) {
    const int session = GetSessionOfTrack(position + 1);
    const bool noGap = profileInt_("Advanced", "NoCDPlusGap", 0) != 0;
    // The data session's lead-in and lead-out, and the gap after the last audio track unless
    // the disc was made without it.
    const std::uint32_t overhead = session == 1 ? platform::kFirstSessionOverhead : platform::kLaterSessionOverhead;
    extra = static_cast<int>(noGap ? overhead : overhead + engine::kGapSameType);
    // Moves the first probe back to where the audio ends; the return value adds extra again.
    length -= extra;
  }
  int k = 1;
  for (int offset = -75; ProbeTrackIndex(static_cast<std::uint32_t>(start + length + offset + 2), position + 1) == 0;) {
    offset -= 75;
    ++k;
    // Gives up when offset reaches -825, where k is 11 and the result 750 plus extra.
    if (offset < -750) break;
  }
  if (muted) {
    backend_->StopAudio();
    backend_->SetChannelVolume(0, 255);
  }
  return static_cast<std::uint32_t>(k * 75 + extra - 75);
}

}  // namespace audio
