// The database's part of the layout file, and the checks a loaded layout must pass.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "model/database/database.h"
#include "model/database/iterators.h"

namespace layoutdb {

using platform::CArchive;
using platform::CArchiveException;
using platform::Lock;

namespace {

using rec::isFileRecord;
using rec::parentOf;

// Both validateLoaded and loadLongNames leave through here, so code after a failed check can rely
// on the condition having held.
[[noreturn]] void refuse(const std::string& why) {
  throw CArchiveException(CArchiveException::generic, "layout database: " + why);
}

}  // namespace

// Loading and storing must visit the same sections in the same order, since nothing but the order
// tells them apart. The node lock is held for the whole run in both directions, so loadFrom and
// its helpers do not take it themselves.
void Database::Serialize(CArchive& ar) {
  NodeGuard guard(nodeLock_);
  if (ar.IsLoading()) {
    try {
      loadFrom(ar);
    } catch (...) {
      // A failure at any point, even in the first marker, leaves an empty database rather than a
      // half-loaded one. The error still reaches the caller.
      clearContents();
      throw;
    }
    return;
  }
  for (int i = 0; i < 4; ++i) ar << kMarker;
  // Bit 0 chooses the path-tree form; the other bits are the database's own.
  std::uint16_t format = HostServices::current().profileInt("Advanced", "NoMFCSerialization", 1) != 0 ? 1 : 0;
  // The bit is set only when there is something to store, which is why loadLongNames refuses a
  // table with no entries.
  if (!longNames_.empty()) format |= kLongNamesFollow;
  ar << format;
  // Twelve values, read back as the 32-bit array v in loadFrom: counting from 0, the size limit is
  // v[4], the added-record count v[10] and the data mode v[11]. A value inserted or moved here
  // shifts those indexes.
  ar << dirCount_ << fileCount_ << totalBlocks_.load() << totalSize_.load() << sizeLimit_.load()
     << removableFiles_.load() << removableBlocks_.load() << smallFiles_.load() << smallBlocks_.load()
     << smallBytes_.load() << fileRecordsAdded_ << static_cast<std::int32_t>(GetGlobalDataMode());
  pathTree_->SerializeElements(ar, format & 1);
  labels_->Serialize(ar);
  ar << static_cast<std::int32_t>(notDeletableFlag_.load());
  for (const auto* set : {&notDeletable_, &fixedTrack_}) {
    ar << static_cast<std::uint32_t>(set->size());
    for (std::int32_t r : *set) ar << r;
  }
  {
    Lock list(familyListLock_);
    for (const auto* fams : {&positive_, &negative_}) {
      ar.WriteCount(static_cast<std::uint32_t>(fams->size()));
      for (const auto& f : *fams) ar.WriteObject(f.get());
    }
  }
  normal_->Serialize(ar);
  fixed_->Serialize(ar);
  records_.Serialize(ar);
  records_.Initialize(0, nullptr);
  // This section comes after the records because loading checks each long name against the record
  // it belongs to.
  if (format & kLongNamesFollow) storeLongNames(ar);
}

// Reads into locals as far as possible and replaces the members only once everything before the
// record store has been parsed. A throw after that point leaves mixed contents, which the handler
// in Serialize clears.
void Database::loadFrom(CArchive& ar) {
  for (int i = 0; i < 4; ++i) {
    std::uint32_t marker = 0;
    ar >> marker;
    if (marker != kMarker) throw CArchiveException(CArchiveException::badIndex, "layout database marker");
  }
  std::uint16_t format = 0;
  ar >> format;
  // An unknown bit is refused before anything that depends on it is read, as it could announce
  // data this reader would take for something else.
  if (format & ~(1 | kLongNamesFollow))
    throw CArchiveException(CArchiveException::badSchema, "layout database format flag");
  std::int32_t v[12];
  for (auto& x : v) ar >> x;
  // The layout's mode becomes every file's mode: one the generators do not know refuses the file.
  if (v[11] < kMode1 || v[11] > kMode2Mixed)
    throw CArchiveException(CArchiveException::badSchema, "layout database data mode " + std::to_string(v[11]));
  auto tree = std::make_unique<PathTree>();
  tree->SerializeElements(ar, format & 1);
  auto labels = std::make_unique<VolLabelArray>();
  labels->Serialize(ar);
  std::int32_t notDeletableFlag = 0;
  ar >> notDeletableFlag;
  std::set<std::int32_t> sets[2];
  for (auto& set : sets) {
    std::uint32_t n = 0;
    ar >> n;
    // The product is taken in 64 bits: a count of 0x40000001 needs 0x100000004 bytes, which 32
    // bits would cut down to 4.
    ar.RequireRemaining(std::uint64_t(n) * 4);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::int32_t r;
      ar >> r;
      set.insert(r);
    }
  }
  std::vector<std::unique_ptr<Family>> lists[2];
  for (auto& list : lists) {
    const std::uint32_t n = ar.ReadCount(2);
    for (std::uint32_t i = 0; i < n; ++i) {
      auto f = ar.ReadOwned<Family>();
      // Every entry is dereferenced later, from SetOwner to validateLoaded, so a null one must not
      // get into the lists.
      if (!f) throw CArchiveException(CArchiveException::badIndex, "family missing");
      list.push_back(std::move(f));
    }
  }
  auto normal = std::make_unique<Family>();
  normal->Serialize(ar);
  auto fixed = std::make_unique<Family>();
  fixed->Serialize(ar);

  // Everything but the record store is read: the old contents go, the new ones come in.
  clearContents();
  records_.Serialize(ar);
  records_.Initialize(0, nullptr);
  if (format & kLongNamesFollow) loadLongNames(ar);
  pathTree_ = std::move(tree);
  labels_ = std::move(labels);
  forgetLabels();
  notDeletableFlag_ = notDeletableFlag;
  notDeletable_ = std::move(sets[0]);
  fixedTrack_ = std::move(sets[1]);
  {
    Lock guard(familyListLock_);
    positive_ = std::move(lists[0]);
    negative_ = std::move(lists[1]);
    normal_ = std::move(normal);
    fixed_ = std::move(fixed);
    for (auto* f : {normal_.get(), fixed_.get()}) f->SetOwner(this);
    for (auto& f : positive_) f->SetOwner(this);
    for (auto& f : negative_) f->SetOwner(this);
  }
  // Must come before the steps below: they follow record types, parents and names without checking
  // them again. No root handle exists yet if this throws.
  validateLoaded();
  sizeLimit_ = v[4];
  fileRecordsAdded_ = v[10];
  SetGlobalDataMode(static_cast<DataMode>(v[11]));
  // The stored counts and totals (v[0] to v[9] but the size limit) follow from the records, and
  // are taken from them rather than from the file.
  recount();
  rebuildNameIndex();
  root_ = new DNode(0, this, nullptr, nullptr, nullptr);
}

// Names over 64 bytes: their count, then each one's record number and whole name, by record.
void Database::storeLongNames(CArchive& ar) {
  std::vector<std::pair<std::int32_t, const std::string*>> byRecord;
  // Points at the names inside the map instead of copying them, so the map must not change until
  // they are written. Record numbers are unique keys, so the sort never gets as far as comparing
  // the pointers, and equal contents are stored in the same order.
  for (const auto& [r, name] : longNames_) byRecord.emplace_back(r, &name);
  std::sort(byRecord.begin(), byRecord.end());
  ar << static_cast<std::uint32_t>(byRecord.size());
  for (const auto& [r, name] : byRecord) ar << r << *name;
}

void Database::loadLongNames(CArchive& ar) {
  std::uint32_t n = 0;
  ar >> n;
  // Each entry takes at least five bytes: four for the record number and one or more for the
  // string.
  ar.RequireRemaining(std::uint64_t(n) * 5);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::int32_t r = 0;
    std::string name;
    ar >> r >> name;
    const std::uint8_t* p = liveRec(r);
    if (!p) refuse("long name of no record");
    // A name that fits in the record has no business in this table, so both a lower and an upper
    // bound apply.
    if (name.size() <= static_cast<std::size_t>(rec::kMaxName) || !nameFits(name))
      refuse("long name of a wrong length");
    // The record keeps only the leading part of a long name. The two must agree, or the same file
    // would go by different names depending on which copy is read.
    if (rec::name(p) != rec::fieldPart(name)) refuse("long name does not begin with its record's name");
    if (!longNames_.emplace(r, std::move(name)).second) refuse("long name listed twice");
  }
  if (n == 0) refuse("empty long-name table");
}

// Throws at the first broken rule. The order matters: the cycle walk and the family checks index
// by parent and record numbers that the first pass has already proved to be in range.
void Database::validateLoaded() {
  const int highest = records_.HighestRecord();
  if (!isLive(0) || rec(0)[rec::kType] != rec::kDirectory || parentOf(rec(0)) != -1)
    refuse("record 0 is not the root directory");
  if (normal_->GetId() != kNormalFamilyId || fixed_->GetId() != kFixedFamilyId) refuse("built-in family ids");
  // Starting with the built-in ids also catches a positive or negative family that reuses one of
  // them.
  std::set<std::int32_t> ids{kNormalFamilyId, kFixedFamilyId};
  for (const auto* list : {&positive_, &negative_})
    for (const auto& f : *list)
      if (!ids.insert(f->GetId()).second) refuse("two families share an id");

  const int labelCount = labels_->GetCount(), pathCount = pathTree_->ElementCount();
  for (int n = 0; n <= highest; ++n) {
    if (!isLive(n)) continue;
    const std::uint8_t* r = rec(n);
    if (r[rec::kType] != rec::kDirectory && r[rec::kType] != rec::kFile) refuse("record of unknown type");
    if (!std::memchr(r + rec::kName, 0, rec::kNameField)) refuse("name without terminator");
    if (n != 0) {
      const int parent = parentOf(r);
      // A directory that names itself as parent passes this test; the cycle walk below catches it.
      if (parent < 0 || parent > highest || !isLive(parent) || rec(parent)[rec::kType] != rec::kDirectory)
        refuse("parent link to no directory");
    }
    if (isFileRecord(r)) {
      const int label = rec::le32(r + rec::kVolLabel), dir = rec::le32(r + rec::kSourceDir);
      if (label < 0 || label >= labelCount) refuse("volume-label index out of range");
      if (dir < 0 || dir >= pathCount) refuse("source directory out of range");
      if (!familyByIdLocked(rec::le32(r + rec::kFamilyId))) refuse("file of no family");
    }
  }
  // Parent links lead every record to the root: no cycles.
  std::vector<std::uint8_t> state(static_cast<std::size_t>(highest + 1), 0);  // 1 on the walk, 2 done
  // The root counts as done, so its parent of -1 is never followed. With links 5 to 3 to 0,
  // records 5 and 3 are marked 1, the walk stops at 0, and both become 2; a later child of 3 stops
  // after one step. With 4 to 6 to 4 the walk stops on a 1, which is a cycle.
  state[0] = 2;
  std::vector<int> walk;
  for (int n = 1; n <= highest; ++n) {
    if (!isLive(n) || state[static_cast<std::size_t>(n)]) continue;
    walk.clear();
    int x = n;
    while (state[static_cast<std::size_t>(x)] == 0) {
      state[static_cast<std::size_t>(x)] = 1;
      walk.push_back(x);
      x = parentOf(rec(x));
    }
    if (state[static_cast<std::size_t>(x)] == 1) refuse("cycle in parent links");
    for (int w : walk) state[static_cast<std::size_t>(w)] = 2;
  }
  // Each file is listed once, by the family its record names.
  std::vector<std::uint8_t> listed(static_cast<std::size_t>(highest + 1), 0);
  // Marks each file as it is found, so a second listing, in the same family or another, sees a
  // nonzero mark. The loop after the calls covers the reverse case, a file that no family lists.
  auto checkFamily = [&](Family& f) {
    for (std::int32_t r : f.Records()) {
      if (r < 0 || r > highest || !isLive(r) || !isFileRecord(rec(r))) refuse("family lists no file");
      if (rec::le32(rec(r) + rec::kFamilyId) != f.GetId()) refuse("family lists another family's file");
      if (listed[static_cast<std::size_t>(r)]++) refuse("file listed twice");
    }
  };
  checkFamily(*normal_);
  checkFamily(*fixed_);
  for (auto& f : positive_) checkFamily(*f);
  for (auto& f : negative_) checkFamily(*f);
  for (int n = 0; n <= highest; ++n)
    if (isLive(n) && isFileRecord(rec(n)) && !listed[static_cast<std::size_t>(n)])
      refuse("file missing from its family");
  // Set entries that no longer name a file mean nothing.
  for (auto* set : {&notDeletable_, &fixedTrack_}) {
    for (auto it = set->begin(); it != set->end();) {
      if (*it < 0 || *it > highest || !isLive(*it) || !isFileRecord(rec(*it)))
        it = set->erase(it);
      else
        ++it;
    }
  }
}

// Counts and totals from the records, as adding each file would have made them.
void Database::recount() {
  fileCount_ = dirCount_ = 0;
  clearTotals();
  const int highest = records_.HighestRecord();
  for (int n = 0; n <= highest; ++n) {
    if (!isLive(n)) continue;
    // Every live record that is not a file counts as a directory, the root included.
    if (isFileRecord(rec(n)))
      countFile(rec(n), +1, true);
    else
      ++dirCount_;
  }
}

void Database::rebuildNameIndex() {
  names_.clear();
  const int highest = records_.HighestRecord();
  for (int n = 0; n <= highest; ++n)
    if (isLive(n)) registerName(n);
  // Records the store's write count at which the index was built, so that the index can be matched
  // with the state of the store.
  namesInStep_ = records_.Writes();
}

// Has to work from any state, including a load that failed halfway, so it makes no assumption that
// a root handle exists. Afterwards the two built-in families exist again, but there is no root
// handle; loadFrom makes one as its last step.
void Database::clearContents() {
  noteLayoutEdit();
  // The handles go first, while the records they refer to are still there.
  if (root_) {
    DelNode walk(root_);
    walk.Run();
    root_ = nullptr;
  }
  trackCursor_.reset();
  {
    Lock guard(familyListLock_);
    positive_.clear();
    negative_.clear();
    HostServices& host = HostServices::current();
    normal_ = std::make_unique<Family>(this, host.text(kTextNormalPriority), kNormalFamilyId);
    normal_->SetColor(0xFFFFFF);
    fixed_ = std::make_unique<Family>(this, host.text(kTextFixedLocation), kFixedFamilyId);
  }
  records_.Reset();
  pathTree_ = std::make_unique<PathTree>();
  labels_ = std::make_unique<VolLabelArray>();
  forgetLabels();
  notDeletable_.clear();
  fixedTrack_.clear();
  multiVolume_.clear();
  names_.clear();
  namesInStep_ = records_.Writes();  // both empty
  longNames_.clear();
  // The tracks themselves stay; only what was placed on them is dropped.
  for (Track& t : tracks_) {
    t.bytes = 0;
    t.records.clear();
  }
  fileCount_ = dirCount_ = 0;
  clearTotals();
  fileRecordsAdded_ = 0;
}

}  // namespace layoutdb
