/*
 * Keeps fixed-size records in one reserved memory region whose bytes are also the stored form: a
 * store header, then pages, each with a used count, a slot bitmap and the slots. A record number
 * combines page and slot, and inserts, updates and deletes go through the key indexes too. Only
 * the current page's bitmap is held in members, so changing another page first selects it, which
 * writes the old one back. Initialize must run before the first insert, and again after a load,
 * because loading leaves the counters for it to read from the region.
 */
#include "model/database/record_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "model/database/record_format.h"

namespace layoutdb {

using platform::CArchiveException;
using platform::Lock;

IMPLEMENT_SERIAL(RecordManager, CObject, 2)

namespace {
[[noreturn]] void refuseStore(const std::string& why) {
  throw CArchiveException(CArchiveException::generic, "record store: " + why);
}
}  // namespace

// When no size can be reserved the object still exists, but Initialize returns 0 and loading
// throws. The size that succeeded stays in regionSize_, which limits commitTo and InsertRecord
// from then on.
RecordManager::RecordManager(int recordSize, std::size_t regionSize)
    : recordSize_(recordSize), regionSize_(regionSize) {
  pageCounts_.reserve(10);
  // Where address space is limited, a smaller region rather than none (down to the 60 MB that
  // layouts always had).
  for (;;) {
    if (range_.reserve(regionSize_, kMapStep).isOk()) {
      // Small pages, though huge ones add a large layout about a tenth faster at best: on a
      // virtual machine a fresh huge page can take tens of milliseconds to make (the host clears
      // it first), which now and then costs such a layout many times what they save. Making
      // the pages ahead on a thread of their own did not hide it.
      range_.preferSmallPages();
      break;
    }
    // Stops before a halving would go under the floor: a request for 512 MB with a floor of 60 MB
    // tries 512, 256, 128 and 64.
    if (regionSize_ / 2 < kSmallestRegion) break;
    regionSize_ /= 2;
  }
}

RecordManager::~RecordManager() {
  Lock guard(lock_);
  // The indexes point back to this store, so they go while the records are still mapped.
  indexes_.clear();
  range_.release();
}

// Copies the table for validateLoaded, so it has to be set before a load. While it is empty,
// loaded indexes are checked against the records but not against expected keys.
void RecordManager::SetExpectedKeyTable(const KeyTableEntry* table, int entries) {
  expectedKeys_.assign(table, table + entries);
}

// Extends the part of the region in use to `size` bytes. A failure leaves committed_ as it was.
// committed_ is the exact size that Serialize writes and that selectPage compares with to
// recognise a page not reached yet.
bool RecordManager::commitTo(std::size_t size) {
  if (size > regionSize_ || !range_.reserved()) return false;
  // The records fill it from the start.
  if (!range_.populate(mapped_, size, kCommitStep).isOk()) return false;
  committed_ = size;
  return true;
}

// The count takes 4 bytes and the 256 bitmap words 1024 more, one bit per slot, all little-endian.
void RecordManager::writePageHeader(int page, std::uint16_t count, const std::uint32_t* bitmap) {
  std::uint8_t* p = range_.base() + pageOffset(page);
  rec::putLe32(p, count);
  for (int w = 0; w < 256; ++w) rec::putLe32(p + 4 + 4 * w, static_cast<std::int32_t>(bitmap[w]));
}

// Capacity grows in tens: with one entry held, page 12 takes n from 1 through 11 to 21, and the
// vector then has 13 entries. Pages passed over get 0 as a placeholder, not as a real count, which
// is why InsertRecord selects such a page and looks again.
void RecordManager::setPageCount(int page, std::uint16_t count) {
  if (static_cast<std::size_t>(page) >= pageCounts_.size()) {
    std::size_t n = pageCounts_.size();
    while (n <= static_cast<std::size_t>(page)) n += 10;
    pageCounts_.reserve(n);
    pageCounts_.resize(static_cast<std::size_t>(page) + 1, 0);
  }
  pageCounts_[static_cast<std::size_t>(page)] = count;
}

// Builds an empty store when nothing is committed, else takes up the one already in the region, as
// after a load; in that case the key table is ignored and the loaded indexes stay. Returns 0 when
// there is no region or no memory.
int RecordManager::Initialize(int entryCount, const KeyTableEntry* table) {
  Lock guard(lock_);
  currentPage_ = 0;
  freeWord_ = 0;
  openPage_ = 0;
  dirty_ = false;
  if (!range_.reserved()) return 0;
  if (committed_ == 0) {
    std::memset(bitmap_, 0, sizeof bitmap_);
    // An empty store also reports 0 as its highest record, so only the in-use count tells it from
    // a store holding record 0.
    highestPage_ = inUse_ = highestRecord_ = 0;
    uniqueFlag_ = 0;
    indexes_.clear();
    for (int i = 0; i < entryCount; ++i) {
      // An entry starts a new index unless the one before it is marked as continuing. With three
      // entries of which only the first continues, indexes start at entries 0 and 2; each gets the
      // rest of the table from its first entry on.
      if (i == 0 || !(table[i - 1].flags & kKeyContinues))
        indexes_.push_back(std::make_unique<IndexManager>(this, &table[i], entryCount - i, recordSize_));
      // One flag for the whole store lets inserts and updates skip the uniqueness pass when no
      // index needs it.
      if (table[i].flags & kKeyUnique) uniqueFlag_ = 1;
    }
    if (!commitTo(kCommitStep)) return 0;
    WriteHeader();
    writePageHeader(0, 0, bitmap_);
    pageCounts_.clear();
    setPageCount(0, 0);
    noteWrite();
    return 1;
  }
  const std::uint8_t* b = range_.base();
  highestPage_ = rec::le32(b);
  inUse_ = rec::le32(b + 4);
  highestRecord_ = rec::le32(b + 8);
  uniqueFlag_ = rec::le32(b + 12);
  recordSize_ = rec::le32(b + 16);
  pageCounts_.clear();
  // Only page 0's count is known now; selectPage fills in the others as they are visited.
  setPageCount(0, static_cast<std::uint16_t>(rec::le32(b + kHeaderSize)));
  for (int w = 0; w < 256; ++w) bitmap_[w] = static_cast<std::uint32_t>(rec::le32(b + kHeaderSize + 4 + 4 * w));
  return 1;
}

int RecordManager::SelectPage(int page) {
  Lock guard(lock_);
  return selectPage(page);
}

// Makes `page` the one whose bitmap is in bitmap_. The caller holds the lock. Returns 0 when
// memory for a new page cannot be committed.
int RecordManager::selectPage(int page) {
  if (page == currentPage_) return 1;
  const std::size_t first = pageOffset(page) + kPageHeaderSize;
  // A page is fresh when its slots begin at or beyond the committed end. One that was committed
  // but never opened is read like an old page, and its zero bytes mean no slot in use.
  const bool fresh = first >= committed_;
  // Committing comes before the write-back and the switch, so a failure leaves the current page
  // selected with its changes intact.
  if (fresh && !commitTo(first + 1)) return 0;
  if (dirty_) {
    writePageHeader(currentPage_, pageCounts_[static_cast<std::size_t>(currentPage_)], bitmap_);
    dirty_ = false;
  }
  currentPage_ = page;
  // freeWord_ belongs to the current page: the words below it are full. For another page the
  // search must start over.
  freeWord_ = 0;
  if (!fresh) {
    const std::uint8_t* p = range_.base() + pageOffset(page);
    setPageCount(page, static_cast<std::uint16_t>(rec::le32(p)));
    for (int w = 0; w < 256; ++w) bitmap_[w] = static_cast<std::uint32_t>(rec::le32(p + 4 + 4 * w));
  } else {
    setPageCount(page, 0);
    std::memset(bitmap_, 0, sizeof bitmap_);
    writePageHeader(page, 0, bitmap_);
  }
  return 1;
}

// Brings the region up to date with the members, the current page's bitmap included; Serialize
// relies on this before it writes the raw bytes. Initialize calls it with the lock held, so the
// lock must admit its own thread again.
void RecordManager::WriteHeader() {
  Lock guard(lock_);
  if (dirty_) {
    writePageHeader(currentPage_, pageCounts_[static_cast<std::size_t>(currentPage_)], bitmap_);
    dirty_ = false;
  }
  std::uint8_t* b = range_.base();
  rec::putLe32(b, highestPage_);
  rec::putLe32(b + 4, inUse_);
  rec::putLe32(b + 8, highestRecord_);
  rec::putLe32(b + 12, uniqueFlag_);
  rec::putLe32(b + 16, recordSize_);
}

bool RecordManager::bitSet(int record) {
  const int page = record / kSlotsPerPage, slot = record % kSlotsPerPage;
  // The current page's bitmap in the region may be stale until it is written back, so the member
  // is read instead. Slot 37 is bit 5 of word 1.
  if (page == currentPage_) return (bitmap_[slot / 32] >> (slot % 32)) & 1u;
  const std::uint8_t* p = range_.base() + pageOffset(page) + 4 + 4 * (slot / 32);
  return (static_cast<std::uint32_t>(rec::le32(p)) >> (slot % 32)) & 1u;
}

// Puts the record into the lowest free slot and enters it in every index. Returns its number, or
// -1 when the store is not initialized, a unique key exists already or there is no room.
int RecordManager::InsertRecord(const std::uint8_t* image) {
  Lock guard(lock_);
  if (committed_ == 0) return -1;
  if (uniqueFlag_) {
    for (auto& ix : indexes_)
      if (ix->IsUnique() && ix->FindKey(image) >= 0) return -1;
  }
  int page = -1, slot = 0;
  // No page below openPage_ has a free slot, so the search can start there.
  for (int p = openPage_; p <= highestPage_ && page < 0; ++p) {
    if (static_cast<std::size_t>(p) < pageCounts_.size() && pageCounts_[static_cast<std::size_t>(p)] == kSlotsPerPage)
      continue;
    if (!selectPage(p)) return -1;
    // The count seen before selecting may have been missing or a placeholder; now it is the page's
    // own.
    if (pageCounts_[static_cast<std::size_t>(p)] == kSlotsPerPage) continue;
    for (int w = freeWord_; w < 256; ++w) {
      if (bitmap_[w] == 0xFFFFFFFFu) continue;
      freeWord_ = w;
      page = p;
      // The lowest clear bit is the free slot: word 1 holding 0x0000000F gives 32 + 4 = 36.
      slot = w * 32 + std::countr_zero(~bitmap_[w]);
      break;
    }
  }
  if (page < 0) page = highestPage_ + 1;
  openPage_ = page;
  const int n = page * kSlotsPerPage + slot;
  // The region is of fixed size: a record that would not fit is refused before anything changes.
  const std::size_t end = RecordOffset(n) + static_cast<std::size_t>(recordSize_);
  if (end > regionSize_) return -1;
  if (!selectPage(page)) return -1;
  // Opening a fresh page commits just past its header, so the slot itself may still need another
  // step.
  if (end >= committed_ && !commitTo(std::min(committed_ + kCommitStep, regionSize_))) return -1;
  if (page > highestPage_) highestPage_ = page;
  // Readers without the lock need only see the slot's address in range: no full fence.
  if (n > highestRecord_.load(std::memory_order_relaxed)) highestRecord_.store(n, std::memory_order_release);
  ++inUse_;
  bitmap_[slot / 32] |= 1u << (slot % 32);
  ++pageCounts_[static_cast<std::size_t>(page)];
  // The bit and the count are now newer than the region's page header; selectPage or WriteHeader
  // writes them back.
  dirty_ = true;
  // The layout's records are of one size: a copy of a known length is a few moves, not a call.
  if (recordSize_ == rec::kRecordSize)
    std::memcpy(Slot(n), image, rec::kRecordSize);
  else
    std::memcpy(Slot(n), image, static_cast<std::size_t>(recordSize_));
  for (auto& ix : indexes_) ix->Insert(image, n);
  noteWrite();
  return n;
}

bool RecordManager::IsFull() {
  Lock guard(lock_);
  // Every slot up to the highest record in use: the next one goes right above it.
  if (inUse_ < highestRecord_ + 1) return false;
  return RecordOffset(highestRecord_ + 1) + static_cast<std::size_t>(recordSize_) > regionSize_;
}

// Replaces a live record in place, keeping its number. Returns 0 for a free or unknown number and
// for a key that a unique index refuses.
int RecordManager::UpdateRecord(int record, const std::uint8_t* image) {
  Lock guard(lock_);
  if (record < 0 || record > highestRecord_ || !bitSet(record)) return 0;
  std::uint8_t* slot = Slot(record);
  std::vector<std::uint8_t> old(slot, slot + recordSize_);
  // All unique indexes are asked before the first one is changed, so a refusal leaves every index
  // as it was.
  if (uniqueFlag_) {
    for (auto& ix : indexes_)
      if (ix->IsUnique() && !ix->CanUpdate(old.data(), image)) return 0;
  }
  for (auto& ix : indexes_) ix->Update(old.data(), image, record);
  if (!selectPage(record / kSlotsPerPage)) return 0;
  dirty_ = true;
  std::memcpy(slot, image, static_cast<std::size_t>(recordSize_));
  noteWrite();
  return 1;
}

// Frees the slot for reuse; its bytes stay until a later insert overwrites them.
int RecordManager::DeleteRecord(int record) {
  Lock guard(lock_);
  if (inUse_ == 0) return 0;
  if (record < 0 || record > highestRecord_ || !bitSet(record)) return 0;
  for (auto& ix : indexes_) ix->Remove(record);
  if (!selectPage(record / kSlotsPerPage)) return 0;
  const int slot = record % kSlotsPerPage;
  bitmap_[slot / 32] &= ~(1u << (slot % 32));
  // Both search starts move down to the freed slot, or InsertRecord would pass it by.
  freeWord_ = std::min(freeWord_, slot / 32);
  openPage_ = std::min(openPage_, currentPage_);
  --pageCounts_[static_cast<std::size_t>(currentPage_)];
  dirty_ = true;
  // This is an upper bound, not an exact maximum: it drops by one even when the slot below is free
  // too. With 0 to 5 in use, deleting 4 and then 5 leaves it at 4.
  if (record == highestRecord_) --highestRecord_;
  --inUse_;
  if (generations_.size() <= std::size_t(record)) generations_.resize(std::size_t(record) + 1, 0);
  // The number may be handed out again, so whoever kept it can compare Generation to see that its
  // record has gone.
  ++generations_[std::size_t(record)];
  return 1;
}

std::uint64_t RecordManager::Generation(int record) {
  Lock guard(lock_);
  const std::uint32_t own =
      record >= 0 && std::size_t(record) < generations_.size() ? generations_[std::size_t(record)] : 0;
  // Resets fill the upper half and the record's own deletions the lower: 2 resets and 3 deletions
  // give 8589934595. Either event changes the value.
  return (std::uint64_t(resets_) << 32) | own;
}

bool RecordManager::IsRecordFree(int record) {
  Lock guard(lock_);
  if (record < 0 || record > highestRecord_) return true;
  return !bitSet(record);
}

// The lock covers the check, not later use of the pointer: DeleteRecord can free the slot and
// Reset gives its memory back.
std::uint8_t* RecordManager::GetLiveRecordPtr(int record) {
  Lock guard(lock_);
  if (record < 0 || record > highestRecord_ || !bitSet(record)) return nullptr;
  return Slot(record);
}

// Checks the range only, so a free slot below the highest record is copied as well. At most one
// record's length is copied, however large `length` is.
int RecordManager::ReadRecord(int record, void* buffer, int length) {
  Lock guard(lock_);
  if (record < 0 || record > highestRecord_) return -1;
  if (length > 0) std::memcpy(buffer, Slot(record), static_cast<std::size_t>(std::min(length, recordSize_)));
  return record;
}

// `key` is both input and output: the first keyLength bytes are searched for, then the found
// record's start overwrites the buffer, which must have room for copyLength bytes or one record,
// whichever is less. When nothing is found the buffer and the last position stay as they were.
int RecordManager::FindRecord(void* key, int keyLength, int copyLength, int index) {
  Lock guard(lock_);
  if (index < 0 || index >= static_cast<int>(indexes_.size())) return -1;
  IndexManager& ix = *indexes_[static_cast<std::size_t>(index)];
  const int r = ix.FindPrefix(key, keyLength);
  if (r < 0) return -1;
  lastPosition_ = ix.Cursor();
  if (copyLength > 0) std::memcpy(key, Slot(r), static_cast<std::size_t>(std::min(copyLength, recordSize_)));
  return r;
}

int RecordManager::ReadRecordAt(int position, void* buffer, int length, int index) {
  Lock guard(lock_);
  lastPosition_ = position;
  // With index -1 the position is itself a record number; otherwise it is a place in that index's
  // order.
  if (index == -1) return ReadRecord(position, buffer, length);
  if (index < 0 || index >= static_cast<int>(indexes_.size())) return -1;
  const int r = indexes_[static_cast<std::size_t>(index)]->RecordAtPosition(position);
  if (r < 0) return -1;
  return ReadRecord(r, buffer, length);
}

int RecordManager::LastPosition() {
  Lock guard(lock_);
  return lastPosition_;
}

int RecordManager::HighestRecord() {
  Lock guard(lock_);
  return highestRecord_;
}
int RecordManager::RecordsInUse() {
  Lock guard(lock_);
  return inUse_;
}
int RecordManager::HighestPage() {
  Lock guard(lock_);
  return highestPage_;
}
std::size_t RecordManager::CommittedSize() {
  Lock guard(lock_);
  return committed_;
}
int RecordManager::PageUsedCount(int page) {
  Lock guard(lock_);
  // For the current page the region's count may be stale. For the others the region is read, since
  // pageCounts_ may hold only placeholders.
  if (page == currentPage_) return pageCounts_[static_cast<std::size_t>(page)];
  if (page < 0 || pageOffset(page) + kPageHeaderSize > committed_) return -1;
  return rec::le32(range_.base() + pageOffset(page));
}
int RecordManager::IndexCount() {
  Lock guard(lock_);
  return static_cast<int>(indexes_.size());
}
// The store keeps ownership; Reset or a load destroys the index behind the pointer.
IndexManager* RecordManager::Index(int i) {
  Lock guard(lock_);
  return i >= 0 && i < static_cast<int>(indexes_.size()) ? indexes_[static_cast<std::size_t>(i)].get() : nullptr;
}

// Returns the store to its state before Initialize: with nothing committed, InsertRecord refuses
// until Initialize builds the indexes again. The record size, the expected key table and the
// deletion counts are kept.
void RecordManager::Reset() {
  Lock guard(lock_);
  indexes_.clear();
  if (mapped_) (void)range_.decommit(0, mapped_);
  committed_ = mapped_ = 0;
  highestPage_ = inUse_ = highestRecord_ = currentPage_ = freeWord_ = openPage_ = 0;
  dirty_ = false;
  uniqueFlag_ = 0;
  std::memset(bitmap_, 0, sizeof bitmap_);
  pageCounts_.clear();
  // Every record went: numbers kept from before must not match again.
  ++resets_;
  lastPosition_ = -1;
  noteWrite();
}

// The layout is the committed size in 32 bits, that many raw region bytes, the index count and the
// index objects.
void RecordManager::Serialize(CArchive& ar) {
  Lock guard(lock_);
  if (ar.IsStoring()) {
    WriteHeader();
    ar << static_cast<std::uint32_t>(committed_);
    ar.Write(range_.base(), committed_);
    ar.WriteCount(static_cast<std::uint32_t>(indexes_.size()));
    for (const auto& ix : indexes_) ar.WriteObject(ix.get());
    return;
  }
  std::uint32_t size = 0;
  ar >> size;
  // The size is checked against the region, the smallest store and the bytes left in the archive
  // before Reset, so a refusal here keeps the present contents.
  if (size > regionSize_) refuseStore("committed size above the " + std::to_string(regionSize_ >> 20) + " MB region");
  if (size < kHeaderSize + kPageHeaderSize) refuseStore("committed size below one page header");
  ar.RequireRemaining(size);
  if (!range_.reserved()) throw CArchiveException(CArchiveException::generic, "record store: no address range");
  Reset();
  if (!commitTo(size)) throw CArchiveException(CArchiveException::generic, "record store: cannot commit memory");
  ar.Read(range_.base(), size);
  const std::uint32_t count = ar.ReadCount(2);
  std::vector<std::unique_ptr<IndexManager>> loaded;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto ix = ar.ReadOwned<IndexManager>();
    if (!ix) throw CArchiveException(CArchiveException::badIndex, "record store: index missing");
    ix->SetOwner(this);
    loaded.push_back(std::move(ix));
  }
  // The indexes move in first because validateLoaded walks indexes_; their prefixes are rebuilt
  // only once the record numbers in them have been checked.
  indexes_ = std::move(loaded);
  validateLoaded(size);
  for (auto& ix : indexes_) ix->RebuildPrefixes();
  noteWrite();
}

// Checks the loaded bytes from the outside in, because each step relies on the one before: header
// numbers, then page bitmaps, then key layouts, then index entries. Throws at the first mismatch.
void RecordManager::validateLoaded(std::size_t size) {
  const std::uint8_t* b = range_.base();
  const int highestPage = rec::le32(b), inUse = rec::le32(b + 4), highest = rec::le32(b + 8);
  const int unique = rec::le32(b + 12), recordSize = rec::le32(b + 16);
  // A store created without a record size adopts the loaded one, within 1 to 4096 bytes.
  if (recordSize_ == 0 && recordSize > 0 && recordSize <= 4096) recordSize_ = recordSize;
  if (recordSize != recordSize_)
    refuseStore("record size " + std::to_string(recordSize) + " is not " + std::to_string(recordSize_));
  if (highestPage < 0 || pageOffset(highestPage) + kPageHeaderSize > size)
    refuseStore("highest page lies outside the store");
  if (highest < -1 || highest >= (highestPage + 1) * kSlotsPerPage) refuseStore("highest record number out of range");
  if (highest >= 0 && RecordOffset(highest) + static_cast<std::size_t>(recordSize_) > size)
    refuseStore("highest record lies outside the store");
  if (inUse < 0 || inUse > highest + 1) refuseStore("records-in-use count out of range");
  // Pages above the highest one were never opened: their bytes are still zero.
  for (std::size_t i = pageOffset(highestPage + 1); i < size; ++i)
    if (b[i] != 0) refuseStore("data beyond the highest page");

  std::vector<std::uint8_t> used(static_cast<std::size_t>(highest + 1), 0);
  long long sum = 0;
  for (int p = 0; p <= highestPage; ++p) {
    const std::uint8_t* ph = b + pageOffset(p);
    const int count = rec::le32(ph);
    int bits = 0;
    for (int w = 0; w < 256; ++w) {
      std::uint32_t word = static_cast<std::uint32_t>(rec::le32(ph + 4 + 4 * w));
      bits += std::popcount(word);
      while (word) {
        const int n = p * kSlotsPerPage + w * 32 + std::countr_zero(word);
        // Clears the lowest set bit, so the loop runs once per used slot: 1100 in binary yields
        // bit 2, then bit 3.
        word &= word - 1;
        if (n > highest) refuseStore("slot in use above the highest record number");
        used[static_cast<std::size_t>(n)] = 1;
      }
    }
    if (count != bits) refuseStore("page " + std::to_string(p) + " count does not match its bitmap");
    sum += count;
  }
  if (sum != inUse) refuseStore("records-in-use count does not match the pages");

  bool anyUnique = false;
  for (const auto& ix : indexes_) {
    if (ix->RecordSize() != recordSize_) refuseStore("index record size mismatch");
    // An index without parts would also leave `e` at 0 below, where the entry before it is read.
    if (ix->Parts().empty()) refuseStore("index without key parts");
    for (const KeyPart& kp : ix->Parts())
      if (kp.length == 0 || kp.offset + kp.length > recordSize_) refuseStore("index key outside the record");
    anyUnique = anyUnique || ix->IsUnique();
  }
  if ((unique != 0) != anyUnique) refuseStore("unique flag does not match the indexes");
  if (!expectedKeys_.empty()) {
    // `e` runs through the key table across all indexes, one entry per key part, and must end
    // exactly at the table's end.
    std::size_t e = 0;
    for (const auto& ix : indexes_) {
      if (e >= expectedKeys_.size()) refuseStore("more indexes than the key table");
      const KeyTableEntry& first = expectedKeys_[e];
      if (ix->IsIntegerCompare() != bool(first.flags & kKeyInteger) || ix->IsUnique() != bool(first.flags & kKeyUnique))
        refuseStore("index flags differ from the key table");
      for (const KeyPart& kp : ix->Parts()) {
        if (e >= expectedKeys_.size() || kp.offset != expectedKeys_[e].offset || kp.length != expectedKeys_[e].length)
          refuseStore("index key differs from the key table");
        ++e;
      }
      // The last entry matched still continues, so the table's key has more parts than this index.
      if (expectedKeys_[e - 1].flags & kKeyContinues) refuseStore("index key shorter than the key table's");
    }
    if (e != expectedKeys_.size()) refuseStore("fewer indexes than the key table");
  }

  for (const auto& ix : indexes_) {
    // The right number of entries, none free and none twice, together mean that each record in use
    // is listed exactly once.
    if (ix->EntryCount() != inUse) refuseStore("index does not list every record");
    std::vector<std::uint8_t> seen(used.size(), 0);
    const std::vector<std::int32_t> entries = ix->Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const int n = entries[i];
      if (n < 0 || n > highest || !used[static_cast<std::size_t>(n)])
        refuseStore("index names a free or unknown record");
      if (seen[static_cast<std::size_t>(n)]++) refuseStore("index lists a record twice");
      // Both numbers have passed the range check by now, so comparing their records stays inside
      // the store.
      if (i > 0 && ix->CompareRecords(entries[i - 1], n) > 0) refuseStore("index out of order");
    }
  }
}

}  // namespace layoutdb
