/*
 * Keeps a list of integers in chunks and finds a value's position without scanning them all. The
 * base class does the chunk work, while home_ maps each value to a chunk holding it and
 * listedTwice_ records that a value may occur more than once. Each edit updates the base and then
 * the map, and Find falls back to a full scan when the map cannot settle the answer.
 */
#include "database/balanced_array.h"


namespace layoutdb {

using platform::CArchiveException;

void CBalancedIntArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(count_);
    ar.WriteCount(static_cast<std::uint32_t>(chunks_.size()));
    for (const auto& c : chunks_) ar.WriteObject(c.get());
    return;
  }
  std::uint32_t count = 0;
  ar >> count;
  const std::uint32_t n = ar.ReadCount(2);
  // Read into a local list first, so a bad archive throws before the present contents are touched.
  std::vector<std::unique_ptr<CIntArray>> chunks;
  std::uint64_t slots = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto c = ar.ReadOwned<CIntArray>();
    if (!c) throw CArchiveException(CArchiveException::badIndex, "list chunk missing");
    if (c->data.empty()) throw CArchiveException(CArchiveException::generic, "empty list chunk");
    slots += c->data.size();
    chunks.push_back(std::move(c));
  }
  // Fewer elements than slots is accepted: the slots past count_ are ignored by every walk here.
  if (count > slots) throw CArchiveException(CArchiveException::generic, "list count above its slots");
  chunks_ = std::move(chunks);
  count_ = static_cast<int>(count);
  rebuild();
  rebuildHome();
}

void CBalancedIntArray::note(int i, std::int32_t value) {
  const auto [c, o] = where(i);
  (void)o;
  auto [it, fresh] = home_.try_emplace(value, chunks_[c].get());
  if (!fresh) {
    // Stays set until the list is emptied or the map rebuilt, even if the duplicate is removed.
    listedTwice_ = true;
    it->second = chunks_[c].get();
  }
}

void CBalancedIntArray::rebuildHome() {
  home_.clear();
  listedTwice_ = false;
  home_.reserve(static_cast<std::size_t>(count_));
  int position = 0;
  for (const auto& c : chunks_) {
    for (std::int32_t v : c->data) {
      if (position++ == count_) return;
      if (!home_.try_emplace(v, c.get()).second) listedTwice_ = true;
    }
  }
}

void CBalancedIntArray::Add(std::int32_t value) {
  Base::Add(value);
  note(count_ - 1, value);
}

void CBalancedIntArray::InsertAt(int i, std::int32_t value) {
  Base::InsertAt(i, value);
  note(i, value);
}

void CBalancedIntArray::RemoveAt(int i) {
  const auto [c, o] = where(i);
  const CIntArray* chunk = chunks_[c].get();
  // Read before the base removes the element, as the map is keyed by value.
  const std::int32_t value = chunk->data[static_cast<std::size_t>(o)];
  Base::RemoveAt(i);
  auto it = home_.find(value);
  // An entry naming another chunk belongs to a remaining duplicate and must stay.
  if (it != home_.end() && it->second == chunk) home_.erase(it);
}

void CBalancedIntArray::RemoveAll() {
  Base::RemoveAll();
  home_.clear();
  listedTwice_ = false;
}

int CBalancedIntArray::Find(std::int32_t value) const {
  auto it = home_.find(value);
  if (it != home_.end()) {
    const CIntArray* chunk = it->second;
    const auto c = static_cast<std::size_t>(chunk->order);
    for (std::size_t o = 0; o < chunk->data.size(); ++o) {
      // With starts_[c] at 100, slot 3 is position 103.
      const int position = starts_[c] + static_cast<int>(o);
      if (position >= count_) break;
      if (chunk->data[o] == value) {
        // With duplicates this hit may not be the first one, so the scan below looks from the
        // start.
        if (!listedTwice_) return position;
        break;
      }
    }
  }
  if (it == home_.end() && !listedTwice_) return -1;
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
    for (std::int32_t v : c->data) {
      if (static_cast<int>(out.size()) == count_) return out;
      out.push_back(v);
    }
  }
  return out;
}

}  // namespace layoutdb
