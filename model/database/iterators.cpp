/*
 * Walks a layout database by handle for deleting and wiping, and by record number or index
 * position for listing and copying. The depth-first walk is one loop in the base class; derived
 * classes act in enter() on the way down and in finish() on the way back. The breadth-first walk
 * points two reused handles at one record after another. The copy walk drives it and keeps a queue
 * of target directories parallel to the walker's queue of source directories.
 */
#include "model/database/iterators.h"

#include "model/database/database.h"

namespace layoutdb {

namespace {
using Guard = Database::NodeGuard;
constexpr std::uint16_t kSiblingVisited = 1;
constexpr std::uint16_t kSubdirsVisited = 2;
}  // namespace

IMPLEMENT_SERIAL(TrackObj, CObject, 1)

// ---------------------------------------------------------------------------------------------
// Depth-first walks

void Iterator::walk() {
  current_ = start_;
  std::uint16_t flags = 0;
  if (current_) enter(current_);
  while (current_) {
    // Siblings go first: A with sibling B and B's child C finish as C, B, A. The flags also keep
    // the loop from following a link again after finish() has deleted the handle behind it.
    if (current_->GetNextSibling() && !(flags & kSiblingVisited)) {
      stack_.emplace_back(current_, flags | kSiblingVisited);
      current_ = current_->GetNextSibling();
      flags = 0;
      enter(current_);
      continue;
    }
    if (!current_->GetFirstSubdir() || (flags & kSubdirsVisited)) {
      if (!finish(current_)) {
        stack_.clear();
        return;
      }
      if (stack_.empty()) break;
      std::tie(current_, flags) = stack_.back();
      stack_.pop_back();
      continue;
    }
    stack_.emplace_back(current_, flags | kSubdirsVisited);
    current_ = current_->GetFirstSubdir();
    flags = 0;
    enter(current_);
  }
  current_ = nullptr;
}

bool DelNode::finish(DNode* dir) {
  delete dir;
  return true;
}

bool WipeNode::Run() {
  walk();
  return !failed_;
}

void WipeNode::enter(DNode* dir) { dir->ExpandNode(1); }

bool WipeNode::finish(DNode* dir) {
  // Once something stays, nothing more is removed; what stays keeps its handles linked.
  if (failed_) return true;
  // A HasItems result of 0 or more means something is left. Parents finish after their
  // subdirectories, so one failure also keeps the directories above it.
  if (!dir->DeleteFiles() || dir->HasItems() >= 0) {
    failed_ = true;
    return true;
  }
  dir->RemoveNodeRecord();
  // The walk reads the parent's links again when it comes back to it, so the link goes before the
  // handle.
  if (DNode* parent = dir->GetParent()) parent->unlinkSubdir(dir);
  delete dir;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Breadth-first walk

bool QueueIterator::pop(int& record) {
  if (queue_.empty()) return false;
  record = queue_.front();
  queue_.pop_front();
  return true;
}

// The start directory itself is not returned, only what lies below it. Making a walker also resets
// the two database results that GetNext builds up.
BFAllIterator::BFAllIterator(DNode* start) : QueueIterator(start->GetDatabase()) {
  file_ = new FNode(db_, nullptr, -1);
  dir_ = new DNode(-1, db_, nullptr, nullptr, nullptr);
  push(start->GetRecordNumber());
  db_->SetMinTempSpace(0);
  db_->ClearMultiVolumeDrives();
}

BFAllIterator::~BFAllIterator() {
  deleteCurrent();
  delete file_;
  delete dir_;
}

void BFAllIterator::deleteCurrent() {
  if (!current_) return;
  // GetNext made the parent handle for current_ alone, and it is reached through current_, so it
  // goes first.
  delete current_->GetParent();
  delete current_;
  current_ = nullptr;
}

// The children in the order of the name-compare function. Names that compare equal stay, in
// index order: no entry is ever left off the walk.
void BFAllIterator::buildChildren(int dir) {
  children_.clear();
  std::vector<std::string>& names = childNames_;
  names.clear();
  // The index gives the children by the bytes of their names, mostly the comparison's order too:
  // then each goes at the end after one comparison. One taking of the node lock for the folder.
  Guard g(db_->NodeLock());
  for (int r : db_->childRecords(dir, 0)) {
    std::string name(db_->nameOf(r, db_->rec(r)));
    if (names.empty() || db_->compareNames(names.back(), name) <= 0) {
      names.push_back(std::move(name));
      children_.push_back(r);
      continue;
    }
    // Finds the place after the last name that is not greater, so equal names keep their order.
    // With a, c, e and a new b: mid 1 gives hi 1, mid 0 gives lo 1, and b goes in at 1 in both
    // lists.
    std::size_t lo = 0, hi = names.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (db_->compareNames(names[mid], name) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    names.insert(names.begin() + static_cast<long>(lo), std::move(name));
    children_.insert(children_.begin() + static_cast<long>(lo), r);
  }
}

int BFAllIterator::GetNext(AllNode*& out) {
  out = nullptr;
  newDirectory = 0;
  if (cursor_ >= children_.size()) {
    deleteCurrent();
    int next;
    if (!pop(next)) {
      children_.clear();
      childNames_.clear();
      cursor_ = 0;
      return 0;
    }
    currentDirectory = next;
    DNode* parent = nullptr;
    if (next != 0) {
      Guard g(db_->NodeLock());
      const std::uint8_t* r = db_->rec(next);
      parent = new DNode(r ? rec::le32(r + rec::kParent) : -1, db_, nullptr, nullptr, nullptr);
    }
    current_ = new DNode(next, db_, parent, nullptr, nullptr);
    buildChildren(next);
    cursor_ = 0;
    file_->SetParent(current_);
    dir_->SetParent(current_);
    newDirectory = 1;
    // An empty directory is still reported, so that CopyIterator takes its target off the queue in
    // step.
    if (children_.empty()) return 1;
  }
  const int r = children_[cursor_++];
  std::uint8_t type, removable, onFs;
  std::int32_t size, volume;
  {
    // The fields are copied out in this block, so this lock is released before the host is asked
    // for the volume root.
    Guard g(db_->NodeLock());
    const std::uint8_t* p = db_->rec(r);
    type = p[rec::kType];
    removable = p[rec::kRemovable];
    onFs = p[rec::kOnFileSystem];
    size = rec::be32(p + rec::kSize);
    volume = rec::le32(p + rec::kVolLabel);
  }
  if (type == rec::kDirectory) {
    push(r);
    dir_->SetRecordNumber(r);
    out = dir_;
    return 1;
  }
  file_->SetRecordNumber(r);
  out = file_;
  if (onFs != rec::kYes && removable == rec::kYes) {
    if (size > largestRemovable_) {
      largestRemovable_ = size;
      db_->SetMinTempSpace(size);
    }
    const std::int32_t sourceDir = file_->GetSourceDirID();
    auto known = driveOfSourceDir_.find(sourceDir);
    // The host is asked once per source directory, not per file.
    if (known == driveOfSourceDir_.end()) {
      std::string path;
      file_->GetSourcePath(path);
      known = driveOfSourceDir_.emplace(sourceDir, HostServices::current().volumeRoot(path)).first;
    }
    const std::string& drive = known->second;
    // The first file notes its drive's volume; a later one with another volume marks the drive,
    // which is then skipped. Volumes 1, 1, 2 on one drive mark it at the third file.
    if (!db_->IsMultiVolumeDrive(drive)) {
      auto it = driveVolumes_.find(drive);
      if (it == driveVolumes_.end())
        driveVolumes_.emplace(drive, volume);
      else if (it->second != volume)
        db_->AddMultiVolumeDrive(drive);
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Copy walk

CopyIterator::CopyIterator(AllNode* target, DNode* source)
    : QueueIterator(target->GetDatabase()), walker_(new BFAllIterator(source)), sourceDb_(source->GetDatabase()) {
  push(target->GetRecordNumber());
}

CopyIterator::~CopyIterator() { delete walker_; }

bool CopyIterator::Run() {
  Database* from = sourceDb_;
  for (;;) {
    AllNode* entry = nullptr;
    if (!walker_->GetNext(entry)) return true;
    // Both queues gain an entry for each directory copied, so the next target belongs to the
    // directory just opened: with subdirectories X and Y, X's new record comes off when the walker
    // opens X.
    if (!entry || walker_->newDirectory) {
      if (!pop(targetRecord_)) return true;
      if (!entry) continue;
    }
    FileParams p;
    p.name = entry->GetName();
    p.size = entry->GetSize();
    p.attributes = entry->GetAttributes();
    p.time = entry->GetTime();
    const bool isFile = entry->GetType() == 'F';
    if (isFile) {
      auto* f = static_cast<FNode*>(entry);
      f->GetSourcePath(p.sourcePath);
      Family* family = from == db_ ? f->GetFamily() : nullptr;
      p.familyId = family ? family->GetId() : Database::kNormalFamilyId;
      f->GetVolumeLabel(p.volumeLabel);
      p.removable = f->IsOnRemovableMedia();
      p.onFileSystem = f->IsAlreadyOnFSys();
      p.embeddedSubheaders = f->HasEmbeddedSubheaders();
      p.sourceFileSize = f->GetSourceFileSize();
      Guard g(from->NodeLock());
      p.dataMode = rec::le32(from->rec(f->GetRecordNumber()) + rec::kDataMode);
    } else {
      p.dataMode = static_cast<DNode*>(entry)->GetROFilesCount();
    }
    const int r = db_->addRecord(targetRecord_, p, isFile, true, nullptr);
    // Stops at the first failure; entries added so far are not taken back.
    if (r < 0) return false;
    if (!isFile) push(r);
  }
}

// ---------------------------------------------------------------------------------------------
// Source-volume walk

VolIDIterator::VolIDIterator(Database* db)
    : db_(db), file_(new FNode(db, nullptr, -1)), removals_(db->RemovalGeneration()) {}

VolIDIterator::~VolIDIterator() { delete file_; }

FNode* VolIDIterator::GetNext() {
  const int removals = db_->RemovalGeneration();
  // After a removal the next file has moved into the same position, so the position stays: with
  // the file at 4 removed, the old 5 is read at 4.
  if (firstCall_ || removals != removals_)
    firstCall_ = false;
  else
    ++position_;
  removals_ = removals;
  Guard g(db_->NodeLock());
  RecordManager& store = db_->Records();
  int r;
  if (position_ < 0) {
    std::uint8_t key[rec::kRecordSize] = {rec::kFile};
    r = store.FindRecord(key, 1, 0, kIndexTypeVolume);
    if (r >= 0) position_ = store.LastPosition();
  } else {
    r = store.ReadRecordAt(position_, nullptr, 0, kIndexTypeVolume);
  }
  // The walk starts at the first file of the index and ends at the first record of another type.
  if (r < 0 || db_->rec(r)[rec::kType] != rec::kFile) return nullptr;
  file_->SetRecordNumber(r);
  return file_;
}

// ---------------------------------------------------------------------------------------------
// Track cursor

FNode* TrackObj::GetNext() {
  if (!db_) return nullptr;
  const int r = db_->trackRecordAt(track_, index_);
  if (r < 0) return nullptr;
  // Moves on only after a hit, so a call past the end asks for the same place again.
  ++index_;
  return new FNode(db_, nullptr, r);
}

}  // namespace layoutdb
