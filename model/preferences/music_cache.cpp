/*
 * Keeps copied CD tracks as numbered pairs of a WAV and an information file, and discards the
 * oldest when a caller asks for room. Entries_ owns the entry objects in the order they were
 * added; LruList_ points at the same objects, newest first, so an entry has to join and leave both
 * together. Opening a folder turns its information files into entries, which are then looked up,
 * created or removed through the cache. Removal only marks an entry; its destructor deletes the
 * files.
 */
#include "model/preferences/music_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "model/preferences/audio_preferences.h"
#include "platform/core/archive.h"
#include "platform/core/atomic_file.h"
#include "platform/core/files.h"

namespace discforge::preferences {
namespace {

constexpr const char* kSection = "Music Cache";
constexpr const char* kPrefix = "CDMC";
constexpr std::uint64_t kBytesPerMB = 1048576;
// An information file holds three short texts and nine bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxInfoBytes = 16u << 20;

// Not owned; a cache that is destroyed while registered here clears it.
CMusicCache* g_cache = nullptr;

bool isFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The size is checked before the buffer is made, so a huge file costs no memory. A file that
// shrank in between fails the read; an empty one gives true and no bytes.
bool readSmallFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxInfoBytes) return false;
  std::ifstream in;
  if (!platform::openRegularStream(path, in)) return false;
  out.resize(static_cast<std::size_t>(size));
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size)));
}

// The number after the prefix of "CDMC0004" (an empty rest is 0); false when the rest is not digits.
bool parseNumber(const std::string& stem, unsigned& number) {
  number = 0;
  for (std::size_t i = 4; i < stem.size(); ++i) {
    const char c = stem[i];
    if (c < '0' || c > '9') return false;
    // Stops growing at six digits so a long name cannot overflow it, while the remaining
    // characters are still checked: "CDMC1234567" gives 123456.
    if (number < 100000) number = number * 10 + unsigned(c - '0');
  }
  return true;
}

}  // namespace

// ---- the information file

void WriteMusicCacheInfo(platform::CArchive& ar, const MusicCacheInfo& info) {
  ar << info.artist << info.discTitle << info.trackName << info.discSignature << info.trackNumber << info.locked
     << info.lastUse;
}

void ReadMusicCacheInfo(platform::CArchive& ar, MusicCacheInfo& info) {
  ar >> info.artist >> info.discTitle >> info.trackName >> info.discSignature >> info.trackNumber >> info.locked >>
      info.lastUse;
}

std::vector<std::uint8_t> EncodeMusicCacheInfo(const MusicCacheInfo& info) {
  platform::MemoryArchiveStream stream;
  {
    // The inner block ends the archive before the stream's bytes are taken, so nothing it may
    // still hold is left out.
    platform::CArchive ar(stream, platform::CArchive::store);
    WriteMusicCacheInfo(ar, info);
  }
  return stream.take();
}

bool DecodeMusicCacheInfo(std::span<const std::uint8_t> bytes, MusicCacheInfo& info) {
  try {
    platform::MemoryArchiveStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    platform::CArchive ar(stream, platform::CArchive::load);
    // Filled apart from `info`, so a record that breaks off halfway throws before the caller's
    // copy is touched. Bytes after the record are not looked at.
    MusicCacheInfo read;
    ReadMusicCacheInfo(ar, read);
    info = std::move(read);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- entries

CMusicCacheEntry::CMusicCacheEntry(const std::string& wavPath, const std::string& infoPath)
    : WavPath_(wavPath), LastUse_(std::time(nullptr)) {
  (void)Wave_.Open(wavPath);
  // A readable information file replaces the present time set above with the stored last use.
  if (!infoPath.empty()) LoadInfo(infoPath);
}

CMusicCacheEntry::~CMusicCacheEntry() {
  Wave_.CloseDevice();
  if (!DeleteFiles_) return;
  // The information file goes first: Scan looks for .MCD files, so a WAV left alone is not listed,
  // while an information file left alone would come back as an entry.
  if (!InfoPath_.empty() && isFile(InfoPath_)) ::unlink(InfoPath_.c_str());
  if (!WavPath_.empty() && isFile(WavPath_)) ::unlink(WavPath_.c_str());
}

void CMusicCacheEntry::clearInfo() {
  Artist_.clear();
  DiscTitle_.clear();
  TrackName_.clear();
  DiscSignature_ = 0;
  TrackNumber_ = 0;
  LockState_ = kFree;
}

void CMusicCacheEntry::LoadInfo(const std::string& path) {
  if (path.empty() || path == InfoPath_) return;
  // Kept even when the file does not exist yet, since SaveInfo writes to this path; a new entry
  // from CreateEntry depends on it. Asking for the same path again returns above without reading.
  InfoPath_ = path;
  Modified_ = false;
  clearInfo();
  if (!isFile(path)) return;
  std::vector<std::uint8_t> bytes;
  MusicCacheInfo info;
  if (!readSmallFile(path, bytes) || !DecodeMusicCacheInfo(bytes, info)) return;  // damaged: stays empty
  Artist_ = std::move(info.artist);
  DiscTitle_ = std::move(info.discTitle);
  TrackName_ = std::move(info.trackName);
  DiscSignature_ = info.discSignature;
  TrackNumber_ = info.trackNumber;
  LockState_ = info.locked ? kLockedByUser : kFree;
  LastUse_ = static_cast<std::time_t>(info.lastUse);
}

bool CMusicCacheEntry::SaveInfo() {
  // The wave is refreshed even when nothing is modified, because the WAV may have been written
  // since it was opened and the entry's length and size come from Wave_.
  if (Wave_.GetPath() != WavPath_)
    (void)Wave_.Open(WavPath_);
  else
    (void)Wave_.Reload();
  if (!Modified_) return true;
  // Only the user's lock is stored. An entry that is in use is written as unlocked, so that state
  // does not survive a restart.
  MusicCacheInfo info{Artist_,
                      DiscTitle_,
                      TrackName_,
                      DiscSignature_,
                      TrackNumber_,
                      std::uint8_t(LockState_ == kLockedByUser ? 1 : 0),
                      static_cast<std::uint32_t>(LastUse_)};
  const std::vector<std::uint8_t> bytes = EncodeMusicCacheInfo(info);
  // A read-only old file is replaced all the same; the new one is writable again.
  platform::AtomicFile out(InfoPath_, 0644);
  if (!out.write(bytes.data(), bytes.size()).isOk()) return false;
  return out.commit().isOk();
}

void CMusicCacheEntry::SetNumber(std::uint32_t signature) {
  if (signature != DiscSignature_) Modified_ = true;
  DiscSignature_ = signature;
}

// The text setters mark the entry modified even when the text is the same; the number and lock
// setters do so only on a change.
void CMusicCacheEntry::SetText1(const std::string& artist) {
  Artist_ = artist;
  Modified_ = true;
}

void CMusicCacheEntry::SetText2(const std::string& discTitle) {
  DiscTitle_ = discTitle;
  Modified_ = true;
}

void CMusicCacheEntry::SetText3(const std::string& trackName) {
  TrackName_ = trackName;
  Modified_ = true;
}

void CMusicCacheEntry::SetFlagByte(std::uint8_t trackNumber) {
  if (trackNumber != TrackNumber_) Modified_ = true;
  TrackNumber_ = trackNumber;
}

// Changes memory only; the file follows at the next SaveInfo.
void CMusicCacheEntry::SetLockState(int state) {
  if (state != LockState_) Modified_ = true;
  LockState_ = state;
}

// Does not move the entry in the cache's LruList_; TouchEntry or UpdateEntry has to do that.
void CMusicCacheEntry::SetLastUse(std::time_t when) {
  LastUse_ = when;
  Modified_ = true;
  (void)SaveInfo();
}

bool CMusicCacheEntry::IsLength(std::uint32_t blocks) const {
  const std::uint32_t length = Wave_.GetLength();
  return blocks == length || blocks == length + 1;
}

// Opens the WAV afresh and compares it with the length Wave_ already holds, which shows whether
// the file was replaced or cut since then.
bool CMusicCacheEntry::Validate() {
  if (!isFile(WavPath_)) return false;
  engine::CWaveFile now;
  if (now.Open(WavPath_) != 0) return false;
  return now.GetLength() == Wave_.GetLength() && now.IsCDFormat();
}

// ---- the cache

CMusicCache::CMusicCache(bool useProfile, ProfileStore& profile, const VolumeProbe& volumes)
    : volumes_(volumes), UseProfile_(useProfile) {
  std::uint32_t sizeMB = 0;
  if (useProfile) {
    // The cast keeps the low 16 bits, so -1 becomes 65535 and is then limited and written back as
    // 4095.
    sizeMB = static_cast<std::uint16_t>(profile.getInt(kSection, "MaxMBsize", 0));
    if (sizeMB > kMaxMusicCacheMB) {
      sizeMB = kMaxMusicCacheMB;
      profile.writeInt(kSection, "MaxMBsize", static_cast<int>(sizeMB));
    }
  }
  // The limit has to fit 32 bits: 4095 MB is 4293918720 bytes, whereas 4096 MB would wrap to 0.
  MaxBytes_ = static_cast<std::uint32_t>(sizeMB * kBytesPerMB);
  // Set before Open, which turns it off when the folder is missing or cannot be used and never
  // turns it on.
  Enabled_ = useProfile && profile.getInt(kSection, "bEnable", 0) != 0;
  (void)Open(profile.getString(kSection, "Path", ""));
}

CMusicCache::~CMusicCache() {
  if (g_cache == this) g_cache = nullptr;
  // The list holds bare pointers into Entries_, so it is emptied first.
  LruList_.clear();
  Entries_.clear();
  Dir_.reset();
}

// Entries already held are not dropped here, so Relocate empties both lists before it calls this.
bool CMusicCache::Open(const std::string& path) {
  Path_.clear();
  Dir_.reset();
  if (path.empty() || !isFolder(path)) {
    Enabled_ = false;
    return false;
  }
  Path_ = path;
  auto dir = std::make_unique<CNumberedFileDir>(path, kPrefix, "", "*", volumes_);
  if (dir->GetDirectory().empty()) {  // exists but cannot be written into
    Path_.clear();
    Enabled_ = false;
    return false;
  }
  dir->SetOwnsFiles(false);
  dir->SetReservation(CNumberedFileDir::Reservation::nameOnly);
  Dir_ = std::move(dir);
  if (UseProfile_) Scan();
  return true;
}

// Adds an entry for each file without checking whether it is already held, so the lists should be
// empty beforehand.
void CMusicCache::Scan() {
  if (!Dir_ || !UseProfile_) return;
  const std::string& folder = Dir_->GetDirectory();
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The shortest name accepted is "CDMC.MCD", eight characters, whose number is 0.
      if (name.size() >= 8 && name.compare(0, 4, kPrefix) == 0 && name.compare(name.size() - 4, 4, ".MCD") == 0)
        names.push_back(name);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting makes the entry indexes follow the file names.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.size() - 4);
    unsigned number = 0;
    if (!parseNumber(stem, number)) continue;
    // No separator is added, so the directory text has to end in one. The base keeps its trailing
    // dot, the same form that MakeNewFileName returns and ReleaseFile takes.
    const std::string base = folder + stem + ".";
    if (!isFile(base + "MCD")) continue;
    (void)AddEntry(new CMusicCacheEntry(base + "WAV", base + "MCD"));
    Dir_->RegisterNumber(base, number);
  }
}

CMusicCacheEntry* CMusicCache::FindTrack(std::uint32_t signature, int trackNumber, std::uint32_t blocks) {
  if (!Dir_) return nullptr;
  for (const auto& e : Entries_) {
    if (e->GetDiscSignature() != signature || e->GetTrackNumber() != static_cast<std::uint8_t>(trackNumber) ||
        !e->IsLength(blocks))
      continue;
    if (e->Validate()) return e.get();
    // Removing erases from the vector being walked, so the search has to end here and not go on to
    // the next entry.
    RemoveEntry(e.get());
    return nullptr;
  }
  return nullptr;
}

// Takes a free number, creates an empty WAV under it and adds an entry that the cache owns. The
// information file appears only once the entry is saved, and Scan will not find the track before
// that. Null when disabled, closed, or the file cannot be made.
CMusicCacheEntry* CMusicCache::CreateEntry() {
  if (!Enabled_ || !Dir_) return nullptr;
  std::string base;
  if (!Dir_->MakeNewFileName(base).isOk()) return nullptr;
  // The number was free a moment ago; the WAV is made exclusively so no one else takes it since.
  const int fd = ::open((base + "WAV").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    (void)Dir_->ReleaseFile(base);
    return nullptr;
  }
  ::close(fd);
  auto* entry = new CMusicCacheEntry(base + "WAV", base + "MCD");
  (void)AddEntry(entry);
  return entry;
}

bool CMusicCache::AddEntry(CMusicCacheEntry* entry) {
  insertByLastUse(entry);
  Entries_.emplace_back(entry);
  return true;
}

// Puts the entry before the first one that is not newer, so equal times place the latest arrival
// in front: 30 inserted into 50, 30, 10 lands before the old 30.
void CMusicCache::insertByLastUse(CMusicCacheEntry* entry) {
  auto at = std::find_if(LruList_.begin(), LruList_.end(),
                         [&](const CMusicCacheEntry* e) { return e->GetLastUse() <= entry->GetLastUse(); });
  LruList_.insert(at, entry);
}

// The time is set first because the new position is worked out from it. This also saves the
// information file.
void CMusicCache::TouchEntry(CMusicCacheEntry* entry, std::time_t when) {
  entry->SetLastUse(when);
  LruList_.remove(entry);
  insertByLastUse(entry);
}

// Re-sorts an entry whose last use has changed. One the cache does not hold is added, which also
// hands over its ownership.
void CMusicCache::UpdateEntry(engine::MusicCacheEntry* entry) {
  auto* e = static_cast<CMusicCacheEntry*>(entry);
  const bool known = std::any_of(Entries_.begin(), Entries_.end(), [&](const auto& p) { return p.get() == e; });
  if (!known) {
    (void)AddEntry(e);
    return;
  }
  LruList_.remove(e);
  insertByLastUse(e);
}

void CMusicCache::RemoveEntry(engine::MusicCacheEntry* entry) {
  if (!entry || !Dir_) return;
  auto* e = static_cast<CMusicCacheEntry*>(entry);
  const std::string& info = e->GetInfoPath();
  (void)Dir_->ReleaseFile(info.substr(0, info.find_last_of('.') + 1));
  e->SetDeleteFiles(true);
  (void)DetachEntry(e, true);
}

void CMusicCache::RemoveEntryAt(unsigned index) { RemoveEntry(GetEntry(index)); }

// The entry leaves both lists before it is destroyed on return. Null means either not found or
// deleted.
CMusicCacheEntry* CMusicCache::DetachEntry(CMusicCacheEntry* entry, bool deleteIt) {
  auto it = std::find_if(Entries_.begin(), Entries_.end(), [&](const auto& p) { return p.get() == entry; });
  if (it == Entries_.end()) return nullptr;
  LruList_.remove(entry);
  std::unique_ptr<CMusicCacheEntry> owned = std::move(*it);
  Entries_.erase(it);
  if (deleteIt) return nullptr;
  return owned.release();
}

// The index follows the order of adding, not age, and shifts down when an earlier entry is
// removed.
CMusicCacheEntry* CMusicCache::GetEntry(unsigned index) const {
  return Dir_ && index < Entries_.size() ? Entries_[index].get() : nullptr;
}

unsigned CMusicCache::GetLockedCount() const {
  return static_cast<unsigned>(std::count_if(Entries_.begin(), Entries_.end(), [](const auto& e) {
    return e->GetLockState() == engine::MusicCacheEntry::kLockedByUser;
  }));
}

// Walks from the old end of the list. With allowInUse, free and in-use entries compete by age
// alone; those locked by the user are passed over.
CMusicCacheEntry* CMusicCache::FindOldestEntry(bool allowInUse) const {
  for (auto it = LruList_.rbegin(); it != LruList_.rend(); ++it) {
    const int s = (*it)->GetLockState();
    if (s == engine::MusicCacheEntry::kFree || (allowInUse && s == engine::MusicCacheEntry::kInUse)) return *it;
  }
  return nullptr;
}

bool CMusicCache::inClass(int state, int sizeClass) {
  switch (sizeClass) {
    case kCacheAllEntries: return true;
    case kCacheUserLocked: return state == engine::MusicCacheEntry::kLockedByUser;
    case kCacheLockedOrInUse:
      return state == engine::MusicCacheEntry::kLockedByUser || state == engine::MusicCacheEntry::kInUse;
    default: return false;
  }
}

std::uint64_t CMusicCache::GetUsedBytesOfClass(int sizeClass) const {
  std::uint64_t sum = 0;
  for (const auto& e : Entries_)
    if (inClass(e->GetLockState(), sizeClass)) sum += e->GetSizeBytes();
  return sum;
}

std::uint64_t CMusicCache::GetUsedBytesOfClass(int sizeClass, bool refresh) {
  // Reload first, so that waves that have grown or shrunk on disk count with their present length.
  if (refresh)
    for (const auto& e : Entries_) (void)e->Wave().Reload();
  return static_cast<const CMusicCache*>(this)->GetUsedBytesOfClass(sizeClass);
}

// Everything but the user's locked entries, including those in use.
std::uint64_t CMusicCache::GetUsedBytes() const {
  std::uint64_t sum = 0;
  for (const auto& e : Entries_)
    if (e->GetLockState() != engine::MusicCacheEntry::kLockedByUser) sum += e->GetSizeBytes();
  return sum;
}

std::uint64_t CMusicCache::GetUsedBytes(bool refresh) {
  if (refresh)
    for (const auto& e : Entries_) (void)e->Wave().Reload();
  return static_cast<const CMusicCache*>(this)->GetUsedBytes();
}

// With a 100 MB limit and 10 MB locked by the user, 20 MB in use and 30 MB free to discard,
// purpose 1 gives 100, 3 gives 40, 0 gives 70 and 2 gives 90, each then cut to what the volume has
// free.
std::uint64_t CMusicCache::GetFreeBytes(int purpose, bool refresh) {
  if (!Enabled_ || !Dir_) return 0;
  std::uint64_t free = MaxBytes_;
  if (purpose != 1) {
    const int sizeClass = purpose == 0 ? kCacheLockedOrInUse : purpose == 2 ? kCacheUserLocked : kCacheAllEntries;
    const std::uint64_t used = GetUsedBytesOfClass(sizeClass, refresh);
    // Usage can exceed a limit that was lowered later; the test keeps the unsigned subtraction
    // from wrapping.
    free = used >= MaxBytes_ ? 0 : MaxBytes_ - used;
  }
  return std::min(free, volumes_.freeBytes(Dir_->GetDirectory()));
}

bool CMusicCache::FreeSpace(std::uint64_t bytes, bool allowInUse) {
  if (MaxBytes_ < bytes) return false;
  std::uint64_t free = GetFreeBytes(3);
  if (bytes <= free) return true;
  if (free + (allowInUse ? GetUsedBytes() : GetFreeBytes(0)) < bytes) return false;
  // Two passes, so that in-use entries are touched only after the free ones have run out. Needing
  // 50 MB with 40 free, removing a 15 MB entry brings the count to 55 and ends the loop.
  for (bool inUse : {false, true}) {
    if (inUse && !allowInUse) break;
    while (bytes > free) {
      CMusicCacheEntry* oldest = FindOldestEntry(inUse);
      if (!oldest) break;
      // Read the size before RemoveEntry, which destroys the entry.
      free += oldest->GetSizeBytes();
      RemoveEntry(oldest);
    }
  }
  return bytes <= free;
}

// The old files are deleted before `path` is tried, those locked by the user included, and a false
// result does not bring them back.
bool CMusicCache::Relocate(const std::string& path) {
  for (const auto& e : Entries_) e->SetDeleteFiles(true);
  LruList_.clear();
  Entries_.clear();
  Dir_.reset();
  return Open(path);
}

// Lowering the limit discards nothing by itself, and the profile is not written.
void CMusicCache::SetMaxSizeMB(std::uint32_t mb) {
  MaxBytes_ = static_cast<std::uint32_t>(std::min(mb, kMaxMusicCacheMB) * kBytesPerMB);
}

CMusicCache* GetMusicCache() { return g_cache; }
void SetMusicCache(CMusicCache* cache) { g_cache = cache; }

}  // namespace discforge::preferences
