#pragma once
// The music cache and its message dialogs as the audio preference record drives them.
#include <cstdint>
#include <string>

#include "model/engine/music_cache.h"

namespace discforge::preferences {

// Size classes of GetUsedBytesOfClass, by the entries' lock state.
enum MusicCacheSizeClass : int { kCacheAllEntries = 0, kCacheUserLocked = 1, kCacheLockedOrInUse = 2, kCacheNone = 3 };

// The preference pages' side of the music cache; the engine's side is inherited.
class MusicCachePort : public engine::MusicCache {
 public:
  virtual void SetEnabled(bool enabled) = 0;
  virtual std::uint32_t GetMaxSizeMB() const = 0;
  virtual void SetMaxSizeMB(std::uint32_t mb) = 0;
  virtual std::uint64_t GetUsedBytesOfClass(int sizeClass) const = 0;
  virtual unsigned GetEntryCount() const = 0;
  virtual unsigned GetLockedCount() const = 0;  // entries locked by the user
  // Discards every entry and its files, then opens the new folder.
  virtual bool Relocate(const std::string& path) = 0;
};

// The user-facing side: texts arrive formatted; `messageId` is their string-table number.
class MusicCachePrompts {
 public:
  virtual ~MusicCachePrompts() = default;
  // "Music Cache Preferences" warning dialog (OK, "Edit Music Cache...").
  virtual void ShowMusicCacheWarning(int messageId, const std::string& text) = 0;
  // "Music Cache Preferences" question dialog; 1 (Yes) is the only consent.
  virtual int AskMusicCacheQuestion(int messageId, const std::string& text) = 0;
  // A message box with the exclamation icon, after a beep when `beep`.
  virtual void ShowMessage(int messageId, const std::string& text, bool beep) = 0;
};

// The texts of messages 152 to 163 with their %1 and %2 filled in.
std::string MusicCacheMessage(int messageId, const std::string& arg1 = {}, const std::string& arg2 = {});

}  // namespace discforge::preferences
