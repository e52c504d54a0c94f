#pragma once
// discforge's one CD player: the CD-ROM back-end of the drive chosen for audio, the tracks of the
// disc in it with their titles, and what the program does with that drive: select it, notice disc
// changes, play and locate audio, make sure a wanted disc is there, keep other programs off it,
// measure the silence after a track. Created at start-up and kept until shut-down.
// User-interface thread; reading threads of an extraction call the back-end through it while
// that thread waits.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cdrom/cdrom_cl.h"
#include "discforge/audio/cd_track_list.h"
#include "discforge/engine/audio_services.h"
#include "platform/core/profile.h"

namespace audio {

inline constexpr unsigned kMsgCdromNotControlled = 57;

class CDPlayer {
 public:
  using BackendFactory = std::function<std::unique_ptr<cdrom::cdrom_cl>()>;
  // Reads a number of the application profile (section, value, default).
  using ProfileInt = std::function<int(const std::string&, const std::string&, int)>;
  // `profileInt` empty: discforge's profile in the registry. `showMessage` shows a string-table
  // message (57).
  explicit CDPlayer(ProfileInt profileInt = {}, std::function<void(unsigned)> showMessage = {});
  virtual ~CDPlayer();
  CDPlayer(const CDPlayer&) = delete;
  CDPlayer& operator=(const CDPlayer&) = delete;

  // Replaces how the back-end is made (tests); by default the driver back-end, or the native one
  // when no driver device opens.
  void SetBackendFactory(BackendFactory f) { makeBackend_ = std::move(f); }
  static std::unique_ptr<cdrom::cdrom_cl> MakeDefaultBackend();

  bool CreateCdromBackend(const std::string& databasePath);
  int GetDriveCount();
  std::string GetDriveLetter(int n);
  int GetCurrentDrive() const { return currentDrive; }
  std::string QueryCurrentDrive();
  bool SelectDrive(int n);
  bool SelectDriveByLetter(const std::string& letter);

  // 0 unchanged, 1 a disc to read, 2 the disc is gone, 3 still no disc or an error.
  int GetDiscChange(bool keepState);
  bool UpdateDiscStatus(bool keepState);

  void PlayTrack(int position, unsigned seconds);
  void Stop();
  void Pause();
  void Resume();
  void StopAndEject();
  // 1 stopped, 2 playing, 3 paused, 0 otherwise.
  int GetAudioState();
  std::uint32_t GetCurrentTrackPosition(std::uint8_t* track);
  int StoreDiscTitles(cdrom::discInfo_cl& disc) { return trackList.StoreDisc(disc); }

  virtual bool CheckDisc(std::uint32_t signature, const std::string& artist, const std::string& title,
                         const std::string& driveLetter);
  virtual bool IsDiscInDrive(std::uint32_t signature);

  bool LockDrive(bool lock);
  int GetSessionOfTrack(int track);
  std::uint32_t MeasureTrackPregap(int position, bool mute);
  int ProbeTrackIndex(std::uint32_t address, int track);
  bool IsAudioBeforeData(int track);

  cdrom::cdrom_cl* backend() const { return backend_.get(); }
  // The player as the recording engine's audio sources reach it.
  engine::CdPlayer& engineLink() { return *link_; }

  CDTrackList trackList;
  int discState = 2;
  int holdPolling = 0;
  int currentDrive = 0;
  int blocksPerRead = 10;
  int toWaveFile = 1;
  int lockCount = 0;

 private:
  bool usable() const { return backend_ != nullptr; }
  void releaseLocks();

  ProfileInt profileInt_;
  std::function<void(unsigned)> showMessage_;
  BackendFactory makeBackend_;
  std::unique_ptr<cdrom::cdrom_cl> backend_;
  std::unique_ptr<engine::CdPlayer> link_;
};

}  // namespace audio
