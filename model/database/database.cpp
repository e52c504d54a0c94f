/*
 * Keeps a disc layout as fixed-size records in one store, together with what is derived from them:
 * the folded-name table, long names, family lists, running totals and track lists. The record
 * methods (addRecord, removeRecord, renameRecord, reparentRecord, setRecordSize) change a record
 * and bring the derived state along under nodeLock_, so a new kind of change must do both.
 * Families are kept in lists under familyListLock_; where a method here holds both locks,
 * nodeLock_ is taken first. Lookups by path walk the nodes below root_, expanding them on the way,
 * while lookups by record number go straight to the store.
 */
#include "model/database/database.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>

#include "model/database/iterators.h"

namespace layoutdb {

using platform::Lock;

IMPLEMENT_SERIAL(Database, CObject, 1)

namespace {

// One mode for the whole process: every Database shares it, and the static getter and setter below
// reach it without a lock.
std::atomic<std::int32_t> g_dataMode{kMode2Form1};

// The database the calling thread generates from (Database::GenerationScope).
thread_local const Database* t_generationDatabase = nullptr;

bool onFileSystem(const std::uint8_t* r) { return r[rec::kOnFileSystem] == rec::kYes; }
bool removable(const std::uint8_t* r) { return r[rec::kRemovable] == rec::kYes; }
using rec::isFileRecord;
using rec::kLayoutSeparator;
using rec::parentOf;

}  // namespace

// Scopes nest: the database that was current on this thread is kept in outer_ and put back by the
// destructor, so a scope must end on the thread that opened it, inner ones first.
Database::GenerationScope::GenerationScope(const Database& db) : outer_(t_generationDatabase) {
  t_generationDatabase = &db;
}

Database::GenerationScope::~GenerationScope() { t_generationDatabase = outer_; }

// Counts a change to the layout unless the calling thread is generating from this very database.
// Changes made by another thread, or by a thread generating from a different database, still
// count.
void Database::noteLayoutEdit() {
  if (t_generationDatabase != this) layoutEdits_.fetch_add(1, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------------------------
// Construction

Database::Database() : records_(0) { construct(); }

// Without `create` the result is 1 at once, with no store initialised and no root made here. With
// it, 0 means that the store could not be initialised or that the root could not be added.
Database::Database(const std::string& name, int& result, int create, std::size_t storeSize) : records_(0, storeSize) {
  construct();
  name_ = name;
  const std::size_t dot = name_.rfind('.');
  // A dot with at most three characters behind it is taken for an extension; the length compared
  // includes the dot. "disc.dat" gives 4 and becomes "disc", "disc.data" gives 5 and stays, and
  // "v1.2" becomes "v1".
  if (dot != std::string::npos && name_.size() - dot <= 4) name_.resize(dot);
  result = 1;
  if (create) {
    if (!records_.Initialize(kLayoutKeyEntries, kLayoutKeyTable)) {
      result = 0;
      return;
    }
    // namesInStep_ is the store's write count at which the name table last matched it. rewrite and
    // addRecord move it on only when the two agreed beforehand, so a write made behind their back
    // leaves it lagging, and childRecords then searches the index instead.
    namesInStep_ = records_.Writes();  // both empty
    makeRoot();
    if (!root_) result = 0;
  }
}

void Database::construct() {
  records_.SetRecordSize(rec::kRecordSize);
  records_.SetExpectedKeyTable(kLayoutKeyTable, kLayoutKeyEntries);
  labels_ = std::make_unique<VolLabelArray>();
  pathTree_ = std::make_unique<PathTree>();
  HostServices& host = HostServices::current();
  std::string temp;
  if (host.profileInt("Settings", "bUseWindowsTempDir", 0))
    GetTempDirectory(temp);
  else
    temp = host.profileString("Settings", "TempDir", "");
  // The limit below which a file counts as small starts as the cluster size of the temporary
  // directory's volume. With no directory, no answer from the host or a cluster size of zero it is
  // 16384.
  const auto space = temp.empty() ? std::nullopt : host.volumeSpace(temp);
  sizeLimit_ = space && space->clusterBytes
                   ? static_cast<std::int32_t>(std::min<std::uint32_t>(space->clusterBytes, INT_MAX))
                   : 16384;
  // The two built-in families live outside the positive and negative lists and have fixed ids.
  // addRecord relies on normal_ being there, since it takes files whose family id is unknown.
  normal_ = std::make_unique<Family>(this, host.text(kTextNormalPriority), kNormalFamilyId);
  normal_->SetColor(0xFFFFFF);
  fixed_ = std::make_unique<Family>(this, host.text(kTextFixedLocation), kFixedFamilyId);
  fixed_->SetColor(0);
  copyStatus_.assign(100, 0);
}

void Database::makeRoot() {
  // Cleared before the root goes in: addRecord counts the root as a directory, so a new database
  // ends up with a directory count of 1.
  fileCount_ = dirCount_ = 0;
  clearTotals();
  FileParams root;
  root.name.assign(1, '\\');  // GCC 12 at -O2 takes assigning the literal for an overlapping copy
  root.time = static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::current().now().time_since_epoch()).count());
  // In a directory's record this field counts the protected files below it (see
  // addNotDeletableFrom), so the root has to start from 0.
  root.dataMode = 0;
  // The root has to be record 0, where GetMaxLevel and the root node look for it. If the store
  // refuses it or gives another number, no node is made, which the constructor reports as result
  // 0.
  if (addRecord(-1, root, false, false, nullptr) != 0) return;
  root_ = new DNode(0, this, nullptr, nullptr, nullptr);
  // addRecord has just marked the database as changed; one holding nothing but its root counts as
  // unchanged.
  dirty_ = 0;
}

Database::~Database() {
  {
    // Taken down by hand and in this order, families, track cursor, then nodes, with the node lock
    // held. Left to the members' own destructors, the order would follow their declaration and no
    // lock would be held.
    NodeGuard guard(nodeLock_);
    {
      Lock list(familyListLock_);
      positive_.clear();
      negative_.clear();
    }
    normal_.reset();
    fixed_.reset();
    trackCursor_.reset();
    // There is no tree to walk when the root was never made.
    if (root_) {
      DelNode walk(root_);
      walk.Run();
      root_ = nullptr;
    }
  }
  pathTree_.reset();
}

std::string& Database::GetDBName(std::string& out) const {
  out = name_;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Records

namespace {
bool plainAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<std::uint8_t>(c) >= 0x80) return false;
  return true;
}
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Multiplying a byte value by kEachByte puts it into all eight bytes of a word: 0x3F becomes
// 0x3F3F3F3F3F3F3F3F.
constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// Up to eight bytes of a name as one little-endian word, zeros after the end.
std::uint64_t wordAt(const char* p, std::size_t n) {
  std::uint64_t w = 0;
  if (n == 8) {
    std::memcpy(&w, p, 8);
    // The swap makes the word equal to what the loop below builds byte by byte, so a name hashes
    // alike on either byte order.
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  }
  // Runs from the last byte to the first so that p[0] ends up lowest: "abc" gives 0x636261.
  for (std::size_t i = n; i-- > 0;) w = (w << 8) | static_cast<std::uint8_t>(p[i]);
  return w;
}
// The capitals of eight plain ASCII bytes made small: a byte's high bit says whether it is at
// least 'A', and whether it is above 'Z' (no byte carries into the next: all are below 0x80).
std::uint64_t lowerWord(std::uint64_t w) {
  // Adds 0x3F to each byte: 'A' (0x41) reaches 0x80 and sets the high bit, while '@' (0x40) stops
  // at 0x7F. The line below adds 0x25, where 'Z' (0x5A) gives 0x7F and '[' (0x5B) gives 0x80.
  const std::uint64_t atLeastA = w + (0x80 - 'A') * kEachByte;
  const std::uint64_t aboveZ = w + (0x80 - 'Z' - 1) * kEachByte;
  // For a capital the surviving high bit, 0x80, moved down by two is 0x20, the distance to its
  // small letter: 0x41 becomes 0x61. The other bytes, padding zeros included, get nothing added.
  return w | ((atLeastA & ~aboveZ & kHighBits) >> 2);
}
std::uint64_t mixWord(std::uint64_t h, std::uint64_t w) {
  // A product carries low bits upwards only, so the shift afterwards brings the high half back
  // down, where the next word and the next product can mix it again.
  h = (h ^ w) * kGolden;
  return h ^ (h >> 32);
}
std::uint32_t finish(std::uint64_t h) { return static_cast<std::uint32_t>((h * kGolden) >> 32); }

// The hash of a folded name's bytes as they are.
std::uint32_t foldedHash(std::string_view folded) {
  // The length goes in first, since the last word is filled up with zeros and would not show where
  // the name ended. Seed and steps must stay the same as in nameHash, or a name hashed by one
  // would not be found by the other.
  std::uint64_t h = folded.size() * kGolden;
  for (std::size_t at = 0; at < folded.size(); at += 8)
    h = mixWord(h, wordAt(folded.data() + at, std::min<std::size_t>(8, folded.size() - at)));
  return finish(h);
}
}  // namespace

// A hash of the folded name, eight bytes at a time. Plain ASCII names are folded in place, to
// the bytes foldName gives them.
std::uint32_t Database::nameHash(std::string_view name) {
  std::uint64_t h = name.size() * kGolden;
  for (std::size_t at = 0; at < name.size(); at += 8) {
    const std::uint64_t w = wordAt(name.data() + at, std::min<std::size_t>(8, name.size() - at));
    // One byte of 0x80 or more throws away what was mixed so far and starts over on the folded
    // name: folding may change the length and so move bytes from one word to another. Names that
    // fold alike must hash alike, or nameTakenLocked would miss a clash.
    if (w & kHighBits) return foldedHash(foldName(name));
    h = mixWord(h, lowerWord(w));
  }
  return finish(h);
}

bool Database::sameFolded(std::string_view a, std::string_view b) {
  // Both must be plain ASCII for the quick way: a name with other characters might still fold to
  // the same bytes as a plain one, so a mixed pair goes through foldName.
  if (plainAscii(a) && plainAscii(b)) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
  }
  return foldName(a) == foldName(b);
}

bool Database::nameFits(std::string_view name) {
  // A zero byte is refused whatever the length.
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.size() <= static_cast<std::size_t>(rec::kMaxName)) return true;
  std::size_t chars = 0;
  // Counts characters, not bytes, by passing over UTF-8 continuation bytes (10xxxxxx): "é" is C3
  // A9 and counts once. A name longer than kMaxName bytes still fits while it has no more than
  // kMaxNameChars characters.
  for (char c : name) chars += (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  return chars <= static_cast<std::size_t>(rec::kMaxNameChars);
}

// The full name of a record: from longNames_ when the record's own field may hold a cut one, else
// from the record. The result is a view and not a copy, so use it before the record or its long
// name changes.
std::string_view Database::nameOf(int record, const std::uint8_t* r) {
  if (rec::mayBeCut(r) && !longNames_.empty()) {
    auto it = longNames_.find(record);
    if (it != longNames_.end()) return it->second;
  }
  return rec::name(r);
}

// Keeps the whole name beside the record when it is too long for the field. A name that fits
// removes an entry left at this number by a longer one.
void Database::setLongName(int record, std::string_view name) {
  if (name.size() > static_cast<std::size_t>(rec::kMaxName))
    longNames_[record] = std::string(name);
  else if (!longNames_.empty())
    longNames_.erase(record);
}

// Builds the table key from the record as it stands, long name included, so both must be in place
// before the call.
void Database::registerName(int record) {
  const std::uint8_t* r = rec(record);
  names_.insert(parentOf(r), nameHash(nameOf(record, r)), record);
}

// Must run while the record still has its old parent and name: the key to erase is worked out from
// them, and after a change it would point to an entry that is not there.
void Database::unregisterName(int record) {
  const std::uint8_t* r = rec(record);
  names_.erase(parentOf(r), nameHash(nameOf(record, r)), record);
}

int Database::nameTaken(int parent, std::string_view name, int except) {
  return nameTaken(parent, name, nameHash(name), except);
}

int Database::nameTaken(int parent, std::string_view name, std::uint32_t hash, int except) {
  NodeGuard guard(nodeLock_);
  return nameTakenLocked(parent, name, hash, except);
}

// Returns the record in `parent` whose name equals `name` apart from case, or -1. The caller holds
// the node lock. `except` lets a record keep or respell its own name; -1 excepts none.
int Database::nameTakenLocked(int parent, std::string_view name, std::uint32_t hash, int except) {
  int found = -1;
  names_.find(parent, hash, [&](std::int32_t n) {
    if (n == except) return false;
    const std::uint8_t* r = records_.LiveRecordUnlocked(n);
    // The table goes by hash, so a candidate may be a different name with the same hash. Its
    // record must be live, and both the parent and the folded name are compared again.
    if (r && parentOf(r) == parent && sameFolded(nameOf(n, r), name)) found = n;
    return found >= 0;
  });
  return found;
}

// Unlike nameTaken, matches the type and the exact spelling: "Setup.exe" does not find
// "setup.exe", though both share a hash. All candidates are looked at, since the lowest record
// number wins whatever order the table offers them in.
int Database::findExact(int parent, std::uint8_t type, std::string_view name) {
  NodeGuard guard(nodeLock_);
  int found = -1;
  names_.find(parent, nameHash(name), [&](std::int32_t n) {
    const std::uint8_t* r = liveRec(n);
    if (r && r[rec::kType] == type && parentOf(r) == parent && nameOf(n, r) == name && (found < 0 || n < found))
      found = n;
    return false;
  });
  return found;
}

bool Database::inSubtree(int record, int top) {
  NodeGuard guard(nodeLock_);
  // A chain of parents cannot be longer than the number of records in use, so this bound ends the
  // walk, with false, even if damaged parents form a ring. A record counts as lying in its own
  // subtree.
  int steps = records_.RecordsInUse() + 1;
  for (int r = record; r >= 0 && steps-- > 0;) {
    if (r == top) return true;
    const std::uint8_t* p = rec(r);
    if (!p) return false;
    r = parentOf(p);
  }
  return false;
}

void Database::adjust(std::int32_t& total, std::int64_t delta) {
  // Summed in 64 bits so that it cannot overflow, then held between 0 and INT32_MAX: 5 with a
  // delta of -8 gives 0.
  const std::int64_t v = std::int64_t(total) + delta;
  total = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

void Database::adjust(Total& total, std::int64_t delta) {
  // A separate load and store, not one atomic step: writers must be serialised by the node lock,
  // or one delta could be lost. The atomic is for readers that take no lock, such as GetTotalSize.
  std::int32_t v = total.load(std::memory_order_relaxed);
  adjust(v, delta);
  total.store(v, std::memory_order_relaxed);
}

// Adds a file to the totals (sign +1) or takes it out (-1). A changed file is taken out by its old
// image and put in by its new one, with countRecord false so that the number of files stays put.
void Database::countFile(const std::uint8_t* r, int sign, bool countRecord) {
  if (countRecord) adjust(fileCount_, sign);
  // A file marked as on the file system counts as a file but adds nothing to sizes or blocks.
  if (onFileSystem(r)) return;
  const std::int32_t size = rec::be32(r + rec::kSize);
  const std::int32_t blocks = roundToBlocks(size);
  adjust(totalSize_, std::int64_t(sign) * size);
  adjust(totalBlocks_, std::int64_t(sign) * blocks);
  // A removable file is not counted as small as well, however short it is. Otherwise the limit
  // itself is excluded: with 16384, a file of 16383 bytes is small and one of 16384 is not.
  // SetFileSizeLimit must sort files by the same rule.
  if (removable(r)) {
    adjust(removableFiles_, sign);
    adjust(removableBlocks_, std::int64_t(sign) * blocks);
  } else if (size < sizeLimit_.load()) {
    adjust(smallFiles_, sign);
    adjust(smallBlocks_, std::int64_t(sign) * blocks);
    adjust(smallBytes_, std::int64_t(sign) * size);
  }
}

void Database::rewrite(int record, const rec::Image& image) {
  // Asked before the update, which changes the store's write count. Callers that change a name or
  // parent see to the name table themselves.
  const bool inStep = namesInStep_ == records_.Writes();
  records_.UpdateRecord(record, image.data());
  if (inStep) namesInStep_ = records_.Writes();
}

// Spares the family list lock for files of the normal family. Null means that no family has the
// id; addRecord then uses the normal one.
Family* Database::familyForAdd(std::int32_t id) {
  // The built-in families are replaced only under the node lock as well.
  if (id == kNormalFamilyId && normal_) return normal_.get();
  return FamilyById(id);
}

int Database::labelIndex(const std::string& label, bool isFile) {
  // Labels are only ever added at the end: the index of one spelt the same stays the first equal.
  LabelSeen& seen = lastLabels_[isFile];
  // Files and directories each remember their last label, so a run of additions with one label
  // costs a string comparison apiece instead of a search through the labels.
  if (seen.index >= 0 && label == seen.label) return seen.index;
  int index = labels_->Find(label);
  if (index < 0) index = labels_->Add(label);
  seen.label = label;
  seen.index = index;
  return index;
}

// Adds a record, or with `update` overwrites the one of the same parent, type and exact name.
// Returns the record number, or -1 when refused; `inserted` tells a new record from an updated
// one. `fresh`, when given, supplies the family and replaces the data mode, subheader flag and
// file system flag of `p` with plain values.
int Database::addRecord(int parent, const FileParams& p, bool isFile, bool update, bool* inserted,
                        const FreshFile* fresh) {
  NodeGuard guard(nodeLock_);
  if (inserted) *inserted = false;
  if (!nameFits(p.name)) return -1;
  // A parent of -1 is for the root alone; any other parent must be a live directory.
  if (parent != -1) {
    const std::uint8_t* dir = records_.LiveRecordUnlocked(parent);
    if (!dir || dir[rec::kType] != rec::kDirectory) return -1;
  }
  const std::uint8_t type = isFile ? rec::kFile : rec::kDirectory;
  const std::int32_t familyId = fresh ? fresh->familyId : p.familyId;
  const std::int32_t dataMode = fresh ? std::int32_t{kUseGlobalMode} : p.dataMode;
  const std::int32_t embedded = fresh ? 0 : p.embeddedSubheaders;
  // A file with embedded subheaders keeps the source size it came with, unless that is negative;
  // otherwise the source size is the size. Size 1000 and source size 1200 give 1200 with the flag
  // set and 1000 without it.
  const std::int32_t sourceSize = isFile && embedded && p.sourceFileSize >= 0 ? p.sourceFileSize : p.size;
  const bool onFs = fresh ? false : p.onFileSystem != 0;

  if (update) {
    // An entry that differs in case or type is not found here. It falls through to the clash check
    // below, which refuses the call: updating "SETUP.EXE" does not overwrite "setup.exe".
    const int r = findExact(parent, type, p.name);
    if (r >= 0) {
      // The old image is copied out because the families and totals are corrected by the old
      // values further down.
      const rec::Image old = [&] {
        rec::Image o;
        std::memcpy(o.data(), rec(r), o.size());
        return o;
      }();
      const int label = labelIndex(p.volumeLabel, isFile);
      // Starting from the old image keeps the fields not set below, among them parent, type, name
      // and track.
      rec::Image img = old;
      std::uint8_t* w = img.data();
      rec::putLe32(w + rec::kFamilyId, familyId);
      rec::putLe32(w + rec::kVolLabel, label);
      rec::putBe32(w + rec::kSize, p.size);
      rec::putLe32(w + rec::kTime, p.time);
      rec::putLe32(w + rec::kLbn, p.lbn);
      rec::putLe32(w + rec::kPadding, 0);
      w[rec::kAttributes] = p.attributes;
      w[rec::kRemovable] = p.removable ? rec::kYes : rec::kNo;
      w[rec::kOnFileSystem] = onFs ? rec::kYes : rec::kNo;
      if (isFile) rec::putLe32(w + rec::kSourceDir, pathTree_->AddPath(p.sourcePath));
      rec::putLe32(w + rec::kFlags, 0);
      rec::putLe32(w + rec::kEmbedded, embedded);
      rec::putLe32(w + rec::kDataMode, dataMode);
      rec::putLe32(w + rec::kSourceSize, sourceSize);
      if (isFile) {
        Family* oldFamily = FamilyById(rec::le32(old.data() + rec::kFamilyId));
        Family* newFamily = FamilyById(familyId);
        if (!newFamily) {
          newFamily = normal_.get();
          // The record is changed too, so that the family it names is the one that lists it.
          rec::putLe32(w + rec::kFamilyId, kNormalFamilyId);
        }
        const bool oldFs = onFileSystem(old.data()), newFs = onFileSystem(w);
        const std::int32_t oldSize = rec::be32(old.data() + rec::kSize);
        // A change of family moves the file from one list to the other. Within one family only the
        // size is corrected, so the file keeps its place there.
        if (oldFamily != newFamily) {
          if (oldFamily) oldFamily->RemoveRecordNumber(r, oldSize, true, false, oldFs);
          newFamily->InsertFile(r, p.size, -1, newFs);
        } else {
          if (!oldFs) newFamily->AddSize(oldSize, -1);
          if (!newFs) newFamily->AddSize(p.size, +1);
        }
        countFile(old.data(), -1, false);
        countFile(w, +1, false);
      }
      rewrite(r, img);
      dirty_ = 1;
      noteLayoutEdit();
      return r;
    }
  }

  // Two entries of one directory whose names differ only in case would leave one of them off the
  // disc: refused.
  const std::uint32_t hash = nameHash(p.name);
  // Compared without regard to case, and against files and directories alike: a folder "Data"
  // stops a file "DATA" in the same parent. The hash is worked out once, for this check and for
  // the table entry.
  if (nameTakenLocked(parent, p.name, hash, -1) >= 0) return -1;
  const int label = labelIndex(p.volumeLabel, isFile);
  // Every field is written, the zeros too: clearing the image first cost a string instruction,
  // slow to start, for each record added.
  static_assert(rec::kPadding + 8 == rec::kType && rec::kOnFileSystem + 1 == rec::kName &&
                rec::kName + rec::kNameField == rec::kSourceDir && rec::kSourceSize + 4 == rec::kRecordSize);
  rec::Image img;
  std::uint8_t* w = img.data();
  rec::putLe32(w + rec::kParent, parent);
  rec::putLe32(w + rec::kFamilyId, familyId);
  rec::putLe32(w + rec::kVolLabel, label);
  rec::putBe32(w + rec::kSize, p.size);
  rec::putLe32(w + rec::kTime, p.time);
  rec::putLe32(w + rec::kLbn, p.lbn);
  rec::putLe32(w + rec::kPadding, 0);
  rec::putLe32(w + rec::kReserved, 0);
  w[rec::kType] = type;
  w[rec::kRemovable] = p.removable ? rec::kYes : rec::kNo;
  w[rec::kAttributes] = p.attributes;
  w[rec::kTrack] = 0;
  w[rec::kOnFileSystem] = onFs ? rec::kYes : rec::kNo;
  rec::putName(w, p.name);
  rec::putLe32(w + rec::kSourceDir, 0);
  rec::putLe32(w + rec::kFlags, 0);
  Family* family = nullptr;
  if (isFile) {
    rec::putLe32(w + rec::kSourceDir, pathTree_->AddPath(p.sourcePath));
    family = familyForAdd(familyId);
    if (!family) {
      family = normal_.get();
      rec::putLe32(w + rec::kFamilyId, kNormalFamilyId);
    }
  }
  rec::putLe32(w + rec::kDataMode, dataMode);
  // A copy keeps its source's subheader flag and size, so it is recorded as the original is.
  rec::putLe32(w + rec::kEmbedded, isFile ? embedded : 0);
  rec::putLe32(w + rec::kSourceSize, sourceSize);
  // Must be read before the insertion raises the store's write count. The new count is taken over
  // only once the new name is in the table, so that namesInStep_ never vouches for a missing name.
  const bool inStep = namesInStep_ == records_.Writes();
  const int r = records_.InsertRecord(w);
  if (r < 0) return -1;
  // Waits for the insertion, because long names are kept by record number.
  setLongName(r, p.name);
  names_.insert(parent, hash, r);
  if (inStep) namesInStep_ = records_.Writes();
  if (isFile) {
    // Counts additions: unlike fileCount_, it does not go down when removeRecord takes a file
    // away.
    ++fileRecordsAdded_;
    countFile(w, +1, true);
    family->InsertFile(r, p.size, -1, onFs);
  } else {
    ++dirCount_;
  }
  // Under the node lock, whose release orders it: a full fence per added record is not needed.
  dirty_.store(1, std::memory_order_release);
  noteLayoutEdit();
  if (inserted) *inserted = true;
  return r;
}

bool Database::IsFull() {
  NodeGuard guard(nodeLock_);
  return records_.IsFull();
}

// Removes one record and what is derived from it; the children of a directory are not touched
// here. A record that is free already counts as success.
bool Database::removeRecord(int record) {
  NodeGuard guard(nodeLock_);
  if (records_.IsRecordFree(record)) return true;
  const std::uint8_t* r = rec(record);
  if (isFileRecord(r)) {
    const bool protectedFile = notDeletable_.count(record) != 0;
    // Protection holds only while notDeletableFlag_ is set. With the flag off a protected file
    // goes like any other, and its mark is taken back below so that the directories' counts still
    // match.
    if (notDeletableFlag_.load() && protectedFile) return false;
    countFile(r, -1, true);
    if (Family* f = FamilyById(rec::le32(r + rec::kFamilyId))) {
      f->UnCacheFiles();
      f->RemoveRecordNumber(record, rec::be32(r + rec::kSize), false, false, onFileSystem(r));
    }
    if (protectedFile) {
      notDeletable_.erase(record);
      addNotDeletableFrom(parentOf(r), -1);
    }
    fixedTrack_.erase(record);
  } else {
    dirCount_ = std::max(0, dirCount_ - 1);
  }
  // The name key is read from the record and its long name, so it goes first, then the long name,
  // then the record itself.
  unregisterName(record);
  longNames_.erase(record);
  records_.DeleteRecord(record);
  noteRemoval();
  noteLayoutEdit();
  return true;
}

// False when the name does not fit, the record is not live or another entry of the directory has
// the name. Giving a record its present name succeeds without counting as a layout edit.
bool Database::renameRecord(int record, std::string_view name) {
  NodeGuard guard(nodeLock_);
  if (!nameFits(name)) return false;
  const std::uint8_t* r = rec(record);
  if (!r || !isLive(record)) return false;
  // The record itself is excepted, so a change of case alone, "readme" to "README", is allowed.
  if (nameTaken(parentOf(r), name, record) >= 0) return false;
  if (nameOf(record, r) != name) noteLayoutEdit();
  rec::Image img;
  std::memcpy(img.data(), r, img.size());
  rec::putName(img.data(), name);
  // The order matters: the old key is erased while the record still has the old name, then the
  // record and the long name change, and only then is the new key made from them.
  unregisterName(record);
  rewrite(record, img);
  setLongName(record, name);
  registerName(record);
  dirty_ = 1;
  return true;
}

bool Database::reparentRecord(int record, int newParent) {
  NodeGuard guard(nodeLock_);
  const std::uint8_t* r = rec(record);
  if (!r || !isLive(record) || !isLive(newParent) || rec(newParent)[rec::kType] != rec::kDirectory) return false;
  // The record keeps its name, so it is the new directory that must be free of it. The long name
  // needs no change, being kept by record number.
  if (nameTaken(newParent, nameOf(record, r), record) >= 0) return false;
  if (parentOf(r) != newParent) noteLayoutEdit();
  // The parent is part of the index keys that childRecords searches by, so the change is made in a
  // copy and handed to the store as an update.
  rec::Image img;
  std::memcpy(img.data(), r, img.size());
  rec::putLe32(img.data() + rec::kParent, newParent);
  unregisterName(record);
  rewrite(record, img);
  registerName(record);
  dirty_ = 1;
  return true;
}

void Database::setRecordSize(int record, std::int32_t size) {
  NodeGuard guard(nodeLock_);
  const std::uint8_t* r = rec(record);
  if (!r || !isLive(record)) return;
  if (rec::be32(r + rec::kSize) != size) noteLayoutEdit();
  rec::Image img;
  std::memcpy(img.data(), r, img.size());
  rec::putBe32(img.data() + rec::kSize, size);
  if (isFileRecord(r)) {
    // Without embedded subheaders the source size follows the size; with them it stays as
    // recorded.
    if (!rec::le32(r + rec::kEmbedded)) rec::putLe32(img.data() + rec::kSourceSize, size);
    if (!onFileSystem(r)) {
      if (Family* f = FamilyById(rec::le32(r + rec::kFamilyId))) {
        // The record in the store still has the old size here, which is what must be taken out of
        // the family and the totals. The rewrite therefore comes last.
        f->AddSize(rec::be32(r + rec::kSize), -1);
        f->AddSize(size, +1);
      }
    }
    countFile(r, -1, false);
    countFile(img.data(), +1, false);
  }
  rewrite(record, img);
}

// Adds `delta` to the count of protected files in each directory from `record` up to the root.
// Protecting a file in \A\B raises B, A and the root by one. The steps are bounded as in
// inSubtree, so a ring of parents cannot hold it forever.
void Database::addNotDeletableFrom(int record, std::int32_t delta) {
  NodeGuard guard(nodeLock_);
  if (delta == 0) return;
  int steps = records_.RecordsInUse() + 1;
  for (int r = record; r >= 0 && steps-- > 0;) {
    std::uint8_t* p = rec(r);
    if (!p) return;
    if (p[rec::kType] == rec::kDirectory) rec::putLe32(p + rec::kDataMode, rec::le32(p + rec::kDataMode) + delta);
    r = parentOf(p);
  }
}

eCopyType Database::copyStatus(int record) {
  NodeGuard guard(nodeLock_);
  // A record beyond the end of the table has had no status set; that is an answer, not an error.
  if (record < 0 || static_cast<std::size_t>(record) >= copyStatus_.size()) return kCopyUnknown;
  return static_cast<eCopyType>(copyStatus_[static_cast<std::size_t>(record)]);
}

void Database::setCopyStatus(int record, eCopyType status) {
  NodeGuard guard(nodeLock_);
  setCopyStatusHeld(record, status);
}

bool Database::isNotDeletable(int record) {
  NodeGuard guard(nodeLock_);
  return notDeletable_.count(record) != 0;
}

void Database::setNotDeletable(int record, bool flag) {
  NodeGuard guard(nodeLock_);
  const std::uint8_t* r = rec(record);
  if (!r || !isLive(record) || !isFileRecord(r)) return;
  // Only a change of membership counts, so the directories' counts match the set.
  if (flag ? !notDeletable_.insert(record).second : notDeletable_.erase(record) == 0) return;
  // Begins at the parent, because in a file's own record this field is the data mode and not a
  // count.
  addNotDeletableFrom(parentOf(r), flag ? 1 : -1);
}

bool Database::isFixedTrack(int record) {
  NodeGuard guard(nodeLock_);
  return fixedTrack_.count(record) != 0;
}

void Database::addFixedTrack(int record) {
  NodeGuard guard(nodeLock_);
  fixedTrack_.insert(record);
}

std::vector<std::int32_t> Database::fixedTrackRecords() {
  NodeGuard guard(nodeLock_);
  return {fixedTrack_.begin(), fixedTrack_.end()};
}

// Tracks are numbered from 1 and stored from 0; a number out of range is ignored. Repeats are not
// looked for: a record assigned twice is listed twice and its size added twice.
void Database::assignTrack(int record, int track, std::int32_t size) {
  NodeGuard guard(nodeLock_);
  if (track < 1 || track > kTrackCount) return;
  Track& t = tracks_[static_cast<std::size_t>(track - 1)];
  t.records.push_back(record);
  adjust(t.bytes, size);
}

void Database::clearTracks() {
  NodeGuard guard(nodeLock_);
  for (Track& t : tracks_) {
    t.bytes = 0;
    t.records.clear();
  }
}

// Children of a directory in index order, at most `most` of them; type 0 takes files and
// directories alike.
std::vector<std::int32_t> Database::childRecords(int parent, std::uint8_t type, std::size_t most) {
  NodeGuard guard(nodeLock_);
  std::vector<std::int32_t> out;
  // While every change of the store was the database's own, every live record is in the name
  // table: a directory without names there has no children (a folder just made, asked for its
  // files), and the index is not searched.
  if (namesInStep_ == records_.Writes() && !names_.holds(parent)) return out;
  // The search key is only the front of an index key: the parent's four bytes, or the type byte
  // and then the parent, five bytes. The byte order must be that of the stored record.
  std::uint8_t key[rec::kRecordSize] = {};
  int length = 4, index = kIndexParentName;
  if (type) {
    key[0] = type;
    rec::putLe32(key + 1, parent);
    length = 5;
    index = kIndexTypeParentName;
  } else {
    rec::putLe32(key, parent);
  }
  const int first = records_.FindRecord(key, length, 0, index);
  // Whether `r` is one more child: then true while there is room for another.
  const auto take = [&](int r) {
    // Entries with the same front lie together in the index, so the first one with another parent
    // or type ends the walk.
    const std::uint8_t* p = rec(r);
    if (!p || parentOf(p) != parent || (type && p[rec::kType] != type)) return false;
    out.push_back(r);
    return out.size() < most;
  };
  // FindRecord leaves its place in LastPosition, and the walk goes on from the entry after it, so
  // no other search may come between the two. With `most` at 1, take(first) already returns false
  // and nothing more is visited.
  if (first >= 0 && most > 0 && take(first)) records_.VisitFrom(records_.LastPosition() + 1, index, take);
  return out;
}

std::vector<std::pair<std::int32_t, std::string>> Database::childNames(int parent, std::uint8_t type) {
  NodeGuard guard(nodeLock_);
  std::vector<std::pair<std::int32_t, std::string>> out;
  // childRecords takes the node lock again, so that lock must let its own thread in a second time.
  // Holding it across both steps keeps the numbers and names from the same moment.
  for (const int r : childRecords(parent, type)) {
    const std::uint8_t* p = rec(r);
    out.emplace_back(r, p ? std::string(nameOf(r, p)) : std::string());
  }
  return out;
}

int Database::trackRecordAt(int track, int index) {
  NodeGuard guard(nodeLock_);
  if (track < 1 || track > kTrackCount) return -1;
  const auto& records = tracks_[static_cast<std::size_t>(track - 1)].records;
  return index >= 0 && index < static_cast<int>(records.size()) ? records[static_cast<std::size_t>(index)] : -1;
}

bool Database::IsMultiVolumeDrive(const std::string& drive) {
  NodeGuard guard(nodeLock_);
  return multiVolume_.count(drive) != 0;
}
void Database::AddMultiVolumeDrive(const std::string& drive) {
  NodeGuard guard(nodeLock_);
  multiVolume_.insert(drive);
}
void Database::ClearMultiVolumeDrives() {
  NodeGuard guard(nodeLock_);
  multiVolume_.clear();
}

// ---------------------------------------------------------------------------------------------
// Paths

DNode* Database::GetTheNode(const std::string& path) {
  if (!root_) return nullptr;
  // Subdirectories can be looked through only after their directory is expanded, hence the same
  // call again for each directory reached, the returned one included.
  root_->ExpandNode(1);
  auto child = [](DNode* dir, std::string_view name) -> DNode* {
    for (DNode* d = dir->GetFirstSubdir(); d; d = d->GetNextSibling())
      if (compareNoCase(d->GetName(), name) == 0) return d;
    return nullptr;
  };
  // A path without a separator names a directory right below the root. Otherwise one leading
  // separator is dropped, so "\" alone leaves nothing to walk and gives the root.
  if (path.find(kLayoutSeparator) == std::string::npos) return child(root_, path);
  std::string_view rest = path;
  if (!rest.empty() && rest.front() == kLayoutSeparator) rest.remove_prefix(1);
  DNode* dir = root_;
  while (!rest.empty()) {
    const std::size_t sep = rest.find(kLayoutSeparator);
    const std::string_view component = rest.substr(0, sep);
    // An empty component ends the walk at the directory reached so far: "\A\\B" gives A. GetFile
    // returns null for such a path.
    if (component.empty()) break;
    dir = child(dir, component);
    if (!dir) return nullptr;
    dir->ExpandNode(1);
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  }
  return dir;
}

FNode* Database::GetFile(const std::string& path) {
  std::string_view rest = path;
  while (!rest.empty() && rest.front() == kLayoutSeparator) rest.remove_prefix(1);
  if (!root_) return nullptr;
  DNode* dir = root_;
  // Each turn goes down one directory; what is left after the last separator is the file's name.
  for (std::size_t sep; (sep = rest.find(kLayoutSeparator)) != std::string_view::npos;) {
    const std::string_view component = rest.substr(0, sep);
    if (component.empty() || !dir->ExpandNode(1)) return nullptr;
    DNode* next = nullptr;
    for (DNode* d = dir->GetFirstSubdir(); d && !next; d = d->GetNextSibling())
      if (compareNoCase(d->GetName(), component) == 0) next = d;
    if (!next) return nullptr;
    dir = next;
    rest = rest.substr(sep + 1);
  }
  // The files are looked through in the directory's cache, which is switched on here only if
  // nobody uses it yet. After a hit it stays on, since the returned node was taken from it; after
  // a miss a cache switched on here is released again.
  const bool took = dir->CacheUsers() == 0;
  if (took) dir->CacheFiles(1);
  for (int i = 0; i < dir->GetFileCount(); ++i) {
    FNode* f = dir->GetFileAt(i);
    if (compareNoCase(f->GetName(), rest) == 0) return f;
  }
  if (took) dir->CacheFiles(0);
  return nullptr;
}

std::uint8_t Database::GetMaxLevel() {
  NodeGuard guard(nodeLock_);
  // The level is kept in the track byte of the root's record, which addRecord starts at 0; 0 is
  // also the answer when there is no such record.
  const std::uint8_t* r = rec(0);
  return r ? r[rec::kTrack] : 0;
}

// ---------------------------------------------------------------------------------------------
// Totals

long Database::GetTotalFileCount() const {
  NodeGuard guard(nodeLock_);
  return fileCount_;
}
long Database::GetTotalDirCount() const {
  NodeGuard guard(nodeLock_);
  return dirCount_;
}
// This and the other lock-free totals are each whole by themselves, but two read one after the
// other may come from before and after a change.
long Database::GetTotalSize() const { return totalSize_.load(std::memory_order_relaxed); }
long Database::GetTotalSizeBlocks() const { return totalBlocks_.load(std::memory_order_relaxed); }
long Database::GetFileSizeLimit() const { return sizeLimit_.load(); }
long Database::GetFilesUnderLimit() const { return smallFiles_.load(std::memory_order_relaxed); }
long Database::GetFileBlocksUnderLimit() const { return smallBlocks_.load(std::memory_order_relaxed); }
long Database::GetFileSizeUnderLimit() const { return smallBytes_.load(std::memory_order_relaxed); }
long Database::GetFilesOnRemovableMedia() const { return removableFiles_.load(std::memory_order_relaxed); }
long Database::GetFileBlocksRemMedia() const { return removableBlocks_.load(std::memory_order_relaxed); }
long Database::GetFileRecordsAdded() const {
  NodeGuard guard(nodeLock_);
  return fileRecordsAdded_;
}
int Database::GetFilesOnTrack(int track) {
  NodeGuard guard(nodeLock_);
  if (track < 1 || track > kTrackCount) return 0;
  return static_cast<int>(tracks_[static_cast<std::size_t>(track - 1)].records.size());
}
long Database::GetTotalFileSizeTrack(int track) {
  NodeGuard guard(nodeLock_);
  if (track < 1 || track > kTrackCount) return 0;
  return tracks_[static_cast<std::size_t>(track - 1)].bytes;
}
std::string& Database::GetSourcePath(std::int32_t sourceDirId, std::string& out) {
  NodeGuard guard(nodeLock_);
  out.clear();
  return pathTree_->GetPath(sourceDirId, out);
}
void Database::GetSourceLeaves(std::span<const std::int32_t> ids, std::vector<std::int32_t>& parents,
                               std::vector<std::string>& names) {
  NodeGuard guard(nodeLock_);
  pathTree_->Leaves(ids, parents, names);
}

std::vector<std::int32_t> Database::GetTrackRecords(int track) {
  NodeGuard guard(nodeLock_);
  if (track < 1 || track > kTrackCount) return {};
  // A copy made under the lock, so the caller can go through it while the tracks change.
  return tracks_[static_cast<std::size_t>(track - 1)].records;
}
int Database::GetCrtBlockSize() const { return blockSize_.load(); }
long Database::GetMaxAudioTrackSize() const {
  // Getter and setter must use the same lock; for this value it is smallFileLock_.
  Lock guard(smallFileLock_);
  return maxAudioTrack_;
}
void Database::SetMaxAudioTrackSize(long size) {
  Lock guard(smallFileLock_);
  maxAudioTrack_ = static_cast<std::int32_t>(size);
}
int Database::GetMinTempSpace() const {
  Lock guard(minTempLock_);
  return minTemp_;
}
void Database::SetMinTempSpace(int bytes) {
  Lock guard(minTempLock_);
  minTemp_ = bytes;
}
int Database::GetMaxTempSpace() const {
  // maxTemp_ is guarded by the lock that GetFixedFamilyPtr uses, not by minTempLock_.
  Lock guard(fixedFamilyLock_);
  return maxTemp_;
}
void Database::SetMaxTempSpace(int bytes) {
  Lock guard(fixedFamilyLock_);
  maxTemp_ = bytes;
}

void Database::SetRecordingSpeed(int speed) {
  // The code is the power of two: speed 8 is 2 to the third and gives 3. Any other speed leaves
  // the code as it was.
  switch (speed) {
    case 1: speedCode_ = 0; break;
    case 2: speedCode_ = 1; break;
    case 4: speedCode_ = 2; break;
    case 8: speedCode_ = 3; break;
    default: break;
  }
}

DataMode Database::GetGlobalDataMode() { return static_cast<DataMode>(g_dataMode.load()); }
void Database::SetGlobalDataMode(DataMode mode) { g_dataMode.store(mode); }

// Block totals depend on the block size, so they are counted again from the records. Totals in
// bytes and the numbers of files do not, and stay as they are.
void Database::SetBlockSize(int size) {
  if (size <= 0 || size == blockSize_.load()) return;
  NodeGuard node(nodeLock_);
  // Set before the recount, which has to round by the new size.
  blockSize_ = size;
  if (fileCount_ == 0) return;
  // Counted aside and published at the end: a view never reads a total half made.
  std::int32_t total = 0, removableBlocks = 0, smallBlocks = 0;
  {
    Lock guard(familyListLock_);
    normal_->ResetSizes();
    for (auto& f : positive_) f->ResetSizes();
    for (auto& f : negative_) f->ResetSizes();
  }
  const int highest = records_.HighestRecord();
  for (int n = 0; n <= highest; ++n) {
    // Removed records leave gaps in the numbering, so each number up to the highest is tested.
    if (!isLive(n)) continue;
    const std::uint8_t* r = rec(n);
    if (!isFileRecord(r) || onFileSystem(r)) continue;
    const std::int32_t bytes = rec::be32(r + rec::kSize);
    const std::int32_t rounded = roundToBlocks(bytes);
    adjust(total, rounded);
    if (removable(r))
      adjust(removableBlocks, rounded);
    else if (bytes < sizeLimit_.load())
      adjust(smallBlocks, rounded);
    Lock guard(familyListLock_);
    const std::int32_t id = rec::le32(r + rec::kFamilyId);
    // The fixed family was not reset above; adding its files again would count them twice.
    if (id == kFixedFamilyId) continue;
    if (Family* f = familyByIdLocked(id)) f->AddSize(bytes, +1);
  }
  totalBlocks_.store(total, std::memory_order_relaxed);
  removableBlocks_.store(removableBlocks, std::memory_order_relaxed);
  smallBlocks_.store(smallBlocks, std::memory_order_relaxed);
}

// Moving the limit can turn files small or not small in either direction, so the three small-file
// totals are counted afresh, by the same rule as in countFile.
void Database::SetFileSizeLimit(long limit) {
  if (limit == sizeLimit_.load()) return;
  NodeGuard node(nodeLock_);
  Lock guard(limitLock_);
  sizeLimit_ = static_cast<std::int32_t>(limit);
  std::int32_t files = 0, blocks = 0, bytesUnder = 0;
  const int highest = records_.HighestRecord();
  for (int n = 0; n <= highest; ++n) {
    if (!isLive(n)) continue;
    const std::uint8_t* r = rec(n);
    if (!isFileRecord(r) || onFileSystem(r) || removable(r)) continue;
    const std::int32_t bytes = rec::be32(r + rec::kSize);
    if (bytes < limit) {
      adjust(files, 1);
      adjust(blocks, roundToBlocks(bytes));
      adjust(bytesUnder, bytes);
    }
  }
  smallFiles_.store(files, std::memory_order_relaxed);
  smallBlocks_.store(blocks, std::memory_order_relaxed);
  smallBytes_.store(bytesUnder, std::memory_order_relaxed);
}

TrackObj* Database::GetTrackObject(int track) {
  // The database owns a single cursor: each call destroys the one handed out before, even when the
  // track is out of range and null is returned.
  trackCursor_.reset();
  if (track < 1 || track > kTrackCount) return nullptr;
  trackCursor_ = std::make_unique<TrackObj>(this, track);
  return trackCursor_.get();
}

// ---------------------------------------------------------------------------------------------
// Families

bool Database::AddFamily(const std::string& name) {
  Lock guard(familyListLock_);
  for (auto& f : negative_)
    if (compareNoCase(f->GetName(), name) == 0) return false;
  for (auto& f : positive_)
    if (compareNoCase(f->GetName(), name) == 0) return false;
  // One above the highest id in use, so that a deleted family's id is never given twice.
  std::int32_t id = std::max(normal_->GetId(), fixed_->GetId());
  for (auto& f : positive_) id = std::max(id, f->GetId());
  for (auto& f : negative_) id = std::max(id, f->GetId());
  // New families join the end of the positive list: with two there already, GetFamilyAt(3) gives
  // the new one.
  positive_.push_back(std::make_unique<Family>(this, name, id + 1));
  positive_.back()->SetOKToUpdate(1);
  return true;
}

// Position 0 is the normal family, 1 the first of the positive list and -1 the first of the
// negative one; past either end the result is null. The fixed family has no position.
Family* Database::GetFamilyAt(long position) {
  Lock guard(familyListLock_);
  if (position == 0) return normal_.get();
  if (position > 0)
    return position <= static_cast<long>(positive_.size()) ? positive_[static_cast<std::size_t>(position - 1)].get()
                                                           : nullptr;
  return -position <= static_cast<long>(negative_.size()) ? negative_[static_cast<std::size_t>(-position - 1)].get()
                                                          : nullptr;
}

Family* Database::GetFixedFamilyPtr() {
  Lock guard(fixedFamilyLock_);
  return fixed_.get();
}

int Database::GetFamilyCountPositive() {
  Lock guard(familyListLock_);
  return static_cast<int>(positive_.size());
}
int Database::GetFamilyCountNegative() {
  Lock guard(familyListLock_);
  return static_cast<int>(negative_.size());
}
int Database::GetFamilyCount() {
  Lock guard(familyListLock_);
  return static_cast<int>(positive_.size() + negative_.size());
}

int Database::GetFamilyPosition(Family* family) {
  Lock guard(familyListLock_);
  if (family == normal_.get()) return 0;
  for (std::size_t i = 0; i < positive_.size(); ++i)
    if (positive_[i].get() == family) return static_cast<int>(i) + 1;
  for (std::size_t i = 0; i < negative_.size(); ++i)
    if (negative_[i].get() == family) return -(static_cast<int>(i) + 1);
  // The fixed family, a null pointer and families of another database all end here.
  return kOtherFamilyPosition;
}

int Database::SetFamilyPosition(Family* family, int position) {
  Lock guard(familyListLock_);
  if (position == 0) return 1;
  // Ownership moves through this pointer while the Family object stays where it is, so pointers to
  // it remain valid.
  std::unique_ptr<Family> moving;
  for (auto* list : {&positive_, &negative_}) {
    for (auto it = list->begin(); it != list->end() && !moving; ++it) {
      if (it->get() == family) {
        moving = std::move(*it);
        // Erasing makes the iterator unusable, so the loop must be left at once.
        list->erase(it);
        break;
      }
    }
    if (moving) break;
  }
  if (!moving) return 0;  // the built-in families and strangers have no place in the lists
  noteLayoutEdit();
  auto& list = position > 0 ? positive_ : negative_;
  // Counted in the list after the family was taken out. Moving A to 3 in A, B, C leaves B, C, and
  // index 2 is past the end, so A is appended: B, C, A. A position far beyond the end also means
  // last.
  const std::size_t at = static_cast<std::size_t>(position > 0 ? position - 1 : -position - 1);
  if (at >= list.size())
    list.push_back(std::move(moving));
  else
    list.insert(list.begin() + static_cast<long>(at), std::move(moving));
  return 1;
}

bool Database::DeleteFamilyAt(long position) {
  NodeGuard node(nodeLock_);
  Lock guard(familyListLock_);
  // Position 0 is the normal family, which takes over the files of deleted ones and so cannot go
  // itself.
  if (position == 0) return false;
  auto& list = position > 0 ? positive_ : negative_;
  const std::size_t at = static_cast<std::size_t>(position > 0 ? position - 1 : -position - 1);
  if (at >= list.size()) return false;
  Family* doomed = list[at].get();
  // Files left in the family would belong to no family: they go to the normal one.
  for (std::int32_t r : doomed->Records()) {
    std::uint8_t* p = rec(r);
    // Only live files that still name this family are handed over; an entry of the list that fits
    // no longer is passed by.
    if (!p || !isLive(r) || !isFileRecord(p) || rec::le32(p + rec::kFamilyId) != doomed->GetId()) continue;
    rec::putLe32(p + rec::kFamilyId, kNormalFamilyId);
    normal_->InsertFile(r, rec::be32(p + rec::kSize), -1, onFileSystem(p));
  }
  // Destroys the family, so it comes after the last use of `doomed`. Pointers to it held elsewhere
  // are invalid from here on.
  list.erase(list.begin() + static_cast<long>(at));
  noteLayoutEdit();
  return true;
}

// The argument is not used. The fixed family is marked 1 and the others 0, and only when all are
// marked does the first Reload run.
void Database::SetFamilyIsOKToUpdate(int) {
  reloadPasses_.fetch_add(1);
  struct Done {
    std::atomic<int>& n;
    ~Done() { n.fetch_sub(1); }
  } done{reloadPasses_};
  NodeGuard node(nodeLock_);
  Lock guard(familyListLock_);
  fixed_->SetOKToUpdate(1);
  normal_->SetOKToUpdate(0);
  for (auto& f : positive_) f->SetOKToUpdate(0);
  for (auto& f : negative_) f->SetOKToUpdate(0);
  // Reloaded in the order of their positions' lists: positive, normal, negative.
  for (auto& f : positive_) f->Reload();
  normal_->Reload();
  for (auto& f : negative_) f->Reload();
}

int Database::SetFilePositionInFamily(FNode* file, int position, Family* family) {
  // Without a family given, the file's own is used; 0 when it has none. The layout counts as
  // edited only if the file was really moved.
  if (!family) family = file->GetFamily();
  if (!family) return 0;
  const int moved = family->SetFilePosition(file, position);
  if (moved) noteLayoutEdit();
  return moved;
}

// For callers that already hold familyListLock_, such as SetBlockSize; FamilyById takes the lock
// itself. Null when no family has the id.
Family* Database::familyByIdLocked(std::int32_t id) {
  if (normal_ && normal_->GetId() == id) return normal_.get();
  if (fixed_ && fixed_->GetId() == id) return fixed_.get();
  for (auto& f : positive_)
    if (f->GetId() == id) return f.get();
  for (auto& f : negative_)
    if (f->GetId() == id) return f.get();
  return nullptr;
}

Family* Database::FamilyById(std::int32_t id) {
  Lock guard(familyListLock_);
  return familyByIdLocked(id);
}

}  // namespace layoutdb
