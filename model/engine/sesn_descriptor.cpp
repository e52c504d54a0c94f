/*
 * Holds one session's tracks in disc order with its preferences and optional file system, and
 * works out block counts, temporary space and the archive form from them. Most answers turn on
 * HasFileSystem: with a generator attached, the data part is measured from the file system until
 * the worker has its tracks ready, and from the track list after that. The file system keeps a
 * plain pointer to the session's preferences, so the two must be attached, replaced and released
 * in step. The live count, worker pointer, factory and current file system name are shared by the
 * whole process. Loading reads the fields in exactly the order storing wrote them.
 */
#include "model/engine/sesn_descriptor.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "model/engine/engine_env.h"
#include "model/engine/generation_worker.h"
#include "model/engine/ob_array.h"

namespace engine {

using common::SesnAttributes;
using platform::CArchive;
using platform::CArchiveException;
IMPLEMENT_SERIAL(SesnDescriptor, SesnAttributes, 6)

namespace {

// The counter and worker pointer are atomic and read without the lock; the factory and the name
// are objects that cannot be copied atomically, so they need it.
struct SharedState {
  std::atomic<std::uint16_t> liveSessions{0};
  std::atomic<GenerationWorker*> worker{nullptr};
  std::mutex lock;
  SessionFileSystemFactory factory;  // guarded by lock
  std::string currentName;           // guarded by lock
};
// Built on first call, which the language makes thread-safe, so a session created during static
// initialization still finds it ready.
SharedState& sessionShared() {
  static SharedState s;
  return s;
}

bool isMode2Type(std::uint32_t type) { return type >= 2 && type <= 4; }

}  // namespace

std::uint16_t SesnDescriptor::LiveSessionCount() { return sessionShared().liveSessions.load(); }
// The pointer is not owned. While it is set and its tracks are ready, GetSizeBlocks and
// GetTempSpaceRequired switch from estimates to real tracks.
void SesnDescriptor::SetWorker(GenerationWorker* worker) { sessionShared().worker.store(worker); }
GenerationWorker* SesnDescriptor::Worker() { return sessionShared().worker.load(); }
void SesnDescriptor::SetFileSystemFactory(SessionFileSystemFactory factory) {
  std::scoped_lock guard(sessionShared().lock);
  sessionShared().factory = std::move(factory);
}
std::string SesnDescriptor::CurrentFileSystemName() {
  std::scoped_lock guard(sessionShared().lock);
  return sessionShared().currentName;
}
void SesnDescriptor::SetCurrentFileSystemName(const std::string& name) {
  std::scoped_lock guard(sessionShared().lock);
  sessionShared().currentName = name;
}

SesnDescriptor::SesnDescriptor() {
  try {
    prefs_ = std::make_unique<CVBTPrefs>();
    prefs_->LoadDefaults();
  } catch (const std::bad_alloc&) {
    prefs_.reset();  // readers test for a session without preferences
  }
  // Counted last: if anything above throws past the handler, the destructor does not run and the
  // count stays balanced.
  ++sessionShared().liveSessions;
}

SesnDescriptor::~SesnDescriptor() {
  --sessionShared().liveSessions;
  tracks_.clear();
  // Must go before the preferences, to which it holds a plain pointer. The members' own
  // destruction order would free prefs_ first.
  fileSystem_.reset();
  prefs_.reset();
}

TrackDescriptor* SesnDescriptor::GetTrack(int i) const {
  return i >= 0 && static_cast<std::size_t>(i) < tracks_.size() ? tracks_[static_cast<std::size_t>(i)].get() : nullptr;
}

int SesnDescriptor::FindTrack(const TrackDescriptor* track) const {
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    if (tracks_[i].get() == track) return static_cast<int>(i);
  return -1;
}

std::uint16_t SesnDescriptor::GetTrackLimit() const { return HasFileSystem() ? kMaxTracksWithFileSystem : kMaxTracks; }

// A full session, a null track and a failed allocation all give 0. Attaching a file system lowers
// the limit from 99 to 98, but tracks already held stay.
int SesnDescriptor::AddTrack(std::unique_ptr<TrackDescriptor> track) try {
  if (!track || !insertAllowed()) return 0;
  tracks_.push_back(std::move(track));
  return 1;
} catch (const std::bad_alloc&) {
  return 0;
}

int SesnDescriptor::InsertTrack(int index, std::unique_ptr<TrackDescriptor> track) try {
  // An index equal to the track count is refused, so an empty session can take its first track
  // only through AddTrack.
  if (!track || index < 0 || static_cast<std::size_t>(index) >= tracks_.size() || !insertAllowed()) return 0;
  tracks_.insert(tracks_.begin() + index, std::move(track));
  return 1;
} catch (const std::bad_alloc&) {
  return 0;
}

// With destroy set the result is null whether or not a track was removed; only destroy = false
// tells the caller. The track leaves the list before it is destroyed.
std::unique_ptr<TrackDescriptor> SesnDescriptor::RemoveTrackAt(int index, bool destroy) {
  if (index < 0 || static_cast<std::size_t>(index) >= tracks_.size()) return nullptr;
  std::unique_ptr<TrackDescriptor> taken = std::move(tracks_[static_cast<std::size_t>(index)]);
  tracks_.erase(tracks_.begin() + index);
  if (destroy) taken.reset();
  return taken;
}

std::unique_ptr<TrackDescriptor> SesnDescriptor::RemoveTrack(const TrackDescriptor* track, bool destroy) {
  // A track that is not here gives index -1, which RemoveTrackAt turns into nullptr.
  return RemoveTrackAt(FindTrack(track), destroy);
}

void SesnDescriptor::RemoveAllTracks() { tracks_.clear(); }

// Data, audio, data gives 1, since counting stops at the first audio track. With no audio track at
// all, every track counts.
int SesnDescriptor::GetLeadingDataTrackCount() const {
  if (!HasFileSystem()) return 0;
  const auto audio =
      std::find_if(tracks_.begin(), tracks_.end(), [](const auto& t) { return t->trackType() == common::kTrackAudio; });
  return static_cast<int>(audio - tracks_.begin());
}

// Call this while the file system is still attached; without one the count is 0 and nothing is
// removed.
void SesnDescriptor::RemoveLeadingDataTracks() {
  tracks_.erase(tracks_.begin(), tracks_.begin() + GetLeadingDataTrackCount());
}

// An empty session counts as data, and a file system makes it data or mixed even before any track
// exists. Serialize relies on this to decide whether tracks are stored.
std::uint32_t SesnDescriptor::GetSessionType() const {
  const std::uint16_t audio = GetAudioTrackCount();
  if (HasFileSystem()) return audio ? kDiscMixed : kDiscData;
  if (audio == 0) return kDiscData;
  return audio == tracks_.size() ? kDiscAudio : kDiscMixed;
}

bool SesnDescriptor::HasAudioTracks() const { return GetAudioTrackCount() != 0; }

std::uint16_t SesnDescriptor::GetAudioTrackCount() const {
  return static_cast<std::uint16_t>(std::count_if(tracks_.begin(), tracks_.end(),
                                                  [](const auto& t) { return t->trackType() == common::kTrackAudio; }));
}

bool SesnDescriptor::HasMode2Track() const {
  return std::any_of(tracks_.begin(), tracks_.end(),
                     [](const auto& t) { return t->trackType() == common::kTrackMode2Xa; });
}

std::uint32_t SesnDescriptor::GetDataMode() {
  // The file system's mode wins over the stored copy, which keeps the last value seen for when the
  // file system is gone.
  if (HasFileSystem()) dataMode_ = fileSystem_->GetDataMode();
  return dataMode_;
}

void SesnDescriptor::SetDataMode(std::uint32_t mode) {
  dataMode_ = mode;
  // Without this the next GetDataMode would read the old mode back from the file system.
  if (HasFileSystem()) fileSystem_->SetDataMode(mode);
  switch (mode) {
    case 0: SetDiscFormat(common::kFormatCdda); break;
    case 1: SetDiscFormat(common::kFormatCdRom); break;
    case 2:
    case 3: SetDiscFormat(common::kFormatCdRomXa); break;
    default: break;
  }
}

void SesnDescriptor::SetDiscFormatForCopy() {
  const int forced = ProfileInt("Advanced", "TocTypeForDiscCopy", 0);
  // 0 means no override, so the setting cannot force the CDDA format, which is itself 0.
  if (forced != 0) {
    SetDiscFormat(static_cast<std::uint32_t>(forced));
    return;
  }
  bool mode2 = false, mode1 = false;
  for (const auto& t : tracks_) {
    mode2 = mode2 || isMode2Type(t->trackType());
    mode1 = mode1 || t->trackType() == common::kTrackMode1;
  }
  // One Mode 2 track outranks any number of Mode 1 tracks; a session with neither, or with no
  // tracks, becomes CDDA.
  SetDiscFormat(mode2 ? common::kFormatCdRomXa : mode1 ? common::kFormatCdRom : common::kFormatCdda);
}

void SesnDescriptor::SetFileSystem(std::unique_ptr<SessionFileSystem> fs) {
  fileSystem_ = std::move(fs);
  // Needed again whenever prefs_ is replaced, as Serialize does on loading.
  if (fileSystem_) fileSystem_->SetVBTPrefsPtr(prefs_.get());
}

bool SesnDescriptor::IsFSysImported() const { return fileSystem_ && fileSystem_->IsFSysImported(); }

void SesnDescriptor::SetFileSizeLimit(std::uint32_t limit) {
  if (fileSystem_) fileSystem_->SetFileSizeLimit(limit);
}

std::uint32_t SesnDescriptor::GetTotalFileCount() const {
  return HasFileSystem() ? fileSystem_->GetTotalFileCount() : 0;
}
std::uint32_t SesnDescriptor::GetTotalSizeBlocks() const {
  return HasFileSystem() ? fileSystem_->GetTotalSizeBlocks() : 0;
}

// A gap follows every track: 152 blocks, or 227 when the next track of the session has another
// type, unless both types are Mode 2 kinds (2, 3, 4).
std::uint32_t SesnDescriptor::GetTrackBlocks(bool withGaps, int kind) const {
  // Example with gaps: audio of 1000 blocks, then Mode 1 of 2000, gives 1000 + 227 + 2000 + 152 =
  // 3379 for kind 2. Kind 0 gives 1227, because the gap looks at the real next track even when the
  // filter skips it.
  std::uint32_t blocks = 0;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const TrackDescriptor& t = *tracks_[i];
    const bool audio = t.trackType() == common::kTrackAudio;
    if ((kind == 0 && !audio) || (kind == 1 && audio)) continue;
    blocks += t.GetLength();
    if (!withGaps) continue;
    std::uint32_t gap = kGapSameType;
    if (i + 1 < tracks_.size()) {
      const std::uint32_t a = t.trackType(), b = tracks_[i + 1]->trackType();
      if (a != b && !(isMode2Type(a) && isMode2Type(b))) gap = kGapTypeChange;
    }
    blocks += gap;
  }
  return blocks;
}

std::uint32_t SesnDescriptor::GetTrackBlocksWithGap(int index) const {
  const TrackDescriptor* t = GetTrack(index);
  if (!t) return 0;
  const TrackDescriptor* next = GetTrack(index + 1);
  // The last track has no successor and takes the short gap.
  return t->GetLength() + (next && next->trackType() != t->trackType() ? kGapTypeChange : kGapSameType);
}

std::uint32_t SesnDescriptor::GetSizeBlocks(bool withGaps) const {
  if (!HasFileSystem()) return GetTrackBlocks(withGaps, 2);
  // Audio comes from the track list in both cases. The data part is either the generated tracks or
  // the estimate, never both, or it would count twice. The estimate adds bytes: 4,096,000 +
  // 409,600 is 2200 blocks of 2048, rounded down.
  std::uint32_t blocks = GetTrackBlocks(withGaps, 0);
  const GenerationWorker* worker = Worker();
  if (worker && worker->TracksReady())
    blocks += GetTrackBlocks(withGaps, 1);
  else
    blocks += (fileSystem_->EstimateFileSysSize() + fileSystem_->GetTotalSizeBlocks()) / 2048;
  return blocks;
}

std::uint32_t SesnDescriptor::GetTotalBytes() const {
  // Audio blocks hold 2352 bytes, so 100 blocks give 235,200. Gaps are left out, and the data part
  // comes from the file system's figures, not from data tracks.
  std::uint32_t bytes = GetTrackBlocks(false, 0) * 2352;
  if (HasFileSystem()) bytes += fileSystem_->GetTotalSizeBlocks() + fileSystem_->EstimateFileSysSize();
  return bytes;
}

std::uint32_t SesnDescriptor::tempNeed(const TrackDescriptor& t) const {
  std::uint32_t need = 0;
  for (int i = 0; i < t.GetSourceCount(); ++i) need += t.GetSourceAt(i)->GetTempSpaceBytes();
  return need;
}

std::uint32_t SesnDescriptor::GetTempSpaceRequired(std::uint64_t tempDirFreeBytes) const {
  // Takes the neediest single track, not the sum over tracks; tempNeed does add up the sources
  // within one track.
  auto largest = [&](int kind) {
    std::uint32_t most = 0;
    for (const auto& t : tracks_) {
      const bool audio = t->trackType() == common::kTrackAudio;
      if ((kind == 0 && !audio) || (kind == 1 && audio)) continue;
      most = std::max(most, tempNeed(*t));
    }
    return most;
  };
  if (!HasFileSystem()) return largest(2);
  std::uint32_t need = largest(0) + fileSystem_->EstimateFileSysSize();
  const GenerationWorker* worker = Worker();
  if (worker && worker->TracksReady()) return need + largest(1);
  const CVBTPrefs* prefs = prefs_.get();
  const std::uint32_t s = fileSystem_->GetFileBlocksRemMedia() + fileSystem_->GetFileSizeUnderLimit();
  // This combination asks for the full size, however little space is free. Without preferences the
  // capped figure below applies.
  if (prefs && prefs->Goal == 0 && prefs->MasterDisc) return need + s;
  // Four fifths of the free space, divided first so the product cannot overflow. With s = 900,000
  // and m = 500,000, 1,000,000 free bytes give 800,000; 500,000 free give 400,000, which the
  // minimum raises to 500,000.
  const std::uint64_t f = tempDirFreeBytes / 10 * 8;
  const std::uint32_t m = fileSystem_->GetMinTempSpace();
  return need + std::max<std::uint32_t>(m, static_cast<std::uint32_t>(std::min<std::uint64_t>(f, s)));
}

void SesnDescriptor::Serialize(CArchive& ar) {
  SesnAttributes::Serialize(ar);
  if (ar.IsStoring()) {
    ar << std::uint16_t{1} << static_cast<std::uint16_t>(ownsTracks_);
    if (GetSessionType() == kDiscData) {
      ar << std::uint16_t{0};  // data tracks are generated again
    } else {
      ar << std::uint16_t{1};
      SerializeOwnedArray(ar, tracks_);
    }
    ar << static_cast<std::uint16_t>(dataMode_);
    if (HasFileSystem()) {
      // The name is the process-wide one, not a value kept by this session; loading hands it to
      // the factory.
      ar << std::uint16_t{1} << CurrentFileSystemName();
      fileSystem_->Serialize(ar);
    } else {
      ar << std::uint16_t{0};
    }
    if (prefs_) {
      ar << std::uint16_t{1};
      prefs_->Serialize(ar);
    } else {
      ar << std::uint16_t{0};
    }
    return;
  }

  std::uint16_t version = 0, owns = 0, hasTracks = 0, mode = 0, hasFileSystem = 0, hasPrefs = 0;
  ar >> version >> owns >> hasTracks;
  ownsTracks_ = owns;
  if (hasTracks == 1) SerializeOwnedArray(ar, tracks_);
  ar >> mode;
  // For modes 0 to 3 this replaces the disc format just loaded with the attributes. A file system
  // created below is not attached yet and does not receive this call.
  SetDataMode(mode);
  ar >> hasFileSystem;
  if (hasFileSystem == 1) {
    std::string name;
    ar >> name;
    SetCurrentFileSystemName(name);
    if (!HasFileSystem()) {
      // The factory is copied under the lock and called outside it: the mutex is not recursive, so
      // a factory asking for CurrentFileSystemName would otherwise deadlock.
      SessionFileSystemFactory factory;
      {
        std::scoped_lock guard(sessionShared().lock);
        factory = sessionShared().factory;
      }
      // A program that installed no factory can load no layout with a file system: say which.
      if (!factory)
        throw CArchiveException(CArchiveException::generic,
                                "no service configured for session file systems (\"" + name + "\")");
      std::unique_ptr<SessionFileSystem> fs = factory(name, *this);
      if (fs) SetFileSystem(std::move(fs));
      // Catches both a factory that returned nothing and a file system without a generator.
      if (!HasFileSystem())
        throw CArchiveException(CArchiveException::generic, "file system \"" + name + "\" is not installed");
    }
    fileSystem_->SetSerializePropertyContainerFlag(version != 0);
    try {
      fileSystem_->Serialize(ar);
    } catch (...) {
      // A half-read file system must not survive, nor the tracks read before it. The attributes
      // and data mode keep their loaded values.
      ReleaseFileSystem();
      RemoveAllTracks();
      throw;
    }
  }
  ar >> hasPrefs;
  if (hasPrefs == 1) {
    // Happens when the constructor ran out of memory. The file system was then given a null
    // pointer, so it gets the new one here.
    if (!prefs_) {
      prefs_ = std::make_unique<CVBTPrefs>();
      if (fileSystem_) fileSystem_->SetVBTPrefsPtr(prefs_.get());
    }
    // Filled in place, so the pointer the file system already holds stays valid and sees the
    // loaded values.
    prefs_->Serialize(ar);
  }
}

}  // namespace engine
