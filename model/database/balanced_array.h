#pragma once
// Chunked arrays: a list kept in chunks so that inserting moves one chunk's tail only.
//
// Growth by one element gives the last chunk one more slot while it has fewer than 100, else
// appends a chunk of one slot. An insertion grows by one and then also inserts a slot into the
// chunk where the position falls, so chunks may hold more slots than the count: slots at or past
// the count are not elements (they are stored all the same).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/database/int_array.h"

namespace layoutdb {

template <class Chunk, class T>
class BalancedArrayBase {
 public:
  static constexpr std::size_t kChunkSlots = 100;

  int GetSize() const { return count_; }
  int GetCount() const { return count_; }
  int SlotCount() const { return starts_.empty() ? 0 : starts_.back(); }
  int ChunkCount() const { return static_cast<int>(chunks_.size()); }
  int ChunkSlots(int c) const { return static_cast<int>(chunks_[c]->data.size()); }

  // The slot of position i; i must be below SlotCount().
  T& ElementAt(int i) {
    const auto [c, o] = where(i);
    return chunks_[c]->data[o];
  }
  // The value at position i; T{} when i lies past the last slot.
  T GetAt(int i) const {
    if (i < 0 || i >= SlotCount()) return T{};
    const auto [c, o] = where(i);
    return chunks_[c]->data[o];
  }
  void SetAt(int i, T value) { ElementAt(i) = value; }
  void SetAtGrow(int i, T value) {
    while (count_ <= i) growByOne();
    ElementAt(i) = value;
  }
  void Add(T value) { SetAtGrow(count_, value); }
  void InsertAt(int i, T value) {
    growByOne();
    const auto [c, o] = where(i);
    auto& d = chunks_[c]->data;
    d.insert(d.begin() + o, value);
    for (std::size_t k = c + 1; k < starts_.size(); ++k) ++starts_[k];
  }
  void RemoveAt(int i) {
    const auto [c, o] = where(i);
    auto& d = chunks_[c]->data;
    d.erase(d.begin() + o);
    --count_;
    if (d.empty()) {
      chunks_.erase(chunks_.begin() + static_cast<long>(c));
      rebuild();
    } else {
      for (std::size_t k = c + 1; k < starts_.size(); ++k) --starts_[k];
    }
  }
  void RemoveAll() {
    chunks_.clear();
    count_ = 0;
    rebuild();
  }

 protected:
  std::pair<std::size_t, int> where(int i) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, i);
    const auto c = static_cast<std::size_t>(it - starts_.begin()) - 1;
    return {c, i - starts_[c]};
  }
  void growByOne() {
    if (chunks_.empty() || chunks_.back()->data.size() >= kChunkSlots) {
      chunks_.push_back(std::make_unique<Chunk>());
      chunks_.back()->order = static_cast<int>(chunks_.size()) - 1;
      starts_.push_back(starts_.back());
    }
    chunks_.back()->data.push_back(T{});
    ++starts_.back();
    ++count_;
  }
  void rebuild() {
    starts_.assign(chunks_.size() + 1, 0);
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      chunks_[c]->order = static_cast<int>(c);
      starts_[c + 1] = starts_[c] + static_cast<int>(chunks_[c]->data.size());
    }
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<int> starts_{0};
  int count_ = 0;
};

// Record numbers (a family's stored order). Serialized: the count, 32 bits, then the chunks as an
// object array of CIntArray. Each number's chunk is remembered, so that finding a number costs
// one chunk's scan, not the list's.
class CBalancedIntArray : public BalancedArrayBase<CIntArray, std::int32_t> {
  using Base = BalancedArrayBase<CIntArray, std::int32_t>;

 public:
  void Serialize(CArchive& ar);
  // The elements, in order.
  std::vector<std::int32_t> Elements() const;

  void Add(std::int32_t value);
  void InsertAt(int i, std::int32_t value);
  void RemoveAt(int i);
  void RemoveAll();
  // Position of the value (the first one when it is listed twice); -1 when absent.
  int Find(std::int32_t value) const;

 private:
  // Writes through these would bypass the chunk map.
  using Base::ElementAt;
  using Base::SetAt;
  using Base::SetAtGrow;
  void note(int i, std::int32_t value);
  void rebuildHome();

  // Chunk of each number: record numbers (small, dense) index pages directly; other numbers go to
  // open addressing in one array (a node per number cost a malloc and its rehashes a tenth of
  // adding a file, and hashing record numbers a cache miss each).
  class HomeMap {
   public:
    // False when the value had a chunk already (it is replaced).
    bool put(std::int32_t value, const CIntArray* chunk);
    const CIntArray* get(std::int32_t value) const;
    // Forgets the value when its chunk is `chunk`.
    void drop(std::int32_t value, const CIntArray* chunk);
    void clear();

   private:
    struct Slot {
      std::int32_t value = 0;
      const CIntArray* chunk = nullptr;  // null: empty
    };
    // Fibonacci hashing: numbers that follow one another land far apart and evenly.
    std::size_t home(std::int32_t value) const {
      return static_cast<std::size_t>((std::uint64_t{static_cast<std::uint32_t>(value)} * 0x9E3779B97F4A7C15ull) >>
                                      shift_);
    }
    void grow();
    static constexpr std::uint32_t kDirectLimit = 1u << 22;
    static constexpr std::uint32_t kPageBits = 9;
    using Page = std::array<const CIntArray*, std::size_t{1} << kPageBits>;
    const CIntArray** directSlot(std::uint32_t value, bool make) {
      const std::size_t page = value >> kPageBits;
      if (page < direct_.size() && direct_[page]) return &(*direct_[page])[value & ((1u << kPageBits) - 1)];
      return makeDirectSlot(value, make);
    }
    const CIntArray** makeDirectSlot(std::uint32_t value, bool make);

    // By value below kDirectLimit, in pages made on first use (a small family of high record
    // numbers stays small).
    std::vector<std::unique_ptr<Page>> direct_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t used_ = 0;
  };
  HomeMap home_;
  bool listedTwice_ = false;  // some value went in while already listed: the map may miss one
};

template <class T>
struct PointerChunk {
  std::vector<T*> data;
  int order = 0;
};

// Handles (a directory's file cache, a family's handle cache). Never stored; the slots do not
// own what they point to.
template <class T>
class CBalancedObArray : public BalancedArrayBase<PointerChunk<T>, T*> {};

}  // namespace layoutdb
