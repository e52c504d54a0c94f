/*
 * Keeps a list of record numbers in stored order and, beside it, a cache of handles that GetFileAt
 * fills only up to the index asked for. In stored order the cache mirrors the front of the list;
 * in a size-sorted order it follows the view built by Reload, which later inserts and removals
 * leave untouched. Handles dropped by a reload go to a spare list, from which makeHandle takes
 * them again. Methods that hold the locks call others that lock too, so a thread must be able to
 * take either lock again while it holds it.
 */
#include "model/database/family.h"

#include <algorithm>
#include <array>
#include <climits>

#include "model/database/database.h"
#include "model/database/node.h"

namespace layoutdb {

using platform::CArchive;
using platform::Lock;

IMPLEMENT_SERIAL(Family, CObject, 1)

namespace {
// Records are read under the node lock, which is always taken before a family's lock.
struct Locks {
  Locks(Database& db, platform::CriticalSection& family) : node(db.NodeLock()), own(family) {}
  // Members are constructed in the order declared here, so this one must stay above the family's
  // lock; swapping them would reverse the lock order and could deadlock with another thread.
  Database::NodeGuard node;
  Lock own;
};
}  // namespace

Family::Family() = default;

Family::Family(Database* db, const std::string& name, std::int32_t id) : name_(name), db_(db), id_(id) {}

Family::~Family() {
  Lock guard(lock_);
  // A handle is either in the cache or in the spare list, not in both, so these two loops delete
  // it once.
  for (int i = 0; i < handles_.GetSize(); ++i) delete handles_.GetAt(i);
  handles_.RemoveAll();
  for (FNode* h : spare_) delete h;
}

// The caller must also take the handle out of handles_, or the destructor would delete it twice.
// Index -1 marks it as outside the cache.
void Family::retire(FNode* handle) {
  handle->SetFamilyIndex(-1);
  spare_.push_back(handle);
}

std::string& Family::GetName(std::string& out) const {
  Lock guard(lock_);
  out = name_;
  return out;
}

std::string Family::GetName() const {
  std::string out;
  return GetName(out);
}

void Family::SetName(const std::string& name) {
  Lock guard(lock_);
  name_ = name;
}

int Family::GetPosition() { return db_->GetFamilyPosition(this); }
int Family::SetPosition(int position) { return db_->SetFamilyPosition(this, position); }

long Family::GetFileSize() {
  Lock guard(lock_);
  return size_;
}

long Family::GetFileSizeBlocks() {
  Lock guard(lock_);
  return sizeBlocks_;
}

int Family::GetFileCount() {
  Lock guard(lock_);
  return records_.GetSize();
}

// Without preferences the stored order applies.
bool Family::sortedOrder() {
  const CVBTPrefs* prefs = db_->GetVBTPrefsPtr();
  return prefs && prefs->Goal != CVBTPrefs::kGoalNormalOrder && id_ != Database::kFixedFamilyId;
}

int Family::AllowDragDrop() {
  // Unlike sortedOrder, this doesn't look at the family id, so the fixed family also answers 0
  // under an optimised goal.
  const CVBTPrefs* prefs = db_->GetVBTPrefsPtr();
  return !prefs || prefs->Goal == CVBTPrefs::kGoalNormalOrder;
}

// The event is reset by the worker's reload pass and set again when this family is reloaded. A
// thread that holds the node lock, or finds no pass running, rebuilds the view itself instead of
// waiting for a signal that may never come.
void Family::waitUntilReady() {
  if (okToUpdate_.IsSet()) return;
  if (db_->NodeLock().heldByMe()) {
    Reload();
    return;
  }
  for (;;) {
    if (db_->ReloadPassesRunning() == 0) {
      // The pass may have ended by setting the event after the first check, so it is looked at
      // again before the work is repeated.
      if (!okToUpdate_.IsSet()) Reload();
      return;
    }
    // The wait is bounded so that the loop gets back to the pass count; a pass that ends without
    // reloading this family would otherwise leave the thread here.
    if (okToUpdate_.Wait(10)) return;
  }
}

int Family::IsOKToUpdate() {
  waitUntilReady();
  return 1;
}

FNode* Family::makeHandle(int record) {
  if (spare_.empty()) return new FNode(db_, nullptr, record);
  FNode* h = spare_.back();
  spare_.pop_back();
  // A reused handle now names another record. The caller still has to give it a family index and
  // add it to the cache.
  h->SetRecordNumber(record);
  return h;
}

FNode* Family::GetFileAt(int index) {
  if (index < 0) return nullptr;
  const bool sorted = sortedOrder();
  // Reload needs both locks, so waiting while holding one would block the very worker that is to
  // set the event.
  if (sorted) waitUntilReady();  // outside every lock
  Locks locks(*db_, lock_);
  const int count = records_.GetSize();
  if (index >= count) return nullptr;
  if (sorted) {
    // Files may have come or gone since the view was built. A differing count forces a rebuild,
    // which also empties the cache, so the loop below starts again from index 0.
    if (static_cast<int>(sorted_.size()) != count) Reload();
    const int n = static_cast<int>(sorted_.size());
    while (handles_.GetSize() <= index) {
      const int i = handles_.GetSize();
      // Even places take from the large end, odd ones from the small end. With n = 5, places 0 to
      // 4 read sorted entries 4, 0, 3, 1, 2.
      const int k = i % 2 == 0 ? n - i / 2 - 1 : i / 2;
      FNode* h = makeHandle(sorted_[static_cast<std::size_t>(k)].second);
      h->SetFamilyIndex(i);
      handles_.Add(h);
    }
  } else {
    while (handles_.GetSize() <= index) {
      const int i = handles_.GetSize();
      FNode* h = makeHandle(records_.GetAt(i));
      h->SetFamilyIndex(i);
      handles_.Add(h);
    }
  }
  return handles_.GetAt(index);
}

int Family::findRecordIndex(int record) { return records_.Find(record); }

int Family::findHandleIndex(int record) {
  const int count = handles_.GetSize();
  if (count == 0) return -1;
  // The search starts at the last place used and runs to the end, then backwards from there, which
  // is quick for neighbouring files. Removals can leave the start past the end: after removing
  // index 4 of 5 it is clamped to 3.
  const int start = std::clamp(handleStart_, 0, count - 1);
  for (int i = start; i < count; ++i)
    if (handles_.GetAt(i)->GetRecordNumber() == record) return i;
  for (int i = start - 1; i >= 0; --i)
    if (handles_.GetAt(i)->GetRecordNumber() == record) return i;
  return -1;
}

// Gives the place in the stored order even while a sorted view is shown, so it need not match the
// index passed to GetFileAt.
int Family::GetFilePosition(FNode* file) {
  Lock guard(lock_);
  return file ? findRecordIndex(file->GetRecordNumber()) : -1;
}

void Family::UnCacheFiles() {
  Lock guard(lock_);
  for (int i = 0; i < handles_.GetSize(); ++i) retire(handles_.GetAt(i));
  handles_.RemoveAll();
  handleStart_ = 0;
}

// Reload sets this flag and it stays set until ResetReload changes it.
int Family::IsReloadTime() {
  Lock guard(lock_);
  return reload_;
}

void Family::ResetReload(int flag) {
  Lock guard(lock_);
  reload_ = flag;
}

void Family::AddSize(std::int32_t bytes, int sign) {
  Lock guard(lock_);
  addSizeLocked(bytes, sign);
}

void Family::addSizeLocked(std::int32_t bytes, int sign) {
  // A family made by the default constructor has no database until SetOwner, so bytes then count
  // unrounded.
  const std::int64_t rounded = db_ ? db_->roundToBlocks(bytes) : bytes;
  // The sum is made in 64 bits and clamped, so a total neither wraps nor goes negative: 100 less
  // 300 gives 0.
  size_ = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t(size_) + std::int64_t(sign) * bytes, 0, INT32_MAX));
  sizeBlocks_ = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t(sizeBlocks_) + std::int64_t(sign) * rounded, 0, INT32_MAX));
}

void Family::ResetSizes() {
  Lock guard(lock_);
  size_ = sizeBlocks_ = 0;
}

void Family::InsertFile(int record, std::int32_t size, int position, bool sizeCounted) {
  Lock guard(lock_);
  if (!sizeCounted) addSizeLocked(size, +1);
  const int count = records_.GetSize();
  if (position < 0 || position >= count) {
    records_.Add(record);
    return;
  }
  records_.InsertAt(position, record);
  // Inside the cached front of the list the new record needs a handle too, or the later handles
  // would be one place off. Beyond it, GetFileAt makes the handle when asked.
  if (position < handles_.GetSize()) {
    FNode* h = makeHandle(record);
    h->SetFamilyIndex(position);
    handles_.InsertAt(position, h);
  }
}

void Family::InsertHandle(FNode* file, int position, bool cache) {
  Locks locks(*db_, lock_);
  if (!file->IsAlreadyOnFSys()) AddSize(file->GetSize(), +1);
  const int count = records_.GetSize();
  const int at = position < 0 || position >= count ? count : position;
  if (at == count)
    records_.Add(file->GetRecordNumber());
  else
    records_.InsertAt(at, file->GetRecordNumber());
  if (!cache) return;
  if (sortedOrder()) {
    // The size-sorted view is rebuilt at the next look; until then the family owns the handle.
    handles_.Add(file);
    file->SetFamilyIndex(handles_.GetSize() - 1);
    return;
  }
  // The cache holds the first entries of the stored order: fill it up to the new place.
  while (handles_.GetSize() < at) {
    // The new record already stands at its place in records_, but the entries before it have not
    // moved. With two handles cached and a target of 4, handles for 2 and 3 are made first.
    FNode* h = makeHandle(records_.GetAt(handles_.GetSize()));
    h->SetFamilyIndex(handles_.GetSize());
    handles_.Add(h);
  }
  handles_.InsertAt(at, file);
  file->SetFamilyIndex(at);
}

FNode* Family::RemoveFile(FNode* file, bool withHandle, bool keepHandle) {
  Locks locks(*db_, lock_);
  const int record = file->GetRecordNumber();
  if (!file->IsAlreadyOnFSys()) AddSize(file->GetSize(), -1);
  const int i = findRecordIndex(record);
  if (i >= 0) records_.RemoveAt(i);
  if (!withHandle) return nullptr;
  const int h = findHandleIndex(record);
  if (h < 0) return nullptr;
  FNode* handle = handles_.GetAt(h);
  handles_.RemoveAt(h);
  handleStart_ = h;
  handle->SetFamilyIndex(-1);
  if (keepHandle) return handle;
  // If the cached handle is the caller's own object, it isn't kept as a spare, and the family no
  // longer owns it.
  if (handle != file) retire(handle);
  return nullptr;
}

bool Family::RemoveRecordNumber(int record, std::int32_t size, bool withHandle, bool keepHandle, bool onFileSystem) {
  Lock guard(lock_);
  if (!onFileSystem) AddSize(size, -1);
  const int i = findRecordIndex(record);
  if (i < 0) return false;
  records_.RemoveAt(i);
  if (withHandle) {
    const int h = findHandleIndex(record);
    if (h >= 0) {
      FNode* handle = handles_.GetAt(h);
      handles_.RemoveAt(h);
      handleStart_ = h;
      handle->SetFamilyIndex(-1);
      if (!keepHandle) retire(handle);
    }
  }
  return true;
}

FNode* Family::FindCachedHandle(FNode* file) {
  Lock guard(lock_);
  const int h = findHandleIndex(file->GetRecordNumber());
  if (h < 0) return nullptr;
  handleStart_ = h;
  FNode* handle = handles_.GetAt(h);
  // Inserts and removals shift later handles without renumbering them, so the index is refreshed
  // here.
  handle->SetFamilyIndex(h);
  return handle;
}

int Family::SetFilePosition(FNode* file, int position) {
  if (!file) return 0;
  Locks locks(*db_, lock_);
  const int record = file->GetRecordNumber();
  const int old = findRecordIndex(record);
  if (old < 0) return 0;  // not a file of this family
  // InsertHandle adds the size again, so a move leaves the totals as they were.
  if (!file->IsAlreadyOnFSys()) AddSize(file->GetSize(), -1);
  records_.RemoveAt(old);
  FNode* cached = nullptr;
  if (old < handles_.GetSize()) {
    const int h = findHandleIndex(record);
    if (h >= 0) {
      cached = handles_.GetAt(h);
      handles_.RemoveAt(h);
      cached->SetFamilyIndex(-1);
    }
  }
  if (cached) {
    // Taking the file out moved later ones down by one, so a move from 1 to 4 inserts at 3. A
    // negative position passes unchanged and appends.
    InsertHandle(cached, old < position ? position - 1 : position, true);
    return 1;
  }
  InsertHandle(file, position, false);
  return 0;
}

void Family::SetOKToUpdate(int flag) {
  if (flag)
    okToUpdate_.Set();
  else
    okToUpdate_.ResetEvent();
}

void Family::Reload() {
  Locks locks(*db_, lock_);
  reload_ = 1;
  UnCacheFiles();
  sorted_.clear();
  const int count = records_.GetSize();
  sorted_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int r = records_.GetAt(i);
    const std::uint8_t* p = db_->rec(r);
    // A record without data still gets an entry, with size 0, because GetFileAt compares the
    // length of this view with the record count.
    sorted_.emplace_back(p ? rec::be32(p + rec::kSize) : 0, r);
  }
  stableSortBySize(sorted_);
  okToUpdate_.Set();
}

bool Family::ContainsRecord(int record) {
  Lock guard(lock_);
  return findRecordIndex(record) >= 0;
}

std::vector<std::int32_t> Family::Records() {
  Lock guard(lock_);
  return records_.Elements();
}

int Family::RecordAt(int index) {
  Lock guard(lock_);
  return index >= 0 && index < records_.GetSize() ? records_.GetAt(index) : -1;
}

std::vector<std::pair<std::int32_t, std::int32_t>> Family::SortedView() {
  Lock guard(lock_);
  return sorted_;
}

void Family::Serialize(CArchive& ar) {
  Lock guard(lock_);
  if (ar.IsStoring()) {
    ar << name_ << id_ << size_ << sizeBlocks_ << color_;
    records_.Serialize(ar);
    return;
  }
  ar >> name_ >> id_ >> size_ >> sizeBlocks_ >> color_;
  records_.Serialize(ar);
  // Only the stored fields come from the archive; the database pointer is set separately through
  // SetOwner.
  handleStart_ = 0;
}

void stableSortBySize(std::vector<std::pair<std::int32_t, std::int32_t>>& items) {
  const std::size_t n = items.size();
  if (n < 256) {
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return;
  }
  // Least significant byte first, each pass stable; the sign bit flipped so negative sizes come
  // first, as they compare. A byte that is the same in every size is no pass at all.
  const auto key = [](std::int32_t size) { return static_cast<std::uint32_t>(size) ^ 0x80000000u; };
  // One pass counts the values of the four bytes together; reordering the items later doesn't
  // change these counts.
  std::array<std::array<std::size_t, 256>, 4> counts{};
  for (const auto& item : items) {
    const std::uint32_t k = key(item.first);
    for (int b = 0; b < 4; ++b) ++counts[b][(k >> (8 * b)) & 0xFF];
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> other(n);
  for (int b = 0; b < 4; ++b) {
    auto& count = counts[b];
    // For sizes from 0 to 65535 the two upper bytes are the same throughout, so only two passes
    // move anything.
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;
    std::size_t at = 0;
    // Turns counts into start places: 3, 0, 2 becomes 0, 3, 3.
    for (auto& c : count) at += std::exchange(c, at);
    // Each start moves up as it is used, so items with equal bytes keep their order, on which the
    // next pass relies.
    for (const auto& item : items) other[count[(key(item.first) >> (8 * b)) & 0xFF]++] = item;
    items.swap(other);
  }
}

}  // namespace layoutdb
