/*
 * Keeps the audio settings, moves them to and from the profile, and applies cache changes to the
 * running music cache. Load fills the fields directly and leaves the running cache alone; only the
 * setters act on it. The size and path setters store the requested value first, then check it
 * against the cache, and on any refusal put back the value the cache itself reports. Without a
 * cache in the services they simply store the value and report success.
 */
#include "model/preferences/audio_preferences.h"

#include <sys/stat.h>

#include "model/preferences/shell_texts.h"
#include "model/preferences/volume_info.h"
#include "platform/core/text.h"

namespace discforge::preferences {
namespace {

constexpr const char* kCacheSection = "Music Cache";
constexpr const char* kDatabaseSection = "CD Database";
constexpr std::uint64_t kMB = 1048576;

// Follows symbolic links, so a link to a folder counts as one; an empty path does not.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A partly used megabyte counts as a whole one: 0 bytes give 0, 1 byte gives 1, and 1048577 bytes
// give 2.
std::uint64_t roundUpMB(std::uint64_t bytes) { return (bytes + kMB - 1) / kMB; }

}  // namespace

std::string MusicCacheMessage(int messageId, const std::string& arg1, const std::string& arg2) {
  return platform::formatMessage(shellText(static_cast<unsigned>(messageId)), {arg1, arg2});
}

CAudioPreferences::CAudioPreferences(const CAudioPreferences& other) : services_(other.services_) { assignFrom(other); }

CAudioPreferences& CAudioPreferences::operator=(const CAudioPreferences& other) {
  if (this != &other) {
    // The services come first because the setters in assignFrom reach the cache and the prompts
    // through them.
    services_ = other.services_;
    assignFrom(other);
  }
  return *this;
}

// The results are dropped, so the copy may differ from its source: a refused size or cache path
// leaves the cache's own value here, and a database path whose folder is missing leaves the
// previous one.
void CAudioPreferences::assignFrom(const CAudioPreferences& other) {
  SetMusicCacheEnabled(other.MusicCacheEnabled_);
  (void)SetMusicCacheSize(other.MusicCacheSizeMB_, false, false);
  (void)SetMusicCachePath(other.MusicCachePath_, false, false);
  (void)SetDatabasePath(other.DatabasePath_);
}

void CAudioPreferences::Load() {
  ProfileStore& p = *services_->profile;
  DatabasePath_ = p.getString(kDatabaseSection, "Path", "");
  MusicCachePath_ = p.getString(kCacheSection, "Path", "");
  MusicCacheSizeMB_ = static_cast<std::uint16_t>(p.getInt(kCacheSection, "MaxMBsize", 0));
  if (MusicCacheSizeMB_ > kMaxMusicCacheMB) {
    MusicCacheSizeMB_ = kMaxMusicCacheMB;
    p.writeInt(kCacheSection, "MaxMbSize", static_cast<int>(kMaxMusicCacheMB));
  }
  MusicCacheEnabled_ = p.getInt(kCacheSection, "bEnable", 0);
}

void CAudioPreferences::Save() const {
  ProfileStore& p = *services_->profile;
  p.writeString(kDatabaseSection, "Path", DatabasePath_);
  p.writeString(kCacheSection, "Path", MusicCachePath_);
  p.writeInt(kCacheSection, "MaxMbSize", static_cast<int>(MusicCacheSizeMB_));
  p.writeInt(kCacheSection, "bEnable", MusicCacheEnabled_);
}

void CAudioPreferences::SetMusicCacheEnabled(int flag) {
  MusicCacheEnabled_ = flag;
  if (services_->musicCache) services_->musicCache->SetEnabled(flag != 0);
}

// Growing needs no checks. Shrinking from 500 with 120.5 MB locked (rounded up to 121) and 300 MB
// used in total: 100 is refused as below the locked entries, 200 needs entries discarded, and 350
// passes without a question.
unsigned short CAudioPreferences::SetMusicCacheSize(std::uint32_t sizeMB, bool quiet, bool force) {
  MusicCacheSizeMB_ = sizeMB;
  MusicCachePort* cache = services_->musicCache;
  if (!cache) return kCacheOk;
  const std::uint32_t current = cache->GetMaxSizeMB();
  if (sizeMB == current) return kCacheOk;
  unsigned short result = kCacheOk;
  if (sizeMB < current) {
    MusicCachePrompts* ui = prompts(quiet);
    const std::uint64_t lockedMB = roundUpMB(cache->GetUsedBytesOfClass(kCacheLockedOrInUse));
    if (sizeMB < lockedMB) {
      result = kCacheBelowLocked;
      if (ui) ui->ShowMusicCacheWarning(156, MusicCacheMessage(156, std::to_string(sizeMB), std::to_string(lockedMB)));
    } else if (sizeMB < roundUpMB(cache->GetUsedBytesOfClass(kCacheAllEntries))) {
      if (ui) {
        const unsigned entries = cache->GetEntryCount();
        const int id = entries == 1 ? 159 : 157;
        const std::string text = entries == 1 ? MusicCacheMessage(159, std::to_string(sizeMB))
                                              : MusicCacheMessage(157, std::to_string(entries), std::to_string(sizeMB));
        // When the user can be asked, the answer replaces the caller's `force`.
        force = ui->AskMusicCacheQuestion(id, text) == 1;
        if (!force) result = kCacheResizeRefused;
      }
      // The subtraction cannot wrap because sizeMB is below current here, and widening before the
      // multiplication keeps a difference of 4096 MB or more from overflowing 32 bits.
      if (force && !cache->FreeSpace(static_cast<std::uint64_t>(current - sizeMB) * kMB, false)) {
        result = kCacheResizeFailed;
        if (ui) ui->ShowMessage(158, MusicCacheMessage(158), false);
      }
    }
  }
  if (result != kCacheOk) MusicCacheSizeMB_ = current;
  cache->SetMaxSizeMB(MusicCacheSizeMB_);
  return result;
}

unsigned short CAudioPreferences::CheckMusicCachePath(const std::string& path, bool quiet) const {
  MusicCachePort* cache = services_->musicCache;
  if (!cache) return kCacheOk;
  MusicCachePrompts* ui = prompts(quiet);
  if (!isDirectory(path)) {
    if (ui) ui->ShowMessage(152, MusicCacheMessage(152, path), true);
    return kCacheFolderMissing;
  }
  // The folder already in use passes before the drive and lock checks, so locked entries do not
  // block setting the same path again.
  if (path == cache->GetPath()) return kCacheOk;
  const VolumeProbe& volumes = *services_->volumes;
  const int mask = services_->profile->getInt(kCacheSection, "CacheDriveTypes", 0);
  if (!IsDriveTypeAllowed(volumes.driveType(path), mask)) {
    if (ui) ui->ShowMessage(163, MusicCacheMessage(163, volumes.rootOf(path)), true);
    return kCacheDriveRefused;
  }
  // Locked entries block a move whatever `force` the caller of SetMusicCachePath gave, since it is
  // not passed on to this check.
  if (unsigned locked = cache->GetLockedCount(); locked > 0) {
    const int id = locked == 1 ? 162 : 153;
    if (ui) ui->ShowMusicCacheWarning(id, MusicCacheMessage(id, std::to_string(locked)));
    return kCacheEntriesLocked;
  }
  return kCacheOk;
}

unsigned short CAudioPreferences::SetMusicCachePath(const std::string& path, bool quiet, bool force) {
  MusicCachePath_ = path;
  MusicCachePort* cache = services_->musicCache;
  if (!cache) return kCacheOk;
  MusicCachePrompts* ui = prompts(quiet);
  unsigned short result = CheckMusicCachePath(path, quiet);
  // The check also accepts the unchanged path, so this second comparison keeps the cache from
  // being relocated onto its own folder.
  if (result == kCacheOk && path != cache->GetPath()) {
    if (unsigned entries = cache->GetEntryCount(); entries > 0) {
      bool go = force;
      if (ui) {
        const int id = entries == 1 ? 161 : 154;
        go = ui->AskMusicCacheQuestion(id, MusicCacheMessage(id, std::to_string(entries))) == 1;
      }
      if (!go) result = kCacheMoveRefused;
    }
    // An empty cache gets here without a question.
    if (result == kCacheOk && !cache->Relocate(MusicCachePath_)) {
      result = kCacheMoveFailed;
      if (ui) ui->ShowMusicCacheWarning(155, MusicCacheMessage(155, MusicCachePath_));
    }
  }
  if (result != kCacheOk) MusicCachePath_ = cache->GetPath();
  return result;
}

int CAudioPreferences::SetDatabasePath(const std::string& path) {
  if (path == DatabasePath_) return 1;
  std::string dir = path;
  // Finds the folder that must exist; the file itself need not. "/music/titles" checks "/music",
  // "/titles" checks "/", and "/music/" is checked whole. A bare "titles" leaves no folder and is
  // refused.
  const auto slash = path.find_last_of('/');
  if (slash == 0)
    dir = "/";
  else if (slash == std::string::npos)
    dir.clear();
  else if (slash + 1 != path.size())
    dir = path.substr(0, slash);
  if (!isDirectory(dir)) return 0;
  DatabasePath_ = path;
  return 1;
}

}  // namespace discforge::preferences
