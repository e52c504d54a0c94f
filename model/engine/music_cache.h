#pragma once
// The music cache as the engine's CD track sources and the preference pages see it: one interface,
// which the program's cache implements. User-interface thread.
#include <cstdint>
#include <ctime>
#include <string>

namespace engine {

class CWaveFile;

// One cached CD track.
class MusicCacheEntry {
 public:
  enum : int { kFree = 0, kLockedByUser = 1, kInUse = 2 };
  virtual ~MusicCacheEntry() = default;
  virtual CWaveFile& Wave() = 0;
  // Where the entry's WAV file is (or will be) written.
  virtual std::string GetWavePath() const = 0;
  virtual int GetLockState() const = 0;
  virtual void SetLockState(int state) = 0;
  virtual void SetSignature(std::uint32_t signature) = 0;
  virtual void SetTrackNumber(int number) = 0;
  virtual void SetTrackTitle(const std::string& title) = 0;
  virtual void SetArtist(const std::string& artist) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual bool SaveInfo() = 0;
  virtual void SetLastUse(std::time_t when) = 0;
  virtual void GetErrorText(int code, std::string& text) const = 0;
};

// The music cache: one interface for the engine and the preference pages. The entry operations
// answer "no cache" until a cache implements them.
class MusicCache {
 public:
  virtual ~MusicCache() = default;
  // Discards the oldest entries until `bytes` are free; false, discarding nothing, when it cannot.
  virtual bool FreeSpace(std::uint64_t bytes, bool allowInUse) = 0;
  virtual std::string GetPath() const = 0;

  virtual bool IsEnabled() const { return false; }
  // Bytes the entries not locked by the user occupy.
  virtual std::uint64_t GetUsedBytes() const { return 0; }
  virtual MusicCacheEntry* FindTrack(std::uint32_t signature, int trackNumber, std::uint32_t blocks) {
    (void)signature, (void)trackNumber, (void)blocks;
    return nullptr;
  }
  // A new entry with fresh file names (not yet in the cache); nullptr when none can be made.
  virtual MusicCacheEntry* CreateEntry() { return nullptr; }
  virtual void RemoveEntry(MusicCacheEntry* entry) { (void)entry; }
  // Takes a new or changed entry (its last-use time orders the cache).
  virtual void UpdateEntry(MusicCacheEntry* entry) { (void)entry; }
};

}  // namespace engine
