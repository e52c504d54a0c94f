#pragma once
// The audio preference record: whether the music cache is used, its size and folder, and the path
// of the audio-CD title database. The music-cache setters act on the running cache at once, with
// the checks and questions that protect locked and in-use entries; the profile changes only in
// Save. UI thread only; `services` must outlive the record and its copies.
#include <cstdint>
#include <string>

#include "model/preferences/music_cache_port.h"
#include "model/preferences/preference_services.h"
#include "model/preferences/profile_store.h"

namespace discforge::preferences {

// Results of SetMusicCacheSize and SetMusicCachePath.
enum : unsigned short {
  kCacheOk = 0,
  kCacheBelowLocked = 1,    // size: below the locked entries
  kCacheResizeRefused = 2,  // size: the user said no
  kCacheResizeFailed = 3,   // size: discarding failed
  kCacheFolderMissing = 1,  // path
  kCacheDriveRefused = 2,   // path
  kCacheEntriesLocked = 3,  // path
  kCacheMoveRefused = 4,    // path
  kCacheMoveFailed = 5,     // path
};

inline constexpr std::uint32_t kMaxMusicCacheMB = 4095;  // keeps the size in bytes within 32 bits

class CAudioPreferences {
 public:
  explicit CAudioPreferences(PreferenceServices& services) : services_(&services) {}
  // Copying applies the other's values through the setters (enabled, size, path, database path):
  // it acts on the music cache and may ask the user.
  CAudioPreferences(const CAudioPreferences& other);
  CAudioPreferences& operator=(const CAudioPreferences& other);

  void Load();  // a size above 4095 becomes 4095, and is written back at once
  void Save() const;

  void SetMusicCacheEnabled(int flag);
  unsigned short SetMusicCacheSize(std::uint32_t sizeMB, bool quiet, bool force);
  unsigned short SetMusicCachePath(const std::string& path, bool quiet, bool force);
  // The checks of SetMusicCachePath that need no answer from the user (folder, drive kind, locked
  // entries), with their messages unless quiet; the cache and the record stay as they are.
  unsigned short CheckMusicCachePath(const std::string& path, bool quiet) const;
  // 1 stored (or unchanged); 0 when the file's folder does not exist.
  int SetDatabasePath(const std::string& path);

  int GetMusicCacheEnabled() const { return MusicCacheEnabled_; }
  std::uint32_t GetMusicCacheSizeMB() const { return MusicCacheSizeMB_; }
  std::string GetMusicCachePath() const { return MusicCachePath_; }
  std::string GetDatabasePath() const { return DatabasePath_; }

 private:
  void assignFrom(const CAudioPreferences& other);
  MusicCachePrompts* prompts(bool quiet) const { return quiet ? nullptr : services_->prompts; }

  PreferenceServices* services_;
  int MusicCacheEnabled_ = 0;
  std::uint32_t MusicCacheSizeMB_ = 0;
  std::string MusicCachePath_;
  std::string DatabasePath_;
};

}  // namespace discforge::preferences
