#pragma once
// The music cache: copies of CD tracks on a local disk, each a WAV file (CDMC0007.WAV) with an
// information file beside it (CDMC0007.MCD) naming the source disc and track. Entries are kept in
// least-recently-used order; the oldest unlocked ones are discarded when room is needed.
//
// One cache per run, made by the application at start-up; the preference records (MusicCachePort)
// and the engine's CD-track sources (engine::MusicCache) use it. UI thread only.
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/engine/wave_file.h"
#include "model/preferences/music_cache_port.h"
#include "model/preferences/numbered_file_dir.h"
#include "model/preferences/profile_store.h"
#include "model/preferences/volume_info.h"

namespace platform {
class CArchive;
}

namespace discforge::preferences {

inline constexpr std::uint32_t kCacheBlockBytes = 2352;

// The information file's fields, in their stored order.
struct MusicCacheInfo {
  std::string artist;
  std::string discTitle;
  std::string trackName;
  std::uint32_t discSignature = 0;
  std::uint8_t trackNumber = 0;
  std::uint8_t locked = 0;    // 1 when locked by the user
  std::uint32_t lastUse = 0;  // seconds since 1970
};
void WriteMusicCacheInfo(platform::CArchive& ar, const MusicCacheInfo& info);
// Throws CArchiveException on a short or malformed file.
void ReadMusicCacheInfo(platform::CArchive& ar, MusicCacheInfo& info);
std::vector<std::uint8_t> EncodeMusicCacheInfo(const MusicCacheInfo& info);
// False, leaving `info` as it was, when the bytes are not a whole information record.
bool DecodeMusicCacheInfo(std::span<const std::uint8_t> bytes, MusicCacheInfo& info);

class CMusicCacheEntry : public engine::MusicCacheEntry {
 public:
  // Opens the wave at `wavPath`; with `infoPath`, loads that information file.
  explicit CMusicCacheEntry(const std::string& wavPath, const std::string& infoPath = {});
  // Closes the wave's player; with DeleteFiles set, deletes the information file, then the WAV.
  ~CMusicCacheEntry() override;
  CMusicCacheEntry(const CMusicCacheEntry&) = delete;
  CMusicCacheEntry& operator=(const CMusicCacheEntry&) = delete;

  // A damaged or unreadable file leaves the entry empty.
  void LoadInfo(const std::string& path);
  // Brings the wave up to date, then, when modified, replaces the information file (temporary
  // file in the same folder, renamed over it). False when it cannot be written; the old file
  // stays then. Modified stays as it was.
  bool SaveInfo() override;

  void SetNumber(std::uint32_t signature);
  void SetText1(const std::string& artist);
  void SetText2(const std::string& discTitle);
  void SetText3(const std::string& trackName);
  void SetFlagByte(std::uint8_t trackNumber);
  void SetLockState(int state) override;
  // Stores the time and saves the information file.
  void SetLastUse(std::time_t when) override;
  void SetDeleteFiles(bool on) { DeleteFiles_ = on; }

  // The entry's length or one block more (a track read again may end one block later).
  bool IsLength(std::uint32_t blocks) const;
  // The WAV exists, still has the entry's length and is CD audio.
  bool Validate();

  // engine::MusicCacheEntry
  engine::CWaveFile& Wave() override { return Wave_; }
  std::string GetWavePath() const override { return WavPath_; }
  int GetLockState() const override { return LockState_; }
  void SetSignature(std::uint32_t signature) override { SetNumber(signature); }
  void SetTrackNumber(int number) override { SetFlagByte(static_cast<std::uint8_t>(number)); }
  void SetTrackTitle(const std::string& title) override { SetText3(title); }
  void SetArtist(const std::string& artist) override { SetText1(artist); }
  void SetTitle(const std::string& title) override { SetText2(title); }
  void GetErrorText(int code, std::string& text) const override { Wave_.GetErrorText(code, text); }

  const std::string& GetInfoPath() const { return InfoPath_; }
  const std::string& GetArtist() const { return Artist_; }
  const std::string& GetDiscTitle() const { return DiscTitle_; }
  const std::string& GetTrackName() const { return TrackName_; }
  std::uint32_t GetDiscSignature() const { return DiscSignature_; }
  std::uint8_t GetTrackNumber() const { return TrackNumber_; }
  std::time_t GetLastUse() const { return LastUse_; }
  bool IsModified() const { return Modified_; }
  std::uint64_t GetSizeBytes() const { return std::uint64_t{Wave_.GetLength()} * kCacheBlockBytes; }

 private:
  void clearInfo();

  engine::CWaveFile Wave_;
  std::string WavPath_;
  std::string InfoPath_;
  std::string Artist_;
  std::string DiscTitle_;
  std::string TrackName_;
  std::uint32_t DiscSignature_ = 0;
  std::uint8_t TrackNumber_ = 0;
  int LockState_ = kFree;
  bool Modified_ = false;
  bool DeleteFiles_ = false;
  std::time_t LastUse_ = 0;
};

class CMusicCache : public MusicCachePort {
 public:
  // With `useProfile`, reads "Music Cache" "MaxMBsize" (above 4095 it becomes 4095 and is written
  // back) and "bEnable", and scans the folder; without, the cache starts disabled with size 0 and
  // no entries. "Path" is read in both cases. `profile` and `volumes` must outlive the cache.
  CMusicCache(bool useProfile, ProfileStore& profile, const VolumeProbe& volumes = SystemVolumes());
  // Entry files stay.
  ~CMusicCache() override;
  CMusicCache(const CMusicCache&) = delete;
  CMusicCache& operator=(const CMusicCache&) = delete;

  // An empty or missing folder closes and disables the cache. True when open.
  bool Open(const std::string& path);
  bool IsOpen() const { return Dir_ != nullptr; }
  // Loads every CDMC<digits>.MCD of the folder (with its WAV) and registers its number.
  void Scan();

  CMusicCacheEntry* FindTrack(std::uint32_t signature, int trackNumber, std::uint32_t blocks) override;
  CMusicCacheEntry* CreateEntry() override;
  bool AddEntry(CMusicCacheEntry* entry);  // takes ownership
  void TouchEntry(CMusicCacheEntry* entry, std::time_t when);
  void RemoveEntry(engine::MusicCacheEntry* entry) override;
  void RemoveEntryAt(unsigned index);
  // Takes the entry out; deletes it when asked (its files only when DeleteFiles is set). Without
  // delete, the caller owns it.
  CMusicCacheEntry* DetachEntry(CMusicCacheEntry* entry, bool deleteIt);
  void UpdateEntry(engine::MusicCacheEntry* entry) override;

  unsigned GetEntryCount() const override { return static_cast<unsigned>(Entries_.size()); }
  CMusicCacheEntry* GetEntry(unsigned index) const;
  unsigned GetLockedCount() const override;
  CMusicCacheEntry* FindOldestEntry(bool allowInUse) const;
  // Newest first.
  std::vector<CMusicCacheEntry*> LruOrder() const { return {LruList_.begin(), LruList_.end()}; }

  std::uint64_t GetUsedBytesOfClass(int sizeClass) const override;
  std::uint64_t GetUsedBytesOfClass(int sizeClass, bool refresh);
  std::uint64_t GetUsedBytes() const override;  // states 0 and 2
  std::uint64_t GetUsedBytes(bool refresh);
  // Purpose 1 the limit; 3 the room left now; 0 once every free entry is gone; 2 once every entry
  // not locked by the user is gone. Never more than the folder's volume has free; 0 when disabled
  // or closed.
  std::uint64_t GetFreeBytes(int purpose, bool refresh = false);
  bool FreeSpace(std::uint64_t bytes, bool allowInUse) override;
  // Deletes every entry with its two files, then opens `path`.
  bool Relocate(const std::string& path) override;

  bool IsEnabled() const override { return Enabled_; }
  void SetEnabled(bool enabled) override { Enabled_ = enabled; }
  std::uint32_t GetMaxSizeMB() const override { return static_cast<std::uint32_t>(MaxBytes_ / 1048576); }
  void SetMaxSizeMB(std::uint32_t mb) override;
  std::uint32_t GetMaxBytes() const { return MaxBytes_; }
  std::string GetPath() const override { return Path_; }
  CNumberedFileDir* GetDir() const { return Dir_.get(); }

 private:
  void insertByLastUse(CMusicCacheEntry* entry);
  static bool inClass(int state, int sizeClass);

  const VolumeProbe& volumes_;
  std::unique_ptr<CNumberedFileDir> Dir_;
  std::vector<std::unique_ptr<CMusicCacheEntry>> Entries_;
  std::list<CMusicCacheEntry*> LruList_;
  std::uint32_t MaxBytes_ = 0;
  bool Enabled_ = false;
  std::string Path_;
  bool UseProfile_;
};

// The application's cache, or null.
CMusicCache* GetMusicCache();
void SetMusicCache(CMusicCache* cache);

}  // namespace discforge::preferences
