/*
 * Keeps an ordered list of integers in chunks, with an index from each value to a chunk, so that
 * Find can search one chunk instead of the whole list. The base class moves the elements, and the
 * methods here update the index around its calls. The index is a hint: when it names a chunk
 * without the value, or when listedTwice_ says a value may occur more than once, Find scans from
 * the start. Small values use directly addressed pages, the others a hash table with linear
 * probing.
 */
#include "model/database/balanced_array.h"

#include <bit>

namespace layoutdb {

using platform::CArchiveException;

void CBalancedIntArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The count is stored apart from the chunks because they may have spare slots at the end: two
    // chunks of 4 with a count of 5 leave 3 unused.
    ar << static_cast<std::uint32_t>(count_);
    ar.WriteCount(static_cast<std::uint32_t>(chunks_.size()));
    for (const auto& c : chunks_) ar.WriteObject(c.get());
    return;
  }
  std::uint32_t count = 0;
  ar >> count;
  const std::uint32_t n = ar.ReadCount(2);
  // Chunks are gathered in a local vector, so an exception on bad input leaves the present list as
  // it was.
  std::vector<std::unique_ptr<CIntArray>> chunks;
  std::uint64_t slots = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto c = ar.ReadOwned<CIntArray>();
    if (!c) throw CArchiveException(CArchiveException::badIndex, "list chunk missing");
    if (c->data.empty()) throw CArchiveException(CArchiveException::generic, "empty list chunk");
    slots += c->data.size();
    chunks.push_back(std::move(c));
  }
  if (count > slots) throw CArchiveException(CArchiveException::generic, "list count above its slots");
  chunks_ = std::move(chunks);
  count_ = static_cast<int>(count);
  rebuild();
  rebuildHome();
}

void CBalancedIntArray::HomeMap::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  // The size stays a power of two, as the mask needs. For 64 slots the mask is 63 and the shift
  // 58, and a 64-bit number shifted by that lies in 0 to 63.
  const std::size_t size = std::max<std::size_t>(64, old.size() * 2);
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  shift_ = 64 - std::countr_zero(size);
  // put() counts the entries again. It cannot call grow() meanwhile, since the doubled table
  // starts at most a quarter full.
  used_ = 0;
  for (const Slot& s : old)
    if (s.chunk) put(s.value, s.chunk);
}

// Callers pass only values below kDirectLimit. Without make, a missing page gives nullptr and
// nothing is allocated. The returned address lies inside a page, so it survives a later resize of
// direct_.
const CIntArray** CBalancedIntArray::HomeMap::makeDirectSlot(std::uint32_t value, bool make) {
  const std::size_t page = value >> kPageBits;
  if (page >= direct_.size()) {
    if (!make) return nullptr;
    direct_.resize(std::max(page + 1, direct_.size() * 2));
  }
  auto& p = direct_[page];
  if (!p) {
    if (!make) return nullptr;
    p = std::make_unique<Page>();
    p->fill(nullptr);
  }
  return &(*p)[value & ((1u << kPageBits) - 1)];
}

// Answers true when the value had no entry; otherwise the new chunk replaces the old one.
bool CBalancedIntArray::HomeMap::put(std::int32_t value, const CIntArray* chunk) {
  const auto v = static_cast<std::uint32_t>(value);
  if (v < kDirectLimit) {
    const CIntArray** home = directSlot(v, true);
    const bool fresh = *home == nullptr;
    *home = chunk;
    return fresh;
  }
  // At most half the slots are used, so every probe loop reaches an empty slot and ends. With 64
  // slots and 32 entries, the next put gives 66 > 64 and grows first.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  for (std::size_t i = home(value);; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (!s.chunk) {
      s = {value, chunk};
      ++used_;
      return true;
    }
    if (s.value == value) {
      s.chunk = chunk;
      return false;
    }
  }
}

const CIntArray* CBalancedIntArray::HomeMap::get(std::int32_t value) const {
  const auto v = static_cast<std::uint32_t>(value);
  if (v < kDirectLimit) {
    const std::size_t page = v >> kPageBits;
    return page < direct_.size() && direct_[page] ? (*direct_[page])[v & ((1u << kPageBits) - 1)] : nullptr;
  }
  if (slots_.empty()) return nullptr;
  for (std::size_t i = home(value);; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (!s.chunk) return nullptr;
    if (s.value == value) return s.chunk;
  }
}

void CBalancedIntArray::HomeMap::drop(std::int32_t value, const CIntArray* chunk) {
  const auto v = static_cast<std::uint32_t>(value);
  if (v < kDirectLimit) {
    const CIntArray** home = directSlot(v, false);
    if (home && *home == chunk) *home = nullptr;
    return;
  }
  if (slots_.empty()) return;
  std::size_t i = home(value);
  for (;; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (!s.chunk) return;
    if (s.value == value) break;
  }
  // The entry may by now name another chunk that holds the value, and then it must stay.
  if (slots_[i].chunk != chunk) return;
  // Backward shift: the entries after the hole that may move up fill it, so no probe run breaks.
  for (std::size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
    const Slot& s = slots_[j];
    if (!s.chunk) break;
    // With the hole at 6, an entry at 7 whose home is 5 moves up, since 2 >= 1. One whose home is
    // 7 stays, since 0 < 1, as a probe for it would start past the hole.
    const std::size_t h = home(s.value);
    // s may move to i when its home is not in (i, j] (cyclically).
    if (((j - h) & mask_) >= ((j - i) & mask_)) {
      slots_[i] = s;
      i = j;
    }
  }
  slots_[i] = Slot{};
  --used_;
}

void CBalancedIntArray::HomeMap::clear() {
  direct_.clear();
  slots_.clear();
  // With no slots home() must not be used: put grows the table first, and get and drop return
  // early.
  mask_ = 0;
  shift_ = 64;
  used_ = 0;
}

void CBalancedIntArray::note(int i, std::int32_t value) {
  const auto [c, o] = where(i);
  (void)o;
  // An existing entry marks a possible duplicate. The flag stays set until RemoveAll or
  // rebuildHome, even if the duplicate is removed, which costs speed but not correct results.
  if (!home_.put(value, chunks_[c].get())) listedTwice_ = true;
}

void CBalancedIntArray::rebuildHome() {
  home_.clear();
  listedTwice_ = false;
  int position = 0;
  for (const auto& c : chunks_) {
    for (std::int32_t v : c->data) {
      // Stops after count_ elements, so leftover values in spare slots are not indexed.
      if (position++ == count_) return;
      if (home_.get(v))
        listedTwice_ = true;
      else
        home_.put(v, c.get());
    }
  }
}

void CBalancedIntArray::Add(std::int32_t value) {
  if (count_ == SlotCount()) {
    // Every slot is an element: the new one is the last chunk's new last slot.
    growByOne();
    CIntArray& last = *chunks_.back();
    // A family's list grows at its end: a new last chunk gets all its room at once, not in eight
    // steps.
    if (last.data.size() == 1) last.data.reserve(kChunkSlots);
    last.data.back() = value;
    if (!home_.put(value, &last)) listedTwice_ = true;
    return;
  }
  Base::Add(value);
  note(count_ - 1, value);
}

void CBalancedIntArray::InsertAt(int i, std::int32_t value) {
  Base::InsertAt(i, value);
  // Runs after the insertion, when where(i) finds the chunk that now holds the value.
  note(i, value);
}

void CBalancedIntArray::RemoveAt(int i) {
  const auto [c, o] = where(i);
  // Chunk and value are read before the removal shifts the elements. drop() only compares the
  // pointer and does not read through it.
  const CIntArray* chunk = chunks_[c].get();
  const std::int32_t value = chunk->data[static_cast<std::size_t>(o)];
  Base::RemoveAt(i);
  home_.drop(value, chunk);
}

void CBalancedIntArray::RemoveAll() {
  Base::RemoveAll();
  home_.clear();
  listedTwice_ = false;
}

int CBalancedIntArray::Find(std::int32_t value) const {
  const CIntArray* chunk = home_.get(value);
  if (chunk) {
    const auto c = static_cast<std::size_t>(chunk->order);
    for (std::size_t o = 0; o < chunk->data.size(); ++o) {
      const int position = starts_[c] + static_cast<int>(o);
      if (position >= count_) break;
      if (chunk->data[o] == value) {
        // With duplicates the index may name a later chunk: if 7 is in the first chunk and is
        // added again in the fourth, the entry points to the fourth. The scan below then finds the
        // first position.
        if (!listedTwice_) return position;
        break;
      }
    }
  }
  // No entry and no duplicates means the value is absent. An entry whose chunk lacks the value
  // goes on to the scan instead.
  if (!chunk && !listedTwice_) return -1;
  int position = 0;
  for (const auto& c : chunks_) {
    for (std::int32_t v : c->data) {
      if (position == count_) return -1;
      if (v == value) return position;
      ++position;
    }
  }
  return -1;
}

std::vector<std::int32_t> CBalancedIntArray::Elements() const {
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(count_));
  for (const auto& c : chunks_) {
    // The last chunk used is cut at the count: chunks of 4 and 4 with a count of 5 give 4 and then
    // 1.
    const std::size_t take = std::min(c->data.size(), static_cast<std::size_t>(count_) - out.size());
    out.insert(out.end(), c->data.begin(), c->data.begin() + static_cast<long>(take));
    if (static_cast<int>(out.size()) == count_) break;
  }
  return out;
}

}  // namespace layoutdb
