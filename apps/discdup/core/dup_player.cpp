#include "apps/discdup/core/dup_player.h"

#include <strings.h>

#include "model/cdrom/cdrom_driver.h"

namespace discdup {

namespace {

// The drive's table runs every track up to the next one's start, so the last track of a session
// would take in its session's lead-out, the next session's lead-in and the next track's pregap,
// which no drive reads back: the speed test would read there and the size would count them. Such a
// track ends where its session does: 11400 blocks before the next session's first track after the
// first session, 6900 after a later one.
void endTracksWithTheirSessions(cdrom::cdrom_cl& cd) {
  if (cd.SupportsMultiSession() <= 0) return;
  cdrom::SessionToc disc{};
  if (cd.GetSessionInfo(1, &disc) != 0 || disc.lastSession <= disc.firstSession) return;
  for (int s = disc.firstSession; s < disc.lastSession; ++s) {
    cdrom::SessionToc session{};
    if (cd.GetSessionInfo(s, &session) != 0) return;
    const int last = int(session.lastTrack);
    int start = 0, length = 0, next = 0;
    std::uint8_t control = 0;
    if (cd.GetTrackEntry(last, &start, &length, &control) != 0 ||
        cd.GetTrackEntry(last + 1, &next, nullptr, nullptr) != 0)
      continue;
    const int cut = s == disc.firstSession ? 11400 : 6900;
    if (start >= 0 && next - cut > start && next - cut - start < length)
      cd.SetTrackAddress(last, std::uint32_t(start), std::uint32_t(next - cut - start));
  }
}

}  // namespace

CDPlayer::CDPlayer(BackendFactory factory, std::function<void(unsigned)> showMessage)
    : factory_(std::move(factory)), showMessage_(std::move(showMessage)) {}

CDPlayer::~CDPlayer() {
  while (holds_ > 0) LockDrive(false);
  if (backend_ && backend_->IsAvailable()) backend_->CloseDrive();
  trackList.Clear();
  trackList.discInfo = nullptr;
  backend_.reset();
}

bool CDPlayer::CreateCdromBackend(const std::string& databasePath) {
  audiodb::CAudioTitleDB::InitEngine();
  backend_ = factory_ ? factory_() : std::make_unique<cdrom::cWinNTcd>();
  if (!backend_ || !backend_->IsAvailable()) {
    backend_.reset();
    return false;
  }
  if (backend_->OpenDrive(0) != 0) {
    backend_.reset();
    if (showMessage_) showMessage_(140);
    return false;
  }
  trackList.AttachDiscInfo(backend_->GetDiscInfo(0), databasePath, false);
  std::uint16_t status = 0;
  int audioState = 0;
  // A drive that got a disc since it was last asked answers the first query with its unit
  // attention; the second is the drive's answer.
  if (backend_->GetStatus(&status, &audioState) == 0) return true;
  return backend_->GetStatus(&status, &audioState) == 0;
}

bool CDPlayer::UpdateDiscStatus(bool quiet) {
  if (!backend_) return false;
  std::uint16_t status = 0;
  int audioState = 0;
  if (backend_->GetStatus(&status, &audioState) != 0) return false;
  if (!quiet && (status & kMediaChanged)) {
    (void)backend_->GetStatus(&status, &audioState);
    discState_ = 2;
  }
  if (discState_ == 2 && (status == 0 || (status & kMediaChanged))) return readDisc();
  if (discState_ == 1 && (status & kNoMedia)) {
    discState_ = 2;
    trackList.Clear();
    return false;
  }
  return discState_ == 1;
}

bool CDPlayer::readDisc() {
  if (backend_->ReadDiscInfo() != 0) return false;
  endTracksWithTheirSessions(*backend_);
  trackList.AttachDiscInfo(backend_->GetDiscInfo(0), trackList.databasePath, false);
  trackList.FillFromToc(*backend_);
  discState_ = 1;
  return true;
}

bool CDPlayer::ReadDiscNow() {
  if (!backend_) return false;
  std::uint16_t status = 0;
  int audioState = 0;
  // A drive whose disc changed answers the first query with its unit attention; the second is the
  // drive's answer.
  const bool answered =
      backend_->GetStatus(&status, &audioState) == 0 || backend_->GetStatus(&status, &audioState) == 0;
  discState_ = 2;
  trackList.Clear();
  if (!answered || (status & kNoMedia)) return false;
  return readDisc();
}

std::vector<std::uint32_t> CDPlayer::DiscLayout() {
  std::vector<std::uint32_t> layout;
  if (!backend_ || discState_ != 1) return layout;
  for (int p = 0; p < trackList.GetSize(); ++p)
    layout.insert(layout.end(),
                  {trackList.GetTrackStart(p), trackList.GetTrackLength(p), trackList.IsAudioTrack(p) ? 1u : 0u});
  cdrom::SessionToc disc{};
  if (backend_->SupportsMultiSession() > 0 && backend_->GetSessionInfo(1, &disc) == 0)
    layout.insert(layout.end(), {disc.firstSession, disc.lastSession});
  return layout;
}

bool CDPlayer::SelectDrive(int n) {
  if (!backend_) return false;
  currentDrive_ = n;
  backend_->CloseDrive();
  backend_->OpenDrive(n);
  trackList.AttachDiscInfo(backend_->GetDiscInfo(0), trackList.databasePath, false);
  // A drive newly chosen is read afresh.
  discState_ = 2;
  trackList.Clear();
  return UpdateDiscStatus(false);
}

bool CDPlayer::SelectDriveByLetter(const std::string& name) {
  if (!backend_ || name.empty()) return false;
  // Names are device paths and mount points: compared exactly.
  if (currentDrive_ && GetDriveLetter(currentDrive_) == name) return true;
  const int count = GetDriveCount();
  for (int n = 1; n <= count && n < 100; ++n)
    if (GetDriveLetter(n) == name) return SelectDrive(n);
  return false;
}

void CDPlayer::LockDrive(bool on) {
  auto* driver = dynamic_cast<cdrom::cCdromio*>(backend_.get());
  if (!driver) return;
  if (on) {
    ++holds_;
    (void)driver->HoldUnit(1);
  } else if (holds_ > 0) {
    --holds_;
    (void)driver->HoldUnit(0);
  }
}

int CDPlayer::GetDriveCount() {
  if (!backend_) return 0;
  const int n = backend_->GetDriveCount();
  return n > 0 && n < 100 ? n : 0;
}

std::string CDPlayer::GetDriveLetter(int n) { return backend_ ? backend_->GetDriveLetter(n) : std::string(); }

}  // namespace discdup
