#pragma once
// RecordManager: the record store of one layout. Every directory and file is a fixed-size record
// in one reserved address range; the range's bytes are also the store's part of the layout file.
//
// Region layout (offsets from the region's start, integers little-endian):
//   0  header: highest page index, records in use, highest record number, unique flag,
//      record size (five 32-bit words)
//   20 + p * (1028 + 8192 * recordSize): page p: used-slot count (32 bits), allocation bitmap
//      (256 words; slot s is bit s%32 of word s/32), 8192 slots of recordSize bytes.
// Record n lives at 1048 + (n / 8192) * pageBytes + (n % 8192) * recordSize.
//
// All members take the store's lock (re-entrant). Record addresses stay valid for the life of
// the store; callers read and write fields through them under the database's node lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/database/block_arena.h"
#include "model/database/index_manager.h"
#include "platform/core/archive.h"
#include "platform/core/reserved_range.h"
#include "platform/core/sync.h"

namespace layoutdb {

class RecordManager : public CObject {
  DECLARE_SERIAL(RecordManager)
 public:
  // 1 GiB of address space: about 8.8 million 122-byte records. Untouched, it costs nothing.
  static constexpr std::size_t kRegionSize = 0x40000000;
  static constexpr std::size_t kSmallestRegion = 0x3C00000;  // 60 MB, when less can be reserved
  static constexpr std::size_t kHeaderSize = 20;
  static constexpr int kSlotsPerPage = 8192;
  static constexpr std::size_t kPageHeaderSize = 4 + 1024;
  // The committed size grows in these steps (it is stored, so they are part of the file), and
  // memory is made as far, one call making 128 small pages: a fresh huge page can cost the adding
  // thread far more than they do, and a larger step only leaves more made and unused.
  static constexpr std::size_t kCommitStep = 0x80000;
  static constexpr std::size_t kMapStep = 0x200000;  // the reserved region's alignment

  // regionSize: the address space reserved (a multiple of kMapStep); a smaller one only for tests.
  explicit RecordManager(int recordSize = 0, std::size_t regionSize = kRegionSize);
  ~RecordManager() override;
  RecordManager(const RecordManager&) = delete;
  RecordManager& operator=(const RecordManager&) = delete;

  // Before Initialize only.
  void SetRecordSize(int size) { recordSize_ = size; }
  int RecordSize() const { return recordSize_; }
  // The key table that loading must find again (the database's nine entries).
  void SetExpectedKeyTable(const KeyTableEntry* table, int entries);

  // A new store (committed size 0): builds the indexes from the key table and commits the first
  // 512 KB. A loaded store: takes the header over from the region. Returns 1; 0 when the region
  // could not be reserved or committed.
  int Initialize(int entryCount, const KeyTableEntry* table);

  // The new record number; -1 when a unique index holds the key already or the region is full.
  int InsertRecord(const std::uint8_t* image);
  // Whether a new record would be refused for want of room (not for its key).
  bool IsFull();
  std::size_t RegionSize() const { return regionSize_; }
  // 1; 0 when the record is free or out of range, or the change would duplicate a unique key.
  int UpdateRecord(int record, const std::uint8_t* image);
  // 1; 0 when the record is free or out of range.
  int DeleteRecord(int record);
  bool IsRecordFree(int record);
  // Changes each time the record is freed, so that a number kept from before tells whether it
  // still names the same entry.
  std::uint64_t Generation(int record);
  // Address of the record; nullptr above the highest record number. Takes no lock.
  std::uint8_t* GetRecordPtr(int record) {
    if (record < 0 || record > highestRecord_.load()) return nullptr;
    return Slot(record);
  }
  // Address of the record; nullptr when it is free or above the highest record number.
  std::uint8_t* GetLiveRecordPtr(int record);
  // The same without the store's lock, for a caller that keeps every change of the store out by
  // other means (the database's node lock, under which all its changes are made).
  std::uint8_t* LiveRecordUnlocked(int record) {
    if (record < 0 || record > highestRecord_.load() || !bitSet(record)) return nullptr;
    return Slot(record);
  }
  // Copies min(length, record size) bytes; the record number, or -1 above the highest.
  int ReadRecord(int record, void* buffer, int length);
  // First record, in the order of `index`, whose key begins with the key bytes; -1 when none. With
  // copyLength, copies the record over `key` (which must have room). Sets the last position.
  int FindRecord(void* key, int keyLength, int copyLength, int index);
  // The record at a position of an index (index -1: the position is the record number).
  int ReadRecordAt(int position, void* buffer, int length, int index);
  int LastPosition();
  // The records of `index` from `position` on, in its order, as ReadRecordAt gives them one by
  // one, under one taking of the lock: `visit(record)` answers whether to go on. The last
  // position is the last one read.
  template <class Visit>
  void VisitFrom(int position, int index, Visit visit) {
    platform::Lock guard(lock_);
    if (index < 0 || index >= static_cast<int>(indexes_.size())) return;
    IndexManager& ix = *indexes_[static_cast<std::size_t>(index)];
    for (;; ++position) {
      lastPosition_ = position;
      const int r = ix.RecordAtPosition(position);
      if (r < 0 || r > highestRecord_ || !visit(r)) return;
    }
  }

  int SelectPage(int page);
  void WriteHeader();

  // Storing: header, committed size, that many region bytes, then the index list. Loading checks
  // everything (sizes, header words, bitmaps, page counts, index contents and order) and throws
  // CArchiveException on anything inconsistent; the database then calls Initialize(0, nullptr).
  void Serialize(CArchive& ar) override;

  // Back to an empty, uninitialised store (after a failed load).
  void Reset();

  platform::CriticalSection& StoreLock() { return lock_; }
  // Where the indexes keep their chunks and key prefixes, under the store's lock.
  BlockArena& IndexArena() { return arena_; }
  // Goes up with every insertion, rewrite, load and reset: a reader that followed every change
  // it made sees whether anyone else changed the records since.
  std::uint64_t Writes() const { return writes_.load(std::memory_order_relaxed); }

  // Inspection (tests, loading checks, the database's record walks).
  int HighestRecord();
  int RecordsInUse();
  int HighestPage();
  std::size_t CommittedSize();
  int PageUsedCount(int page);
  int IndexCount();
  IndexManager* Index(int i);
  const std::uint8_t* RegionBase() const { return range_.base(); }
  std::size_t PageBytes() const { return kPageHeaderSize + std::size_t(kSlotsPerPage) * recordSize_; }
  std::size_t RecordOffset(int record) const {
    return kHeaderSize + kPageHeaderSize + std::size_t(record / kSlotsPerPage) * PageBytes() +
           std::size_t(record % kSlotsPerPage) * recordSize_;
  }
  // Unchecked address of a record slot (indexes, after validation).
  std::uint8_t* Slot(int record) const { return range_.base() + RecordOffset(record); }

 private:
  std::size_t pageOffset(int page) const { return kHeaderSize + std::size_t(page) * PageBytes(); }
  int selectPage(int page);  // SelectPage under the lock the caller holds
  bool bitSet(int record);
  void writePageHeader(int page, std::uint16_t count, const std::uint32_t* bitmap);
  bool commitTo(std::size_t size);
  void validateLoaded(std::size_t committed);
  void setPageCount(int page, std::uint16_t count);
  // Under the lock: no read-modify-write needed.
  void noteWrite() { writes_.store(writes_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

  int recordSize_;
  int highestPage_ = 0;
  int inUse_ = 0;
  // Read without the lock by GetRecordPtr, the call the database makes most: the region never
  // moves, so a number at or below it always names a slot's address.
  std::atomic<int> highestRecord_ = 0;
  std::atomic<std::uint64_t> writes_ = 0;
  int currentPage_ = 0;
  bool dirty_ = false;
  std::uint32_t bitmap_[256] = {};
  int freeWord_ = 0;  // words of bitmap_ below this one are full
  int openPage_ = 0;  // pages below this one were seen full, and nothing was freed in them since
  std::size_t committed_ = 0;
  std::size_t mapped_ = 0;  // committed_ rounded up to a mapping step
  std::size_t regionSize_;
  int uniqueFlag_ = 0;
  platform::CriticalSection lock_;
  platform::ReservedRange range_;
  BlockArena arena_{std::size_t(512) << 20};
  std::vector<std::uint16_t> pageCounts_;
  std::vector<std::uint32_t> generations_;  // by record number; only freed records have one
  std::uint32_t resets_ = 0;
  std::vector<std::unique_ptr<IndexManager>> indexes_;
  int lastPosition_ = -1;
  std::vector<KeyTableEntry> expectedKeys_;
};

}  // namespace layoutdb
