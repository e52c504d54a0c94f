// The disc-copy services over the application's CD player.
#include "apps/discforge/shell/disc_copy_services.h"

#include "apps/discforge/recording_ui/media_dialogs.h"
#include "model/audio/cd_player.h"
#include "model/cdrom/cdrom_cl.h"
#include "ui/core/dialog.h"

namespace discforge::shell {

// The player's back-end as the reader's drive. Opening by name selects that drive for the player
// (so its later data reads and disc checks look at the same drive), and closing leaves it open:
// the player keeps its drive and its disc record for the rest of the run.
class PlayerCopyServices::PlayerDrive : public cdrom::CdromAccess {
 public:
  explicit PlayerDrive(audio::CDPlayer& player) : player_(player) {}

  // Null both when the player has no back-end and when it has one of another class. It is looked
  // up on each call, so the drive follows the player if its back-end changes.
  cdrom::extCdrom_cl* backend() const { return dynamic_cast<cdrom::extCdrom_cl*>(player_.backend()); }

  // Looks the name up among the player's drives, numbered from 1, and makes that drive the
  // player's current one unless it already is. The first match wins.
  bool OpenDrive(const std::string& device) override {
    cdrom::extCdrom_cl* b = backend();
    if (!b) return false;
    int found = 0;
    for (int n = 1, count = player_.GetDriveCount(); n <= count && n < 100 && !found; ++n)
      if (player_.GetDriveLetter(n) == device) found = n;
    // An unlisted name fails before the player's selection is touched.
    if (!found) return false;
    // The player may name a drive it has not opened yet.
    if (b->state < 2 || player_.QueryCurrentDrive() != device) {
      if (!player_.SelectDrive(found) && b->state < 2) return false;
    }
    // Asked once per opening and kept for the const getters. Only an answer of exactly 1 counts as
    // yes, and before the first successful opening all three are false.
    audio_ = b->CanReadAudio() == 1;
    mode2_ = b->CanReadMode2() == 1;
    sessions_ = b->SupportsMultiSession() == 1;
    return true;
  }
  int CloseDrive() override { return 0; }
  bool ReadsDigitalAudio() const override { return audio_; }
  bool ReadsMode2() const override { return mode2_; }
  bool ReportsMultisession() const override { return sessions_; }
  bool LastDataBlockUnreadable() const override { return false; }
  void SetReadMode(int mode) override { a().SetReadMode(mode); }
  bool GetDiscInfo(bool& present, bool& usable) override { return a().GetDiscInfo(present, usable); }
  bool GetTocSummary(int& count, int& first, int& last) override { return a().GetTocSummary(count, first, last); }
  bool GetTrackEntry(int n, std::uint32_t& start, std::uint32_t& length, std::uint8_t& control) override {
    return a().GetTrackEntry(n, start, length, control);
  }
  void SetTrackEntry(int n, std::uint32_t start, std::uint32_t length) override { a().SetTrackEntry(n, start, length); }
  int GetTrackPregap(int track, std::uint32_t& blocks) override { return a().GetTrackPregap(track, blocks); }
  int GetTrackMode(int track, std::uint8_t& mode, std::uint8_t& form) override {
    return a().GetTrackMode(track, mode, form);
  }
  bool GetSessionRange(int& first, int& last) override { return a().GetSessionRange(first, last); }
  bool GetSessionRecord(int number, cdrom::SessionRecord& out) override { return a().GetSessionRecord(number, out); }
  int GetScsiAddress(std::uint8_t& adapter, std::uint8_t& target, std::uint8_t& lun) override {
    return a().GetScsiAddress(adapter, target, lun);
  }
  std::uint8_t GetDriveIndex() const override { return a().GetDriveIndex(); }
  std::uint32_t GetLeadOut() const override { return a().GetLeadOut(); }
  // Tests the back-end itself, unlike the forwarders around it, which go straight through a().
  bool IsAvailable() override { return backend() && a().IsAvailable(); }
  std::uint16_t GetBlockSize(int track) override { return a().GetBlockSize(track); }
  int ReadSectors(std::uint32_t address, std::uint32_t count, void* buffer) override {
    return a().ReadSectors(address, count, buffer);
  }
  int ReadRawSectors(std::uint32_t address, std::uint32_t count, void* buffer) override {
    return a().ReadRawSectors(address, count, buffer);
  }

 private:
  // Only reached once CurrentDrive found a back-end.
  cdrom::CdromAccess& a() const { return *backend(); }

  // Borrowed: the player must outlive this object.
  audio::CDPlayer& player_;
  bool audio_ = false, mode2_ = false, sessions_ = false;
};

// Nothing is opened or selected here; that waits for OpenDrive.
PlayerCopyServices::PlayerCopyServices(audio::CDPlayer& player)
    : player_(player), drive_(std::make_unique<PlayerDrive>(player)) {}

// Defined here, where PlayerDrive is complete: the unique_ptr has to delete it, and the header
// only declares the class.
PlayerCopyServices::~PlayerCopyServices() = default;

// Gives the same object on each call, still owned by this class. The back-end is checked at the
// moment of the call.
cdrom::CdromAccess* PlayerCopyServices::CurrentDrive() { return drive_->backend() ? drive_.get() : nullptr; }

bool PlayerCopyServices::IsSourceDiscPresent(std::uint32_t identity) {
  if (!drive_->backend()) return false;
  // Identity 0 stands for no particular disc, as DiscIdentity returns it, so the player's disc
  // status alone decides.
  if (identity == 0) return player_.UpdateDiscStatus(false);
  return player_.IsDiscInDrive(identity);
}

std::uint32_t PlayerCopyServices::DiscIdentity(const std::string& drive) {
  // The order matters: the drive is selected first, then its disc status is refreshed, and only
  // then does the track list describe the disc in that drive.
  if (!drive_->backend() || !drive_->OpenDrive(drive) || !player_.UpdateDiscStatus(false)) return 0;
  const std::uint32_t signature = player_.trackList.GetDiscSignature();
  // An unknown signature becomes 0, so callers have a single value for "no identity".
  return signature == cdrom::kUnknownSignature ? 0 : signature;
}

int PlayerCopyServices::ReadDataTrack(int readMode, std::uint32_t start, std::uint32_t length, int fd,
                                      engine::ProgressWindow* window, std::vector<engine::FormChange>& changes) {
  // The adapter over the descriptor lives on the stack, for the length of this call only.
  audio::FdDataOutput output(fd);
  return player_.ReadDataTrack(readMode, start, length, output, 0, window, &changes);
}

bool PlayerCopyServices::AskForSourceDisc(std::uint32_t identity, const std::string& volumeName) {
  // The dialog gets the presence test as a callback, with the identity copied into it. Any way of
  // closing it other than OK counts as a refusal.
  recording::ui::CInsertSourceDiscDlg dlg([this, identity] { return IsSourceDiscPresent(identity); }, volumeName);
  return dlg.DoModal() == ui::IDOK;
}

}  // namespace discforge::shell
