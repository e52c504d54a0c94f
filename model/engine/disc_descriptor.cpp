/*
 * Keeps a disc's sessions and moves generated tracks from the worker thread into them. A track is
 * made by BeginFileSysTrack, offered through AddTrack, which reserves a place and posts it to the
 * main window, and lands in a session when OnAddTrack runs on the user-interface thread.
 * handOverLock_ guards the pending count, failure flag and generation number that the two threads
 * share; OnGenerationEnd resets them and takes the generated tracks out again. The rest adds up
 * sizes over the sessions, sets how they are closed and archives the disc, where loading must read
 * the fields in the order storing wrote them.
 */
#include "model/engine/disc_descriptor.h"

#include <mutex>
#include <new>

#include "model/engine/disc_signatures.h"
#include "model/engine/file_sys_data_resource.h"
#include "model/engine/generation_worker.h"
#include "model/engine/ob_array.h"

namespace engine {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;
IMPLEMENT_SERIAL(DiscDescriptor, CObject, 3)

namespace {

// One factory serves all discs. The lock is needed because BeginFileSysTrack reads it on the
// worker thread while another thread may be replacing it.
struct FactoryHolder {
  std::mutex lock;
  FileSysSourceFactory factory = &FileSysDataResource::Make;  // guarded by lock
};
FactoryHolder& fileSysFactory() {
  static FactoryHolder h;
  return h;
}

}  // namespace

DiscDescriptor::DiscDescriptor() = default;

// Registers in two places: the worker learns its disc, and the sessions share the worker through a
// static setting. The destructor undoes both.
DiscDescriptor::DiscDescriptor(GenerationWorker& worker) : worker_(&worker) {
  worker.SetDisc(this);
  SesnDescriptor::SetWorker(&worker);
}

DiscDescriptor::~DiscDescriptor() {
  if (worker_) {
    worker_->SetDisc(nullptr);
    // The shared setting is cleared only while it still names this disc's worker, so that a worker
    // installed since then stays in place.
    if (SesnDescriptor::Worker() == worker_) SesnDescriptor::SetWorker(nullptr);
  }
  // sessions_ is declared ahead of the other data members and would be destroyed after them;
  // clearing it here lets the sessions go while the track buffer and the maps still exist.
  sessions_.clear();
}

void DiscDescriptor::SetFileSysSourceFactory(FileSysSourceFactory factory) {
  std::scoped_lock guard(fileSysFactory().lock);
  fileSysFactory().factory = factory ? std::move(factory) : FileSysSourceFactory(&FileSysDataResource::Make);
}

void DiscDescriptor::SetMainWindow(MainWindowLink* window) {
  platform::Lock guard(handOverLock_);
  mainWindow_ = window;
}

// ---- sessions

SesnDescriptor* DiscDescriptor::GetSession(int n) const {
  return n >= 0 && static_cast<std::size_t>(n) < sessions_.size() ? sessions_[static_cast<std::size_t>(n)].get()
                                                                  : nullptr;
}

SesnDescriptor* DiscDescriptor::GetLastSession() const { return sessions_.empty() ? nullptr : sessions_.back().get(); }

int DiscDescriptor::AddSession() try {
  auto session = std::make_unique<SesnDescriptor>();
  session->SetDataMode(kMode2Form1);
  return AppendSession(std::move(session));
} catch (const std::bad_alloc&) {
  return 0;
}

int DiscDescriptor::AppendSession(std::unique_ptr<SesnDescriptor> session) try {
  if (!session || sessions_.size() >= kMaxSessions) return 0;
  sessions_.push_back(std::move(session));
  return 1;
} catch (const std::bad_alloc&) {
  return 0;
}

// With destroy set the result is nullptr on success too, so it cannot tell a removal from a bad
// index. With destroy false the caller becomes the owner.
std::unique_ptr<SesnDescriptor> DiscDescriptor::RemoveSessionAt(int index, bool destroy) {
  if (index < 0 || static_cast<std::size_t>(index) >= sessions_.size()) return nullptr;
  std::unique_ptr<SesnDescriptor> taken = std::move(sessions_[static_cast<std::size_t>(index)]);
  sessions_.erase(sessions_.begin() + index);
  if (destroy) taken.reset();
  return taken;
}

std::unique_ptr<SesnDescriptor> DiscDescriptor::RemoveSession(const SesnDescriptor* session, bool destroy) {
  for (std::size_t i = 0; i < sessions_.size(); ++i)
    if (sessions_[i].get() == session) return RemoveSessionAt(static_cast<int>(i), destroy);
  return nullptr;
}

void DiscDescriptor::RemoveAllSessions() { sessions_.clear(); }

// ---- type and sizes

std::uint32_t DiscDescriptor::GetDiscType() const {
  if (discType_ != kDiscFromFirstSession) return discType_;
  const SesnDescriptor* first = GetFirstSession();
  return first ? first->GetSessionType() : kDiscFromFirstSession;
}

void DiscDescriptor::SetDiscType(std::uint32_t type) {
  // Example: type 1 changed to 4 leaves base type 1 and stored type 4; a later change to 3 makes
  // both 3.
  if (type == kDiscCdPlus && discType_ != kDiscCdPlus)
    baseDiscType_ = discType_;
  else
    baseDiscType_ = type;
  discType_ = type;
}

bool DiscDescriptor::HasFileSystem() const {
  const SesnDescriptor* first = GetFirstSession();
  return first && first->HasFileSystem();
}

CVBTPrefs* DiscDescriptor::GetPrefs() const {
  const SesnDescriptor* first = GetFirstSession();
  return first ? first->GetPrefs() : nullptr;
}

void DiscDescriptor::SetVolumeLabel(const std::string& label) {
  SesnDescriptor* first = GetFirstSession();
  if (first && first->GetFileSystem()) first->GetFileSystem()->SetVolumeLabel(label);
}

std::uint16_t DiscDescriptor::GetTrackCount() const {
  std::uint16_t n = 0;
  for (const auto& s : sessions_) n = static_cast<std::uint16_t>(n + s->GetTrackCount());
  return n;
}

std::uint32_t DiscDescriptor::GetTotalFileCount() const {
  std::uint32_t n = 0;
  for (const auto& s : sessions_) n += s->GetTotalFileCount();
  return n;
}

std::uint32_t DiscDescriptor::GetTotalTrackBytes() const {
  std::uint32_t n = 0;
  for (const auto& s : sessions_) n += s->GetTotalBytes();
  return n;
}

std::uint32_t DiscDescriptor::GetTempSpaceRequired(std::uint64_t tempDirFreeBytes) const {
  const SesnDescriptor* first = GetFirstSession();
  return first ? first->GetTempSpaceRequired(tempDirFreeBytes) : 0;
}

bool DiscDescriptor::HasMode2Track() const {
  for (const auto& s : sessions_)
    if (s->HasMode2Track()) return true;
  return false;
}

std::uint32_t DiscDescriptor::GetTotalBlocks(bool withOverhead) const {
  std::uint32_t blocks = 0;
  for (std::size_t i = sessions_.size(); i-- > 0;) {
    const SesnDescriptor& s = *sessions_[i];
    blocks += s.GetSizeBlocks(true);
    if (!withOverhead) continue;
    // The first session is charged whatever its close mode, a later one only when it is closed.
    // Two sessions, the first not imported and the second closed, add 11250 + 6750 = 18000 blocks.
    if (i == 0)
      blocks += s.IsFSysImported() ? kLaterSessionOverhead : kFirstSessionOverhead;
    else if (s.closeMode() != common::kCloseTocOnly)
      blocks += kLaterSessionOverhead;
  }
  return blocks;
}

// Here the first closed session, wherever it stands, is covered by the starting 11250. With three
// sessions of which only the last two are closed the result is 11250 + 6750 = 18000, while
// GetTotalBlocks adds 24750 when the first is not imported.
std::uint32_t DiscDescriptor::GetSessionOverheadBlocks() const {
  std::uint32_t blocks = kFirstSessionOverhead;
  bool firstClosedSeen = false;
  for (const auto& s : sessions_) {
    if (s->closeMode() == common::kCloseTocOnly) continue;
    if (firstClosedSeen) blocks += kLaterSessionOverhead;
    firstClosedSeen = true;
  }
  return blocks;
}

// ---- operations of the generator's interface

std::uint32_t DiscDescriptor::GetSessionStartAddress() {
  std::uint32_t address = targetDisc_.nextAddress;
  if (GetDiscType() == kDiscCdPlus) {
    const SesnDescriptor* first = GetFirstSession();
    // The data session of a CD Plus disc lies behind the first one. With next address 0 and 200000
    // blocks of tracks in the first session it starts at 211250.
    address += (first ? first->GetTrackBlocks(true, 0) : 0) + kFirstSessionOverhead;
  }
  return address;
}

void DiscDescriptor::SetCloseDisc(std::uint32_t close, int apply) {
  closeDisc_ = close;
  if (!apply) return;
  // Index of the session that may close the disc: the only one, the second of a CD Plus disc, or
  // the last of a longer list. Of three sessions, 0 and 1 get kCloseSession and 2 gets the
  // caller's choice.
  int target = 0;
  if (GetDiscType() == kDiscCdPlus) {
    if (SesnDescriptor* first = GetFirstSession()) first->SetCloseMode(common::kCloseSession);
    target = 1;
  } else if (GetSessionCount() > 1) {
    // A copy of a multisession disc: each session is closed for the next to follow, and only the
    // last one can close the disc.
    target = GetSessionCount() - 1;
    for (int i = 0; i < target; ++i) GetSession(i)->SetCloseMode(common::kCloseSession);
  }
  // A CD Plus disc may not have its second session yet; GetSession then gives nullptr and only
  // closeDisc_ keeps the request.
  if (SesnDescriptor* s = GetSession(target))
    s->SetCloseMode(close ? common::kCloseSessionAndDisc : common::kCloseSession);
}

int DiscDescriptor::BeginFileSysTrack(tagTRACK_N_RESOURCE& out, std::uint8_t trackNumber,
                                      const std::string& imagePath) try {
  // The factory is copied under the lock and called after it is released, so a slow factory holds
  // up nobody and one that calls SetFileSysSourceFactory cannot deadlock.
  FileSysSourceFactory factory;
  {
    std::scoped_lock guard(fileSysFactory().lock);
    factory = fileSysFactory().factory;
  }
  if (!factory) return 0;
  auto track = std::make_unique<TrackDescriptor>();
  std::unique_ptr<FileSysTrackSource> source =
      factory(trackNumber, trackNumber == 1 ? imagePath : std::string(), *this);
  if (!source) return 0;
  // The output is filled only once both parts exist, so a failure leaves it untouched.
  out.track = std::move(track);
  out.source = std::move(source);
  return 1;
} catch (const std::bad_alloc&) {
  return 0;
}

// AddTrack calls this on the worker with handOverLock_ held, the lock under which OnAddTrack
// changes the sessions it looks at.
bool DiscDescriptor::handOverRoom(std::uint16_t& used, std::uint16_t& limit) const {
  switch (GetDiscType()) {
    case kDiscData:
    case kDiscDataLike:
    case kDiscMixed: {
      const SesnDescriptor* first = GetFirstSession();
      if (!first) return false;
      used = first->GetTrackCount();
      limit = first->GetTrackLimit();
      return true;
    }
    case kDiscCdPlus: {
      // The data tracks go into the second session, which OnAddTrack makes when it is missing.
      const SesnDescriptor* second = sessions_.size() > 1 ? sessions_.back().get() : nullptr;
      if (!second && sessions_.size() >= kMaxSessions) return false;
      used = second ? second->GetTrackCount() : 0;
      limit = second ? second->GetTrackLimit() : kMaxTracks;
      return true;
    }
    default:  // a disc that takes no data tracks drops them on arrival
      used = 0;
      limit = 0xFFFF;
      return true;
  }
}

int DiscDescriptor::AddTrack(tagTRACK_N_RESOURCE& record, DataMode mode) {
  if (!record.track || !record.source) return 0;
  std::unique_ptr<tagTRACK_N_RESOURCE> copy;
  MainWindowLink* window = nullptr;
  {
    platform::Lock guard(handOverLock_);
    std::uint16_t used = 0, limit = 0;
    if (!mainWindow_ || handOverFailed_ || !handOverRoom(used, limit)) return 0;
    // Posted tracks count as if already placed. With a limit of 99, 97 tracks in the session and 1
    // pending, this one is accepted; the next finds 97 + 2 and is refused.
    if (static_cast<std::uint32_t>(used) + pendingTracks_ >= limit) return 0;
    try {
      // The allocation comes before the move, so when it fails the record still holds its track
      // and source.
      copy = std::make_unique<tagTRACK_N_RESOURCE>(std::move(record));
    } catch (const std::bad_alloc&) {
      return 0;
    }
    copy->generation = handOverGeneration_;
    // Counted before posting: the user-interface thread could otherwise handle the track first,
    // find nothing to subtract, and leave the count one too high.
    ++pendingTracks_;
    window = mainWindow_;
  }
  // Posted without the lock, because OnAddTrack takes the same lock on the other thread. A failed
  // post gives the place back and returns the contents to the caller's record.
  if (window->PostAddTrack(mode, copy)) return 1;
  platform::Lock guard(handOverLock_);
  --pendingTracks_;
  record = std::move(*copy);
  return 0;
}

int DiscDescriptor::OnAddTrack(DataMode mode, std::unique_ptr<tagTRACK_N_RESOURCE> record) {
  // Held until the track is in its session, so AddTrack sees it either as pending or as placed,
  // not as both or neither.
  platform::Lock guard(handOverLock_);
  // Queued before the stop that ended its run: the run's tracks are gone, so is this one.
  if (record && record->generation != 0 && record->generation != handOverGeneration_) return 0;
  if (pendingTracks_ > 0) --pendingTracks_;
  // The flag stays set until OnGenerationEnd, and AddTrack refuses further tracks meanwhile.
  auto refuse = [&] {
    handOverFailed_ = true;
    return 0;
  };
  if (!record || !record->track || !record->source) return refuse();
  TrackDescriptor& track = *record->track;
  track.SetTrackType(mode);
  // The track type must be set before this, since the image's data mode follows from it. Sources
  // without an image file keep their mode.
  if (auto* fs = dynamic_cast<FileSysTrackSource*>(record->source.get()); fs && fs->HasImageFile()) {
    if (track.trackType() == common::kTrackMode1)
      fs->SetDataMode(kMode1);
    else if (track.trackType() == common::kTrackMode2Form1 || track.trackType() == common::kTrackMode2Xa)
      fs->SetDataMode(kMode2Form1);
  }
  if (!track.AddSource(std::move(record->source))) return refuse();

  SesnDescriptor* first = GetFirstSession();
  switch (GetDiscType()) {
    case kDiscData:
    case kDiscDataLike:
      if (!first || !first->AddTrack(std::move(record->track))) return refuse();
      return 1;
    case kDiscMixed:
      // Data before audio.
      if (!first || !first->InsertTrack(0, std::move(record->track))) return refuse();
      return 1;
    case kDiscCdPlus:
      // The first data track to arrive creates the second session; later ones are appended to it.
      if (sessions_.size() == 1 && !AddSession()) return refuse();
      if (sessions_.empty() || !sessions_.back()->AddTrack(std::move(record->track))) return refuse();
      return 1;
    default: return 1;  // an audio disc takes no data track: the record is freed
  }
}

bool DiscDescriptor::HandOverPending() const {
  platform::Lock guard(handOverLock_);
  return pendingTracks_ != 0;
}

bool DiscDescriptor::HandOverFailed() const {
  platform::Lock guard(handOverLock_);
  return handOverFailed_;
}

int DiscDescriptor::OnGenerationEnd() {
  const int result = trackBuffer_.Release();
  // Must come before the data session is dropped: afterwards the last session of a CD Plus disc
  // would be the audio one.
  if (SesnDescriptor* last = GetLastSession()) last->RemoveLeadingDataTracks();
  if (GetDiscType() == kDiscCdPlus && sessions_.size() > 1) sessions_.pop_back();
  platform::Lock guard(handOverLock_);
  pendingTracks_ = 0;
  handOverFailed_ = false;
  // Records still queued carry the old number, so OnAddTrack drops them without touching the next
  // run's pending count.
  ++handOverGeneration_;
  return result;
}

// ---- archive

void DiscDescriptor::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << std::uint16_t{0} << static_cast<std::uint16_t>(ownsSessions_) << artistName_ << discName_
       << static_cast<std::uint16_t>(discType_) << static_cast<std::uint16_t>(baseDiscType_) << infoCdpPath;
    SerializeDiscSignatures(ar);
    SerializeNameMap(ar);
    SerializeOwnedArray(ar, sessions_);
    trackBuffer_.Serialize(ar);
    cdPlusInfo_.Serialize(ar);
    SerializeSubInfoMap(ar, subInfoMap_);
    platform::SerializeStringArray(ar, subInfoPaths);
    const SesnDescriptor* first = GetFirstSession();
    // Stored only for an imported file system. Loading applies the same test, which works because
    // the sessions are read before it.
    if (first && first->IsFSysImported()) targetDisc_.Serialize(ar);
    return;
  }

  try {
    std::uint16_t version = 0;
    ar >> version;
    // Tested before anything is cleared, so an unknown version leaves the sessions alone, though
    // the handler below still empties the names.
    if (version != 0) throw CArchiveException(CArchiveException::badSchema, "DiscDescriptor");
    RemoveAllSessions();
    ClearNameMap();
    ClearDiscSignatures();

    std::uint16_t owns = 0, type = 0, baseType = 0;
    ar >> owns >> artistName_ >> discName_ >> type;
    ownsSessions_ = owns;
    discType_ = type;
    if (worker_) {
      // No background generation for a CD Plus layout.
      if (discType_ == kDiscCdPlus) {
        // The type is read ahead of the sessions, so generation is stopped before they are filled.
        worker_->StopThread();
        worker_->EnableGeneration(false);
      } else {
        worker_->EnableGeneration(true);
      }
    }
    ar >> baseType >> infoCdpPath;
    baseDiscType_ = baseType;
    SerializeDiscSignatures(ar);
    SerializeNameMap(ar);
    SerializeOwnedArray(ar, sessions_);
    trackBuffer_.Serialize(ar);
    cdPlusInfo_.Serialize(ar);
    SerializeSubInfoMap(ar, subInfoMap_);
    platform::SerializeStringArray(ar, subInfoPaths);

    if (SesnDescriptor* first = GetFirstSession()) {
      // Takes the threshold just loaded, so it has to follow the track buffer's Serialize.
      first->SetFileSizeLimit(trackBuffer_.GetThreshold());
      if (first->IsFSysImported()) targetDisc_.Serialize(ar);
      if (discType_ == kDiscCdPlus && first->GetFileSystem()) first->GetFileSystem()->SetFamilyIsOKToUpdate(0);
    }
  } catch (...) {
    artistName_.clear();
    discName_.clear();
    throw;
  }
}

}  // namespace engine
