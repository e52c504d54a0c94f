#pragma once
// discdup's CD player: one CD-ROM back-end, the current drive, and the track list (with its title
// database) of the disc in it. Smaller than discforge's player: no audio play, no extraction.
// Drives are named by device ("/dev/sr0", "sim:NAME"). User-interface thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/cdrom/cdrom_cl.h"
#include "model/cdtracks/cd_track_list.h"

namespace discdup {

// Media status word bits.
inline constexpr std::uint16_t kMediaChanged = 0x01;
inline constexpr std::uint16_t kNoMedia = 0x02;

class CDPlayer {
 public:
  using BackendFactory = std::function<std::unique_ptr<cdrom::cdrom_cl>()>;
  // `factory` makes the back-end (tests pass fakes); empty: the driver back-end over cdromkern.
  // `showMessage` shows a string id (140 when the first drive cannot be opened).
  explicit CDPlayer(BackendFactory factory = {}, std::function<void(unsigned)> showMessage = {});
  ~CDPlayer();
  CDPlayer(const CDPlayer&) = delete;
  CDPlayer& operator=(const CDPlayer&) = delete;

  // True when a usable back-end with an open drive exists afterwards.
  bool CreateCdromBackend(const std::string& databasePath);
  // True while a disc is loaded; not quiet: a changed medium is read afresh.
  bool UpdateDiscStatus(bool quiet);
  // The disc in the drive now, its table read afresh whatever the polls saw of it (a disc swapped
  // for another is never seen leaving): true while one is loaded.
  bool ReadDiscNow();
  // What tells the disc read last from another for the checks made of it: each track's start,
  // length and kind, and the sessions. Empty without a disc.
  std::vector<std::uint32_t> DiscLayout();
  bool SelectDrive(int n);
  bool SelectDriveByLetter(const std::string& name);
  // A counted hold of the drive unit against other users (driver back-ends only).
  void LockDrive(bool on);

  int GetDriveCount();
  std::string GetDriveLetter(int n);
  int GetCurrentDrive() const { return currentDrive_; }
  // The name of the current drive (drive 1 before any selection).
  std::string CurrentDriveName() { return GetDriveLetter(currentDrive_ ? currentDrive_ : 1); }

  cdrom::cdrom_cl* backend() const { return backend_.get(); }
  cdtracks::CDTrackList trackList;
  int discState() const { return discState_; }
  int holdCount() const { return holds_; }

 private:
  bool readDisc();
  BackendFactory factory_;
  std::function<void(unsigned)> showMessage_;
  std::unique_ptr<cdrom::cdrom_cl> backend_;
  int discState_ = 2;
  int currentDrive_ = 0;
  std::uint16_t holds_ = 0;
};

}  // namespace discdup
