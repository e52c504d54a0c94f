/*
 * Reads and writes the fields of one database record through a handle that stores the record's
 * number, not its address. A getter looks the record up under the node lock and gives a fallback
 * value when it is gone; the plain setters then do nothing. Changes that reach beyond the record,
 * such as names, sizes, tracks and families, go through the database or the Family objects.
 * Methods here call one another while holding the lock, so the same thread must be able to take it
 * again.
 */
#include "model/database/node.h"

#include <cstring>

#include "model/database/database.h"
#include "model/database/dnode.h"
#include "model/database/family.h"

namespace layoutdb {

namespace {
using Guard = Database::NodeGuard;
}  // namespace

// ---------------------------------------------------------------------------------------------
// AllNode

AllNode::~AllNode() {
  if (alive_) alive_->store(false);
}

std::shared_ptr<const std::atomic<bool>> AllNode::LifeToken() const {
  if (!alive_) alive_ = std::make_shared<std::atomic<bool>>(true);
  return alive_;
}

std::string& AllNode::GetName(std::string& out) const {
  Guard g(db_->NodeLock());
  const std::uint8_t* r = db_->rec(record_);
  out = r ? std::string(db_->nameOf(record_, r)) : std::string();
  return out;
}

std::string AllNode::GetName() const {
  std::string out;
  return GetName(out);
}

bool AllNode::SetName(const std::string& name) { return db_->renameRecord(record_, name); }

std::string& AllNode::GetCompletePathInLayout(std::string& out) const {
  Guard g(db_->NodeLock());
  out.clear();
  std::vector<std::string_view> names;
  // A chain of parents cannot be longer than the number of records, so this bound ends the walk
  // even if the links form a loop.
  int steps = db_->Records().RecordsInUse() + 1;
  for (int r = record_; r >= 0 && steps-- > 0;) {
    const std::uint8_t* p = db_->rec(r);
    if (!p) break;
    const int parent = rec::le32(p + rec::kParent);
    if (parent < 0) break;  // the root's own name is not part of a path
    names.push_back(db_->nameOf(r, p));
    r = parent;
  }
  // The names were gathered from the record upwards, so they are joined in reverse: file b in
  // directory a under the root gives {b, a} and then a\b.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '\\';
    out += *it;
  }
  return out;
}

std::uint8_t AllNode::GetTheLevel() const {
  Guard g(db_->NodeLock());
  unsigned level = 0;
  int steps = db_->Records().RecordsInUse() + 1;
  // Record 0, the root, ends the walk: a file in a directory directly under the root takes two
  // steps and has level 2.
  for (int r = record_; r > 0 && steps-- > 0; ++level) {
    const std::uint8_t* p = db_->rec(r);
    if (!p) break;
    r = rec::le32(p + rec::kParent);
  }
  return static_cast<std::uint8_t>(level);
}

int AllNode::GetFDirID() const {
  Guard g(db_->NodeLock());
  const std::uint8_t* r = db_->rec(record_);
  return r ? rec::le32(r + rec::kParent) : -1;
}

// Whole body of a getter: expr may use r and is evaluated before g releases the lock.
#define DF_FIELD_GET(Type, expr, fallback)   \
  Guard g(db_->NodeLock());                  \
  const std::uint8_t* r = db_->rec(record_); \
  return r ? static_cast<Type>(expr) : (fallback)

// The size is kept big-endian, unlike the little-endian fields around it.
std::int32_t AllNode::GetSize() const { DF_FIELD_GET(std::int32_t, rec::be32(r + rec::kSize), 0); }
void AllNode::SetSize(std::int32_t size) { db_->setRecordSize(record_, size); }
std::int32_t AllNode::GetTime() const { DF_FIELD_GET(std::int32_t, rec::le32(r + rec::kTime), 0); }
std::int32_t AllNode::GetLBN() const { DF_FIELD_GET(std::int32_t, rec::le32(r + rec::kLbn), 0); }
std::uint8_t AllNode::GetAttributes() const { DF_FIELD_GET(std::uint8_t, r[rec::kAttributes], 0); }
int AllNode::IsCDPlus() const { DF_FIELD_GET(int, rec::le32(r + rec::kFlags) & 1, 0); }

// Whole body of a setter. The argument may hold several statements, but a comma outside
// parentheses would split it into two macro arguments.
#define DF_FIELD_SET(stmt)             \
  Guard g(db_->NodeLock());            \
  std::uint8_t* r = db_->rec(record_); \
  if (r) {                             \
    stmt;                              \
  }

void AllNode::SetTime(std::int32_t time) { DF_FIELD_SET(rec::putLe32(r + rec::kTime, time)); }
void AllNode::SetLBN(std::int32_t lbn) { DF_FIELD_SET(rec::putLe32(r + rec::kLbn, lbn)); }
void AllNode::SetAttributes(std::uint8_t attributes) { DF_FIELD_SET(r[rec::kAttributes] = attributes); }
void AllNode::SetCDPlus(int flag) {
  DF_FIELD_SET(rec::putLe32(r + rec::kFlags, (rec::le32(r + rec::kFlags) & ~1) | (flag ? 1 : 0)));
}

int AllNode::HasRO() { return 0; }

// A directory keeps this count in the field where a file keeps its data mode. The count is stored
// here and then passed on starting at the parent, so this record does not get n twice.
void AllNode::SetNotDeletableCount(std::int32_t n) {
  Guard g(db_->NodeLock());
  std::uint8_t* r = db_->rec(record_);
  if (!r) return;
  rec::putLe32(r + rec::kDataMode, n);
  if (n) db_->addNotDeletableFrom(rec::le32(r + rec::kParent), n);
}

void AllNode::AddNotDeletableCount(std::int32_t n) { db_->addNotDeletableFrom(record_, n); }
void AllNode::DecNotDeletableCount() { db_->addNotDeletableFrom(record_, -1); }

// ---------------------------------------------------------------------------------------------
// FNode

bool FNode::SetName(const std::string& name) {
  // Held over the rename and the reordering, so that no other thread taking the lock finds the
  // cache sorted by the old name.
  Guard g(db_->NodeLock());
  if (GetName() == name) return true;
  if (!AllNode::SetName(name)) return false;
  // Keep the directory's cache in name order.
  if (parent_) {
    const int at = parent_->GetPosition(this);
    if (at >= 0) parent_->resortFile(at);
  }
  return true;
}

void FNode::SetSize(std::int32_t size) { db_->setRecordSize(record_, size); }

bool FNode::GetFacts(FileFacts& out) const {
  Guard g(db_->NodeLock());
  return db_->fileFactsHeld(record_, out);
}

int FNode::GetRealTimeFlag() const { DF_FIELD_GET(int, rec::le32(r + rec::kFlags) & 2, 0); }
void FNode::SetRealTimeFlag(int flag) {
  DF_FIELD_SET(rec::putLe32(r + rec::kFlags, (rec::le32(r + rec::kFlags) & ~2) | (flag ? 2 : 0)));
}
// Bits 8 and up of the flags word: 0x0503 gives file number 5, with the real-time and CD Plus bits
// both set.
short FNode::GetFileNumber() const { DF_FIELD_GET(short, rec::le32(r + rec::kFlags) >> 8, 0); }
void FNode::SetFileNumber(short number) {
  // The low eight bits are kept. The number is shifted as unsigned because older C++ standards
  // leave the left shift of a negative value undefined.
  DF_FIELD_SET(rec::putLe32(r + rec::kFlags,
                            static_cast<std::int32_t>((rec::le32(r + rec::kFlags) & 0xFF) |
                                                      (static_cast<std::uint32_t>(std::int32_t(number)) << 8))));
}
// The packet number fills the whole flags word, which the CD Plus bit, the real-time bit and the
// file number also use, so a record carries either the one or the others.
unsigned long FNode::GetPacketNumber() const {
  DF_FIELD_GET(unsigned long, static_cast<std::uint32_t>(rec::le32(r + rec::kFlags)), 0);
}
void FNode::SetPacketNumber(unsigned long number) {
  DF_FIELD_SET(rec::putLe32(r + rec::kFlags, static_cast<std::int32_t>(static_cast<std::uint32_t>(number))));
}
std::int32_t FNode::GetPadding() const { DF_FIELD_GET(std::int32_t, rec::le32(r + rec::kPadding), 0); }
void FNode::SetPadding(std::int32_t padding) { DF_FIELD_SET(rec::putLe32(r + rec::kPadding, padding)); }
int FNode::HasEmbeddedSubheaders() const { DF_FIELD_GET(int, rec::le32(r + rec::kEmbedded), 0); }
void FNode::SetEmbeddedSubheadersFlag(int flag, std::int32_t size) {
  DF_FIELD_SET(rec::putLe32(r + rec::kEmbedded, flag);
               rec::putLe32(r + rec::kSourceSize, flag ? size : rec::be32(r + rec::kSize)));
}
std::int32_t FNode::GetSourceFileSize() const { DF_FIELD_GET(std::int32_t, rec::le32(r + rec::kSourceSize), 0); }

DataMode FNode::GetDataMode() const {
  Guard g(db_->NodeLock());
  const std::uint8_t* r = db_->rec(record_);
  if (!r) return Database::GetGlobalDataMode();
  const std::int32_t mode = rec::le32(r + rec::kDataMode);
  return mode == kUseGlobalMode ? Database::GetGlobalDataMode() : static_cast<DataMode>(mode);
}
void FNode::SetDataMode(DataMode mode) { DF_FIELD_SET(rec::putLe32(r + rec::kDataMode, mode)); }
int FNode::IsOnRemovableMedia() const { DF_FIELD_GET(int, r[rec::kRemovable] == rec::kYes, 0); }
int FNode::IsAlreadyOnFSys() const { DF_FIELD_GET(int, r[rec::kOnFileSystem] == rec::kYes, 0); }
void FNode::IsAlreadyOnFSys(int flag) { DF_FIELD_SET(r[rec::kOnFileSystem] = flag ? rec::kYes : rec::kNo); }
std::uint8_t FNode::GetTrackNumber() const { DF_FIELD_GET(std::uint8_t, r[rec::kTrack], 0); }

void FNode::SetTrackNumber(std::uint8_t track) {
  Guard g(db_->NodeLock());
  std::uint8_t* r = db_->rec(record_);
  if (!r || track > Database::kTrackCount) return;
  r[rec::kTrack] = track;
  if (track) db_->assignTrack(record_, track, rec::be32(r + rec::kSize));
}

void FNode::SetFixedTrackNumber(std::uint8_t track) {
  // Checked before addFixedTrack, so that a refused number does not leave the file registered as
  // fixed. Unlike in SetTrackNumber, 0 is refused too.
  if (track < 1 || track > Database::kTrackCount) return;
  db_->addFixedTrack(record_);
  SetTrackNumber(track);
}

int FNode::IsFixedTrackNumber() const { return db_->isFixedTrack(record_); }

std::string& FNode::GetSourcePath(std::string& out) const {
  Guard g(db_->NodeLock());
  // GetPath appends to its argument, so the caller's old text has to go first.
  out.clear();
  const std::uint8_t* r = db_->rec(record_);
  if (r) db_->SourcePaths().GetPath(rec::le32(r + rec::kSourceDir), out);
  return out;
}

std::int32_t FNode::GetSourceDirID() const { DF_FIELD_GET(std::int32_t, rec::le32(r + rec::kSourceDir), 0); }

void FNode::SetSourcePath(const std::string& path) {
  Guard g(db_->NodeLock());
  std::uint8_t* r = db_->rec(record_);
  // AddPath gives a path already in the tree its existing element number. The tree takes no lock
  // itself, so the node lock keeps two threads from growing it at once.
  if (r) rec::putLe32(r + rec::kSourceDir, db_->SourcePaths().AddPath(path));
}

std::string& FNode::GetVolumeLabel(std::string& out) const {
  out = db_->VolumeLabels().GetAt(GetVolumeIndex());
  return out;
}

std::int32_t FNode::GetVolumeIndex() const { DF_FIELD_GET(std::int32_t, rec::le32(r + rec::kVolLabel), -1); }

eCopyType FNode::GetCopyStatus() const { return db_->copyStatus(record_); }
void FNode::SetCopyStatus(eCopyType status) { db_->setCopyStatus(record_, status); }
int FNode::IsNotDeletable() const { return db_->isNotDeletable(record_); }
void FNode::SetNotDeletable(int flag) { db_->setNotDeletable(record_, flag != 0); }

Family* FNode::GetFamily() const {
  std::int32_t id;
  {
    Guard g(db_->NodeLock());
    const std::uint8_t* r = db_->rec(record_);
    if (!r) return nullptr;
    id = rec::le32(r + rec::kFamilyId);
  }
  return db_->FamilyById(id);
}

bool FNode::SetFamily(Family* family) {
  if (!family || family->GetDatabasePtr() != db_) return false;
  Guard g(db_->NodeLock());
  std::uint8_t* r = db_->rec(record_);
  if (!r || !db_->isLive(record_)) return false;
  Family* old = GetFamily();
  if (old == family) return false;
  // When this handle is the old family's own, it moves with the file; another handle of the
  // old family for this record is dropped.
  bool adopt = false;
  if (old) {
    FNode* cached = old->FindCachedHandle(this);
    old->RemoveFile(this, cached != nullptr, cached == this);
    adopt = cached == this;
  }
  // Written between removal and insertion: GetFamily above had to find the old family by the
  // former id.
  rec::putLe32(r + rec::kFamilyId, family->GetId());
  db_->noteLayoutEdit();
  // InsertHandle hands over this very object, InsertFile just the record number and its facts.
  // Position -1 names no particular place.
  if (adopt)
    family->InsertHandle(this, -1, true);
  else
    family->InsertFile(record_, rec::be32(r + rec::kSize), -1, r[rec::kOnFileSystem] == rec::kYes);
  return true;
}

int FNode::SetPositionInFamily(int position) { return db_->SetFilePositionInFamily(this, position, nullptr); }

int FNode::IsFixed() const {
  Guard g(db_->NodeLock());
  const std::uint8_t* r = db_->rec(record_);
  if (!r || r[rec::kOnFileSystem] == rec::kYes) return 0;
  return rec::le32(r + rec::kFamilyId) == Database::kFixedFamilyId;
}

// Moves the file into the fixed-location family unless its blocks collide with a member's. A
// removed record and a file already in that family also give 0, and neither is changed.
std::int32_t FNode::SetFixedLBN(std::int32_t lbn) {
  Guard g(db_->NodeLock());
  std::uint8_t* r = db_->rec(record_);
  if (!r || !db_->isLive(record_)) return 0;
  Family* fixed = db_->GetFixedFamilyPtr();
  if (rec::le32(r + rec::kFamilyId) == fixed->GetId()) return 0;
  const std::int64_t bs = db_->GetCrtBlockSize();
  // Rounds up to whole blocks: with 2048-byte blocks, 5000 bytes take (5000 + 2047) / 2048 = 3.
  // The 64-bit arithmetic keeps large sizes and end positions from overflowing.
  auto blocks = [bs](std::int32_t size) { return (std::int64_t(std::max(size, 0)) + bs - 1) / bs; };
  const std::int64_t start = lbn, end = start + blocks(rec::be32(r + rec::kSize));
  const std::vector<std::int32_t> members = fixed->Records();
  int insertAt = -1;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::uint8_t* o = db_->rec(members[i]);
    if (!o) continue;
    const std::int64_t oStart = rec::le32(o + rec::kLbn), oEnd = oStart + blocks(rec::be32(o + rec::kSize));
    // A new 3-block file at 100 covers 100 to 102, so a member at 102 is returned as a conflict
    // and one at 103 is not. The separate test for equal starts also catches empty files, whose
    // extent has no blocks.
    if (oStart == start || (start > oStart && start < oEnd) || (oStart > start && oStart < end))
      return static_cast<std::int32_t>(oStart);
    // Inserting before the first member at or beyond the new start keeps ascending members
    // ascending. With no such member, -1 stays.
    if (insertAt < 0 && oStart >= start) insertAt = static_cast<int>(i);
  }
  Family* old = GetFamily();
  // Reached only when nothing collided, so a refused call leaves the record unchanged. The old
  // family is not the fixed one, so removing the file from it does not shift insertAt.
  rec::putLe32(r + rec::kLbn, lbn);
  bool adopt = false;
  if (old) {
    FNode* cached = old->FindCachedHandle(this);
    old->RemoveFile(this, cached != nullptr, cached == this);
    adopt = cached == this;
  }
  rec::putLe32(r + rec::kFamilyId, fixed->GetId());
  db_->noteLayoutEdit();
  if (adopt)
    fixed->InsertHandle(this, insertAt, true);
  else
    fixed->InsertFile(record_, rec::be32(r + rec::kSize), insertAt, r[rec::kOnFileSystem] == rec::kYes);
  return 0;
}

bool FNode::RemoveFile() {
  db_->noteRemoval();
  return db_->removeRecord(record_);
}

}  // namespace layoutdb
