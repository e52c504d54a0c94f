/*
 * Keeps the handles for a layout's directories and files in step with the database records behind
 * them. Subdirectory handles form a linked chain sorted by name, read from the records when first
 * needed; file handles sit in a sorted cache, loaded on demand and counted by use. A change is
 * made in the database first, and the chain or cache follows only if the database accepts it.
 * Files added without asking for a handle wait in a pending list until the cache is next
 * consulted. Work on whole subtrees, such as copying or wiping, is handed to iterators.
 */
#include "model/database/dnode.h"

#include <cstring>

#include "model/database/database.h"
#include "model/database/iterators.h"

namespace layoutdb {

namespace {
using Guard = Database::NodeGuard;
using rec::kLayoutSeparator;

// Empty parts are dropped, so leading, trailing and doubled separators do no harm: with + as the
// separator, +a++b+ gives a and b. An empty path, or one of separators only, gives an empty list,
// which callers have to handle.
std::vector<std::string> splitLayoutPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t sep = path.find(kLayoutSeparator, at);
    const std::size_t end = sep == std::string::npos ? path.size() : sep;
    if (end > at) parts.push_back(path.substr(at, end - at));
    if (sep == std::string::npos) break;
    at = sep + 1;
  }
  return parts;
}
}  // namespace

DNode::DNode(int record, Database* db, DNode* parent, DNode* firstSubdir, DNode* nextSibling)
    : AllNode(db, parent, record), firstSubdir_(firstSubdir), nextSibling_(nextSibling) {
  // linkSubdir searches backwards from the tail, so a chain passed in is followed to its end here.
  lastSubdir_ = firstSubdir_;
  while (lastSubdir_ && lastSubdir_->nextSibling_) lastSubdir_ = lastSubdir_->nextSibling_;
}

DNode::~DNode() { releaseCache(); }

// Deletes every cached handle whatever the use count, so pointers obtained from this cache are
// dead afterwards. Pending record numbers can be dropped because their records stay in the
// database and the next load finds them.
void DNode::releaseCache() {
  pending_.clear();
  for (int i = 0; i < files_.GetSize(); ++i) delete files_.GetAt(i);
  files_.RemoveAll();
  cacheCount_ = 0;
  lastFilePos_ = -1;
}

// Counts loaded handles only: before ExpandNode(1) the answer is 0 even if the directory has
// subdirectories.
int DNode::GetSDirCount() const {
  int n = 0;
  for (DNode* d = firstSubdir_; d; d = d->nextSibling_) ++n;
  return n;
}

// A negative index skips the loop and fails the final test, and an index past the end runs out of
// siblings; both give null.
DNode* DNode::GetSDirAt(int n) const {
  DNode* d = firstSubdir_;
  for (; d && n > 0; --n) d = d->nextSibling_;
  return n == 0 ? d : nullptr;
}

int DNode::GetPosition(DNode* subdir) const {
  int i = 0;
  for (DNode* d = firstSubdir_; d; d = d->nextSibling_, ++i)
    if (d == subdir) return i;
  return -1;
}

FNode* DNode::GetFileAt(int i) const {
  // Pending files are merged first because each one can shift the positions after it.
  takePending();
  return i >= 0 && i < files_.GetSize() ? files_.GetAt(i) : nullptr;
}

int DNode::GetPosition(FNode* file) const {
  takePending();
  for (int i = 0; i < files_.GetSize(); ++i)
    if (files_.GetAt(i) == file) return i;
  return -1;
}

unsigned short DNode::GetLevel() const { return parent_ ? static_cast<unsigned short>(parent_->GetLevel() + 1) : 0; }

std::int32_t DNode::GetDirID() const {
  Guard g(db_->NodeLock());
  const std::uint8_t* r = db_->rec(record_);
  return r ? rec::le32(r + rec::kFamilyId) : 0;
}

void DNode::SetDirID(std::int32_t id) {
  Guard g(db_->NodeLock());
  if (std::uint8_t* r = db_->rec(record_)) rec::putLe32(r + rec::kFamilyId, id);
}

// Gives the record number of one subdirectory, or -1 for none, so test the result against 0 and
// not for truth. The limit of 1 stops the search at the first match.
int DNode::HasSDirs() {
  const auto dirs = db_->childRecords(record_, rec::kDirectory, 1);
  return dirs.empty() ? -1 : dirs.front();
}

// Always asks the store: a cached answer could miss records added without handles.
int DNode::HasItems() {
  const auto items = db_->childRecords(record_, 0, 1);
  return items.empty() ? -1 : items.front();
}

// A directory record keeps its count of not-deletable files in the field where a file keeps its
// data mode. That is why new directories are added with a data mode of 0.
std::int32_t DNode::GetROFilesCount() const {
  Guard g(db_->NodeLock());
  const std::uint8_t* r = db_->rec(record_);
  return r ? rec::le32(r + rec::kDataMode) : 0;
}

// ---------------------------------------------------------------------------------------------
// Subdirectory chain

void DNode::linkSubdir(DNode* subdir) {
  // The names as the records hold them, under one taking of the node lock: not a copy of each.
  Guard g(db_->NodeLock());
  auto nameOf = [this](const DNode* d) {
    const std::uint8_t* r = db_->rec(d->record_);
    return r ? db_->nameOf(d->record_, r) : std::string_view();
  };
  const std::string_view name = nameOf(subdir);
  // After the last sibling whose name is not greater (equal names keep their arrival order).
  DNode* after = lastSubdir_;
  while (after && compareNoCase(nameOf(after), name) > 0) after = after->prevSibling_;
  // A null place means the front of the chain. Putting B between A and C, the search steps back
  // from C to A, and B takes over A's old next link, C, before A is pointed at B.
  subdir->prevSibling_ = after;
  subdir->nextSibling_ = after ? after->nextSibling_ : firstSubdir_;
  if (subdir->nextSibling_)
    subdir->nextSibling_->prevSibling_ = subdir;
  else
    lastSubdir_ = subdir;
  if (after)
    after->nextSibling_ = subdir;
  else
    firstSubdir_ = subdir;
  subdir->parent_ = this;
}

// Only takes the handle out of the chain; it is neither deleted nor given a new parent. A handle
// that its neighbour or the chain's head does not point to is left alone.
void DNode::unlinkSubdir(DNode* subdir) {
  const bool member = subdir->prevSibling_ ? subdir->prevSibling_->nextSibling_ == subdir : firstSubdir_ == subdir;
  if (!member) return;
  if (subdir->prevSibling_)
    subdir->prevSibling_->nextSibling_ = subdir->nextSibling_;
  else
    firstSubdir_ = subdir->nextSibling_;
  if (subdir->nextSibling_)
    subdir->nextSibling_->prevSibling_ = subdir->prevSibling_;
  else
    lastSubdir_ = subdir->prevSibling_;
  subdir->prevSibling_ = subdir->nextSibling_ = nullptr;
}

// Zero unloads the chain and anything else loads it. A chain already loaded is kept as it stands
// and not read again. The result of loading tells whether there are subdirectories, not whether
// loading worked.
bool DNode::ExpandNode(int load) {
  if (!load) {
    if (firstSubdir_) {
      DelNode walk(firstSubdir_);
      walk.Run();
    }
    // The walk has deleted the handles, so the pointers to them must be cleared before the chain
    // is used again.
    clearChain();
    return true;
  }
  if (firstSubdir_) return true;
  for (int r : db_->childRecords(record_, rec::kDirectory)) linkSubdir(new DNode(r, db_, this, nullptr, nullptr));
  return firstSubdir_ != nullptr;
}

// ---------------------------------------------------------------------------------------------
// File cache

// First cached position whose name is greater than `name` (case ignored). `tie`, when given, says
// whether the entry before that position may have the same name (false when it was found smaller).
int DNode::cachedPlace(std::string_view name, bool* tie) {
  Guard g(db_->NodeLock());
  takePending();
  auto nameAt = [this](int i) {
    const int r = files_.GetAt(i)->GetRecordNumber();
    const std::uint8_t* p = db_->rec(r);
    return p ? db_->nameOf(r, p) : std::string_view();
  };
  // Throughout, entries before lo are not greater than the name and entries from hi on are
  // greater. With A, B, D cached and the last place at B, looking up C sets lo to 2, finds D
  // greater, sets hi to 2 and returns 2 after two comparisons.
  int lo = 0, hi = files_.GetSize();
  int below = 0;  // the comparison that put lo where it is
  if (lastFilePos_ >= 0 && lastFilePos_ < hi) {
    // Start from the last place: runs of names in order stay cheap.
    const int c = compareNoCase(nameAt(lastFilePos_), name);
    if (c <= 0) {
      lo = lastFilePos_ + 1;
      below = c;
      if (lo < hi && compareNoCase(nameAt(lo), name) > 0) hi = lo;
    } else {
      hi = lastFilePos_;
    }
  }
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = compareNoCase(nameAt(mid), name);
    if (c <= 0) {
      lo = mid + 1;
      below = c;
    } else {
      hi = mid;
    }
  }
  // Whenever lo moves, below holds the comparison for the entry just before it, so zero there
  // means an equal name. At lo 0 there is no such entry.
  if (tie) *tie = lo > 0 && below == 0;
  return lo;
}

// The position must come from cachedPlace, or the order that the binary search depends on is lost.
// Remembering it lets the next search start here.
void DNode::insertCached(FNode* file, int at) {
  files_.InsertAt(at, file);
  lastFilePos_ = at;
}

// Finds the cached handle of a record or, if make is set, creates one. Looking first keeps a
// record from getting two handles in the same cache. Null means the record is gone, or is not
// cached and was not to be made.
FNode* DNode::cacheHandleFor(int record, bool make) {
  Guard g(db_->NodeLock());
  const std::uint8_t* r = db_->rec(record);
  if (!r) return nullptr;
  const std::string_view name = db_->nameOf(record, r);
  bool tie = false;
  const int place = cachedPlace(name, &tie);
  // Several entries may share the name when case is ignored, so the run of equal names before the
  // place is searched backwards by record number. Without a tie the loop does not run at all.
  for (int i = tie ? place - 1 : -1; i >= 0; --i) {
    FNode* f = files_.GetAt(i);
    if (f->GetRecordNumber() == record) return f;
    const std::uint8_t* o = db_->rec(f->GetRecordNumber());
    if (!o || compareNoCase(db_->nameOf(f->GetRecordNumber(), o), name) != 0) break;
  }
  if (!make) return nullptr;
  auto* f = new FNode(db_, this, record);
  insertCached(f, place);
  return f;
}

void DNode::makePending() {
  std::vector<int> records;
  // The list is emptied before the loop because cacheHandleFor comes back through cachedPlace to
  // takePending, which must then find nothing to do.
  records.swap(pending_);
  Guard g(db_->NodeLock());
  for (int r : records) {
    // One that left this directory since (removed, or moved without a handle) is not listed.
    const std::uint8_t* p = db_->liveRec(r);
    if (p && p[rec::kType] == rec::kFile && rec::le32(p + rec::kParent) == record_) cacheHandleFor(r, true);
  }
}

void DNode::resortFile(int at) {
  takePending();
  FNode* f = files_.GetAt(at);
  // The entry leaves the array before the search, since one in the wrong place would mislead it.
  // The position passed in must have been found after pending files were merged, as GetPosition
  // does.
  files_.RemoveAt(at);
  lastFilePos_ = -1;
  insertCached(f, cachedPlace(f->GetName()));
}

// Uses are counted: the first loads the handles, further ones only raise the count, and the
// release that brings it to zero deletes them all. A release with no use outstanding does nothing.
bool DNode::CacheFiles(int use) {
  if (!use) {
    if (cacheCount_ > 0 && --cacheCount_ == 0) releaseCache();
    return true;
  }
  if (++cacheCount_ > 1) return GetFileCount() > 0;
  Guard g(db_->NodeLock());
  for (int r : db_->childRecords(record_, rec::kFile)) {
    insertCached(new FNode(db_, this, r), cachedPlace(db_->nameOf(r, db_->rec(r))));
  }
  lastFilePos_ = files_.GetSize() / 2;
  return files_.GetSize() > 0;
}

// ---------------------------------------------------------------------------------------------
// Names

AllNode* DNode::ValidateName(const std::string& name) {
  // Subdirectories are tried first, ignoring case. Files are looked up in the database, so the
  // cache is loaded only when there is a match to return.
  ExpandNode(1);
  for (DNode* d = firstSubdir_; d; d = d->nextSibling_)
    if (compareNoCase(d->GetName(), name) == 0) return d;
  const int r = db_->findExact(record_, rec::kFile, name);
  if (r < 0) return nullptr;
  if (cacheCount_ == 0) CacheFiles(1);
  return cacheHandleFor(r, false);
}

bool DNode::SetName(const std::string& name) {
  if (GetName() == name) return true;
  if (!db_->renameRecord(record_, name)) return false;
  // The chain is sorted by name, so a renamed directory is taken out and linked again at its new
  // place. A handle that is not in its parent's chain is left out of it.
  if (parent_ && parent_->GetPosition(this) >= 0) {
    parent_->unlinkSubdir(this);
    parent_->linkSubdir(this);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Adding

bool DNode::AddFile(FileParams* params, int update, FNode** out, Family* family) {
  if (!params) return false;
  // One taking of the node lock for the whole addition (the calls below take it again cheaply).
  Guard g(db_->NodeLock());
  // Loaded before the record exists, so that the new file enters the cache only by the steps at
  // the end.
  if (cacheCount_ == 0) CacheFiles(1);
  Database::FreshFile fresh;
  fresh.familyId = family ? family->GetId() : Database::kNormalFamilyId;
  const int r = db_->addRecord(record_, *params, true, update != 0, nullptr, &fresh);
  if (r < 0) return false;
  // Every new file joins the loaded cache, asked for or not, so the cache never misses one: its
  // handle at once when asked for, else when the cache is next used.
  if (out)
    *out = cacheHandleFor(r, true);
  else
    pending_.push_back(r);
  return true;
}

bool DNode::AddFile(FNode* source, int update, FNode** out) {
  if (!source) return false;
  if (cacheCount_ == 0) CacheFiles(1);
  FileParams p;
  p.name = source->GetName();
  source->GetSourcePath(p.sourcePath);
  source->GetVolumeLabel(p.volumeLabel);
  p.removable = source->IsOnRemovableMedia();
  p.size = source->GetSize();
  p.attributes = source->GetAttributes();
  p.time = source->GetTime();
  p.lbn = source->GetLBN();
  p.onFileSystem = source->IsAlreadyOnFSys();
  p.embeddedSubheaders = source->HasEmbeddedSubheaders();
  p.sourceFileSize = source->GetSourceFileSize();
  p.dataMode = source->GetDataMode();
  // A family belongs to one database, so a file copied from another database joins the normal
  // family instead.
  Family* family = source->GetDatabase() == db_ ? source->GetFamily() : nullptr;
  p.familyId = family ? family->GetId() : Database::kNormalFamilyId;
  const int r = db_->addRecord(record_, p, true, update != 0, nullptr);
  if (r < 0) return false;
  FNode* f = cacheHandleFor(r, true);
  if (out) *out = f;
  return true;
}

bool DNode::addNodeAt(const std::string& name, DNode** out, std::int32_t time) {
  // The chain has to be loaded before the record is added. Loaded afterwards, it would already
  // contain the new directory, and linkSubdir would add a second handle for it.
  ExpandNode(1);
  FileParams p;
  p.name = name;
  p.time = time;
  p.dataMode = 0;
  const int r = db_->addRecord(record_, p, false, false, nullptr);
  if (r < 0) return false;
  auto* d = new DNode(r, db_, this, nullptr, nullptr);
  linkSubdir(d);
  if (out) *out = d;
  return true;
}

// A plain name is added directly. A path starts at the root if it begins with a separator and
// otherwise here; existing directories are entered and missing ones made, so with a present, a
// path of a, b and c creates b and c. A file on the way ends it with false, and directories
// already made stay.
bool DNode::AddNode(const std::string& name, DNode** out, std::int32_t time) {
  if (name.find(kLayoutSeparator) == std::string::npos) return addNodeAt(name, out, time);
  DNode* dir = name.front() == kLayoutSeparator ? db_->GetRootNode() : this;
  if (!dir) return false;
  for (const std::string& component : splitLayoutPath(name)) {
    if (AllNode* hit = dir->ValidateName(component)) {
      if (hit->GetType() != 'D') return false;
      dir = static_cast<DNode*>(hit);
      continue;
    }
    DNode* made = nullptr;
    if (!dir->addNodeAt(component, &made, time)) return false;
    dir = made;
  }
  if (out) *out = dir;
  return true;
}

bool DNode::AddNode(DNode* source, DNode** out) {
  if (!source) return false;
  if (source->GetDatabase() == db_) {
    if (source->GetFDirID() == record_) return false;
    // A copy into its own subtree would walk into what it is making.
    if (db_->inSubtree(record_, source->GetRecordNumber())) return false;
  }
  DNode* made = nullptr;
  if (!addNodeAt(source->GetName(), &made, source->GetTime())) return false;
  made->SetAttributes(source->GetAttributes());
  made->SetNotDeletableCount(source->GetROFilesCount());
  CopyIterator copy(made, source);
  const bool ok = copy.Run();
  // The new directory is handed out even when copying its contents failed, so on false the caller
  // may still have a partial copy to deal with.
  if (out) *out = made;
  return ok;
}

// For a path this works on records alone and creates no handles, unlike AddFile and AddNode.
// Returns 1 for success and 0 for failure; directories made before a failure remain.
int DNode::AddItem(FileParams* params, int isFile) {
  if (!params) return 0;
  FileParams p = *params;
  if (isFile) {
    p.dataMode = kUseGlobalMode;
  } else {
    p.size = 0;
    p.dataMode = 0;
  }
  p.embeddedSubheaders = 0;
  p.sourceFileSize = -1;
  p.familyId = Database::kFixedFamilyId;
  if (p.name.find(kLayoutSeparator) == std::string::npos) {
    if (isFile) return AddFile(&p, 1, nullptr, nullptr);
    return AddNode(p.name, nullptr, p.time);
  }
  std::vector<std::string> parts = splitLayoutPath(p.name);
  // Nothing but separators names the starting directory, which already exists, so that succeeds
  // for a directory. A file would be left without a name.
  if (parts.empty()) return isFile ? 0 : 1;
  std::string leaf;
  if (isFile) {
    leaf = parts.back();
    parts.pop_back();
  }
  int dir = p.name.front() == kLayoutSeparator ? 0 : record_;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // An existing directory is entered whatever the case of its name; a file ends the walk.
    const int found = db_->nameTaken(dir, parts[i], -1);
    if (found >= 0) {
      Guard g(db_->NodeLock());
      if (db_->rec(found)[rec::kType] != rec::kDirectory) return 0;
      dir = found;
      continue;
    }
    FileParams d = p;
    d.name = parts[i];
    d.sourcePath.clear();
    d.size = 0;
    d.dataMode = 0;
    d.familyId = Database::kFixedFamilyId;
    // Only the item itself keeps the given block number. For a directory path a, b, c, both a and
    // b get 0 and c keeps it; for a file, a and b get 0 and the leaf keeps it.
    if (isFile || i + 1 < parts.size()) d.lbn = 0;
    dir = db_->addRecord(dir, d, false, false, nullptr);
    if (dir < 0) return 0;
  }
  if (!isFile) return 1;
  p.name = leaf;
  return db_->addRecord(dir, p, true, true, nullptr) >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Moving

bool DNode::MoveNode(DNode* node) {
  if (!node || node->GetDatabase() != db_) return false;
  if (node->GetFDirID() == record_) return false;
  // Into itself or its own subtree would cut the subtree off the tree.
  if (db_->inSubtree(record_, node->GetRecordNumber())) return false;
  // Loaded before the record changes parent, or the chain would pick up the moved directory and
  // gain a second handle for it.
  ExpandNode(1);
  Guard g(db_->NodeLock());
  // Both values are taken before the move, while the old parent is still known, so the
  // not-deletable count can be shifted: with 3 such files, 3 come off the old parent and 3 go to
  // this directory.
  const int oldParent = node->GetFDirID();
  const std::int32_t count = node->GetROFilesCount();
  if (!db_->reparentRecord(node->GetRecordNumber(), record_)) return false;
  if (count) {
    db_->addNotDeletableFrom(oldParent, -count);
    db_->addNotDeletableFrom(record_, count);
  }
  if (node->parent_) node->parent_->unlinkSubdir(node);
  linkSubdir(node);
  return true;
}

bool DNode::MoveFileA(FNode* file) {
  if (!file || file->GetDatabase() != db_) return false;
  if (cacheCount_ == 0) CacheFiles(1);
  Guard g(db_->NodeLock());
  const int oldParent = file->GetFDirID();
  if (oldParent == record_) return false;  // its name is taken here: by itself
  const bool protectedFile = file->IsNotDeletable();
  if (!db_->reparentRecord(file->GetRecordNumber(), record_)) return false;
  if (protectedFile) {
    db_->addNotDeletableFrom(oldParent, -1);
    db_->addNotDeletableFrom(record_, 1);
  }
  DNode* old = file->GetParent();
  const int at = old ? old->GetPosition(file) : -1;
  if (at >= 0) {
    old->files_.RemoveAt(at);
    // Removing an entry may leave the remembered place past the end, so it is pulled back to the
    // last entry, or to -1 if none is left.
    if (old->lastFilePos_ >= old->files_.GetSize()) old->lastFilePos_ = old->files_.GetSize() - 1;
    file->SetParent(this);
    insertCached(file, cachedPlace(file->GetName()));
  } else {
    // A handle that no directory owns stays its owner's; this directory caches one of its own.
    file->SetParent(this);
    cacheHandleFor(file->GetRecordNumber(), true);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Removing

bool DNode::RemoveFileAt(int i) {
  takePending();
  FNode* f = GetFileAt(i);
  // The record goes first: if the database refuses, the cache is unchanged. On success the handle
  // is deleted and later files move down one position.
  if (!f || !db_->removeRecord(f->GetRecordNumber())) return false;
  files_.RemoveAt(i);
  delete f;
  if (lastFilePos_ >= files_.GetSize()) lastFilePos_ = -1;
  return true;
}

bool DNode::DeleteFiles() {
  CacheFiles(1);
  takePending();
  int removed = 0;
  bool all = true;
  // Records are removed first and handles afterwards, so a refusal leaves an exact count. If the
  // third of five files is refused, removed is 2, the first two handles are deleted and three stay
  // cached.
  for (; removed < files_.GetSize(); ++removed) {
    if (!db_->removeRecord(files_.GetAt(removed)->GetRecordNumber())) {
      all = false;
      break;
    }
  }
  if (all) {
    releaseCache();
    return true;
  }
  for (int i = 0; i < removed; ++i) {
    // Index 0 each time, because every removal moves the rest down.
    delete files_.GetAt(0);
    files_.RemoveAt(0);
  }
  lastFilePos_ = -1;
  CacheFiles(0);
  return false;
}

bool DNode::RemoveNodeRecord() { return db_->removeRecord(record_); }

// Works from the bottom up: subdirectories, files, then the directory itself. False can mean that
// part of the contents is already gone. After true, the handle has deleted itself unless it is the
// root, so the caller must not use it again.
bool DNode::RemoveNode() {
  ExpandNode(1);
  if (firstSubdir_) {
    WipeNode wipe(firstSubdir_);
    if (!wipe.Run()) return false;
  }
  if (!DeleteFiles()) return false;
  // Asks the database rather than the handles, so an item that never had a handle still keeps the
  // directory from being removed.
  if (HasItems() >= 0) return false;
  if (record_ == 0) return true;  // the root stays, empty
  RemoveNodeRecord();
  // The parent's chain must let go of this handle before it is deleted, or it would keep a
  // dangling link.
  if (parent_) parent_->unlinkSubdir(this);
  delete this;
  return true;
}

}  // namespace layoutdb
