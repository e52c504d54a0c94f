#pragma once
// IndexManager: one sorted index over the records of a record store. Entries are bare record
// numbers kept in chunks; keys are read from the records in place. An index is used only under
// its store's lock.
//
// Keys compare bytewise (or, with the integer flag, as little-endian unsigned numbers). Records of
// equal keys are kept in record-number order, so that removing one finds it by bisection.
//
// Beside each entry a bytewise index keeps the first 16 key bytes (8 where keys are no longer),
// so that placing a new entry reads records only where those bytes tie. A new entry only joins its
// chunk (the first whose last entry sorts after it): new entries wait until the next read or
// rebalance and are then routed together, and the chunk puts its newcomers in order when it is
// next read, split or stored. Every chunk ends with the same entry either way, so the chunks, their splits and the
// stored index are exactly what placing each entry at once would make. A loaded index whose equal
// keys are not in record-number order places each entry at once, as a plain search does.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "model/database/block_arena.h"
#include "model/database/int_array.h"
#include "platform/core/archive.h"

namespace layoutdb {

class RecordManager;

// One entry of a key table: a byte range of the record and its flags.
struct KeyTableEntry {
  std::uint16_t offset;
  std::uint16_t length;
  std::uint16_t flags;
};
inline constexpr std::uint16_t kKeyInteger = 1;    // compare as a little-endian unsigned number
inline constexpr std::uint16_t kKeyUnique = 2;     // the index refuses equal keys
inline constexpr std::uint16_t kKeyContinues = 4;  // the key goes on with the next entry

// The layout database's key table: four indexes.
inline constexpr int kLayoutKeyEntries = 9;
extern const KeyTableEntry kLayoutKeyTable[kLayoutKeyEntries];
enum IndexNumber : int {
  kIndexTypeParentName = 0,  // type, parent, name (70 bytes)
  kIndexParentName = 1,      // parent, name (69 bytes)
  kIndexTypeVolume = 2,      // type, volume-label index (5 bytes)
  kIndexTypeSize = 3,        // type, big-endian size (5 bytes)
};

struct KeyPart {
  std::uint16_t offset;
  std::uint16_t length;
  bool operator==(const KeyPart&) const = default;
};

class IndexManager : public CObject {
  DECLARE_SERIAL(IndexManager)
 public:
  static constexpr int kRebalanceEvery = 600;  // insertions between rebalances
  static constexpr int kSplitAt = 500;         // a chunk of this many entries is split...
  static constexpr int kSplitKeep = 400;       // ...keeping this many
  static constexpr int kChunkRoom = 512;       // entries the part a split keeps has room for
  static constexpr int kRestRoom = 128;        // entries the part split off starts with room for

  IndexManager();  // for loading: no parts, no chunks
  // A key starting at `first` and taking the entries that continue it (at most `entriesLeft`).
  IndexManager(RecordManager* owner, const KeyTableEntry* first, int entriesLeft, int recordSize);
  IndexManager(const IndexManager&) = delete;
  IndexManager& operator=(const IndexManager&) = delete;

  // First entry, in index order, whose key begins with `length` bytes of `key` (the key parts laid
  // end to end); -1 when none. A hit becomes the cursor.
  int Find(const void* key, int length) { return FindPrefix(key, length); }
  int FindPrefix(const void* key, int length);
  // First entry whose whole key equals the key of `image`.
  int FindKey(const std::uint8_t* image);
  // FindPrefix with the key parts of `image`.
  int FindImage(const std::uint8_t* image);
  bool CanUpdate(const std::uint8_t* oldImage, const std::uint8_t* newImage);

  // 1, or 0 when the index is unique and holds the key already.
  int Insert(const std::uint8_t* image, int record);
  // 1 when removed; 0 when the record is not in the index. The record must still hold the
  // contents it was inserted with.
  int Remove(int record);
  void Update(const std::uint8_t* oldImage, const std::uint8_t* newImage, int record);
  bool KeyDiffers(const std::uint8_t* a, const std::uint8_t* b) const;

  // Record number at a position of the index order, -1 past the end. RecordAtPosition also
  // makes the position the cursor.
  int RecordAtPosition(int position);
  int GetRecordAt(int position) const;
  void Rebalance();

  void Serialize(CArchive& ar) override;

  void SetOwner(RecordManager* owner) { owner_ = owner; }
  // After loading, once the records are checked: the kept prefixes and chunk ends start again
  // from the records.
  void RebuildPrefixes();
  int EntryCount() const { return count_; }
  int Cursor() const { return cursor_; }
  int ChunkCount() const {
    flush();
    return static_cast<int>(chunks_.size());
  }
  int ChunkSize(int chunk) const {
    flush();
    return static_cast<int>(chunks_[chunk].size());
  }
  int RecordSize() const { return recordSize_; }
  bool IsUnique() const { return unique_; }
  bool IsIntegerCompare() const { return integer_; }
  int TotalKeyLength() const { return keyLength_; }
  const std::vector<KeyPart>& Parts() const { return parts_; }
  // Every entry in index order.
  std::vector<std::int32_t> Entries() const;
  // <0, 0, >0: the whole key of record a against that of record b.
  int CompareRecords(int a, int b) const;

 private:
  const std::uint8_t* slotOf(int n) const;
  int compareBytes(const std::uint8_t* key, const std::uint8_t* rec, int n) const;
  int compareKey(const std::uint8_t* image, const std::uint8_t* record) const;
  int comparePrefix(const std::uint8_t* key, int length, const std::uint8_t* record) const;
  struct Prefix {
    std::uint64_t hi = 0, lo = 0;
    auto operator<=>(const Prefix&) const = default;
    // As one number: its comparisons take no branch, where the two words' take one each.
    unsigned __int128 wide() const { return static_cast<unsigned __int128>(hi) << 64 | lo; }
  };
  Prefix prefixOf(const std::uint8_t* image) const;
  // Where prefixOf finds the first 16 key bytes: runs of a part that each stay inside one word.
  struct Segment {
    std::uint16_t offset;
    std::uint8_t length;  // 1 to 8
    std::uint8_t shift;   // bits from the top of its word to its first byte
    bool whole;           // a word read from its offset stays inside the record
    std::uint64_t mask;   // its bytes, at the top of a word
    std::uint64_t toLo;   // all ones when it lands in the second word
  };
  void planPrefix();
  Segment segment_[16] = {};
  int segments_ = 0;
  // A chunk's kept prefixes: one word each where keys are at most eight bytes long (the second
  // word is then always zero), two otherwise.
  class PrefixList {
   public:
    PrefixList(ArenaAllocator<std::uint64_t> arena, bool oneWord) : words_(arena), shift_(oneWord ? 0 : 1) {}
    std::size_t size() const { return words_.size() >> shift_; }
    std::size_t capacity() const { return words_.capacity() >> shift_; }
    Prefix operator[](std::size_t i) const {
      return shift_ ? Prefix{words_[2 * i], words_[2 * i + 1]} : Prefix{words_[i], 0};
    }
    Prefix back() const { return (*this)[size() - 1]; }
    void set(std::size_t i, const Prefix& p) {
      if (shift_) {
        words_[2 * i] = p.hi;
        words_[2 * i + 1] = p.lo;
      } else {
        words_[i] = p.hi;
      }
    }
    void push_back(const Prefix& p) {
      words_.push_back(p.hi);
      if (shift_) words_.push_back(p.lo);
    }
    void insert(std::size_t i, const Prefix& p) {
      const std::uint64_t w[2] = {p.hi, p.lo};
      words_.insert(words_.begin() + static_cast<long>(i << shift_), w, w + 1 + shift_);
    }
    void erase(std::size_t i) {
      words_.erase(words_.begin() + static_cast<long>(i << shift_),
                   words_.begin() + static_cast<long>((i + 1) << shift_));
    }
    void reserve(std::size_t n) { words_.reserve(n << shift_); }
    void resize(std::size_t n) { words_.resize(n << shift_); }
    // Entries [from, to) of `other`.
    void assign(const PrefixList& other, std::size_t from, std::size_t to) {
      words_.assign(other.words_.begin() + static_cast<long>(from << shift_),
                    other.words_.begin() + static_cast<long>(to << shift_));
    }
    void swap(PrefixList& other) {
      words_.swap(other.words_);
      std::swap(shift_, other.shift_);
    }
    // The words themselves: the first words of the keys, while one word each.
    std::uint64_t* words() { return words_.data(); }

   private:
    std::vector<std::uint64_t, ArenaAllocator<std::uint64_t>> words_;
    int shift_;
  };
  PrefixList newPrefixList() const;
  using ChunkList = std::vector<std::int32_t, ArenaAllocator<std::int32_t>>;
  ChunkList newChunk() const;
  struct Keyed {
    Prefix key;
    std::int32_t record;
  };
  // Index order of two entries (by kept prefix where it decides).
  bool before(const Keyed& a, const Keyed& b) const {
    if (prefixed_) {
      const auto x = a.key.wide(), y = b.key.wide();
      if (x != y) [[likely]]
        return x < y;
      if (keyLength_ <= 16) return a.record < b.record;
    }
    return beforeByRecords(a.record, b.record);
  }
  bool beforeByRecords(std::int32_t a, std::int32_t b) const;
  // Puts a chunk's entries in order only as far as a split needs: its first kSplitKeep are the
  // smallest, the last of them the largest of those.
  void partitionForSplit(int chunk);
  // True when entry `e` sorts after (image, record).
  bool after(std::int32_t e, const std::uint8_t* image, int record) const;
  // The same for entry `e` whose kept prefix is `ep`, from the prefixes where they decide.
  // (Inline: adding asks it once for every entry.)
  bool afterKeyed(std::int32_t e, const Prefix& ep, const Prefix& key, const std::uint8_t* image, int record) const {
    if (!prefixed_) return after(e, image, record);
    const auto x = key.wide(), y = ep.wide();
    if (x != y) return x < y;
    const int c = keyLength_ <= 16 ? 0 : compareKey(image, slotOf(e));
    return c < 0 || (c == 0 && e > record);
  }
  bool afterAt(int chunk, int offset, const Prefix& key, const std::uint8_t* image, int record) const;
  void locate(const std::uint8_t* image, const Prefix& key, int record, int& chunk, int& offset) const;
  bool hinted(const std::uint8_t* image, const Prefix& key, int record, int& chunk, int& offset) const;
  void insertAtOnce(const std::uint8_t* image, const Prefix& key, int record);
  // The last entry of a chunk once its newcomers are in order.
  std::int32_t tail(int chunk) const { return placeAtOnce_ ? chunks_[chunk].back() : ends_[chunk].record; }
  // Puts the entries that arrived since the last read into their chunks.
  void flush() const;
  // How two entries compare: by record contents alone, by the first word of the kept prefix with
  // the record number, by the whole prefix with it, or by the prefix and then the records.
  enum class Compare { records, word, prefix, prefixThenRecords };
  // Each arrival's chunk into routes_.
  template <Compare kHow>
  void routeAll() const;
  // Puts a chunk's newcomers in order (merged behind its ordered entries).
  void settle(int chunk) const;
  void settleAll() const;
  void freshStarts() const;
  void noteNewcomers();
  void removeAt(int chunk, int offset);
  // Whether every entry sorts strictly after the one before it, by key, then record number.
  bool strictlyOrdered() const;

  RecordManager* owner_ = nullptr;
  // The chunks, their kept prefixes and how many of each chunk's first entries are in order
  // change on reads as newcomers are put in order: the order itself does not.
  mutable std::vector<ChunkList> chunks_;
  mutable std::vector<PrefixList> prefixes_;    // beside chunks_ while prefixed_
  mutable std::vector<int> ordered_;            // per chunk
  mutable std::vector<int> unsettled_;          // chunks that may have newcomers
  mutable std::vector<Keyed> scratch_;          // entries being put in order
  std::vector<unsigned __int128> wideScratch_;  // the same, for keys of at most 8 bytes
  mutable std::vector<Keyed> arrivals_;         // not in a chunk yet, in arrival order
  mutable std::vector<Keyed> ends_;             // per chunk, while !placeAtOnce_
  mutable std::vector<int> routes_;             // per arrival: its chunk
  mutable bool scattered_ = false;              // the last flush's arrivals seldom ran together
  bool prefixed_ = false;
  bool placeAtOnce_ = false;
  // Where the previous entry went (the offset only while placeAtOnce_).
  mutable int lastChunk_ = -1;
  int lastOffset_ = -1;
  mutable std::vector<int> starts_;  // global position of each chunk's first entry, plus the end
  mutable bool startsStale_ = false;
  int recordSize_ = 0;
  int cursor_ = -1;
  int insertions_ = 0;
  mutable int currentChunk_ = 0;
  int count_ = 0;
  int keyLength_ = 0;
  bool integer_ = false;
  bool unique_ = false;
  std::vector<KeyPart> parts_;
  std::vector<std::unique_ptr<CIntArray>> shells_;  // what the chunks are stored as
};

}  // namespace layoutdb
