#include "model/database/index_manager.h"

#include <algorithm>
#include <cstring>

#include "model/database/record_format.h"
#include "model/database/record_manager.h"

namespace layoutdb {

using platform::CArchiveException;

const KeyTableEntry kLayoutKeyTable[kLayoutKeyEntries] = {
    {32, 1, kKeyContinues}, {0, 4, kKeyContinues}, {37, 65, 0},  // index 0: type, parent, name
    {0, 4, kKeyContinues},  {37, 65, 0},                         // index 1: parent, name
    {32, 1, kKeyContinues}, {8, 4, 0},                           // index 2: type, volume label
    {32, 1, kKeyContinues}, {12, 4, 0},                          // index 3: type, size
};

IMPLEMENT_SERIAL(IndexManager, CObject, 2)

IndexManager::IndexManager() = default;

IndexManager::IndexManager(RecordManager* owner, const KeyTableEntry* first, int entriesLeft, int recordSize)
    : owner_(owner), recordSize_(recordSize) {
  for (int i = 0; i < entriesLeft; ++i) {
    parts_.push_back({first[i].offset, first[i].length});
    keyLength_ += first[i].length;
    if (!(first[i].flags & kKeyContinues)) break;
  }
  integer_ = (first->flags & kKeyInteger) != 0;
  unique_ = (first->flags & kKeyUnique) != 0;
  chunks_.push_back(std::make_unique<CIntArray>());
  chunks_.back()->data.reserve(100);
  prefixed_ = !integer_;
  if (prefixed_) prefixes_.emplace_back();
  rebuildStarts();
}

IndexManager::Prefix IndexManager::prefixOf(const std::uint8_t* image) const {
  std::uint8_t b[16] = {};
  int at = 0;
  for (const KeyPart& p : parts_) {
    const int n = std::min<int>(p.length, 16 - at);
    std::memcpy(b + at, image + p.offset, static_cast<std::size_t>(n));
    at += n;
    if (at == 16) break;
  }
  auto be64 = [](const std::uint8_t* q) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | q[i];
    return v;
  };
  return {be64(b), be64(b + 8)};
}

void IndexManager::RebuildPrefixes() {
  prefixed_ = false;
  prefixes_.clear();
  lastChunk_ = lastOffset_ = -1;
  if (integer_ || !owner_) return;
  prefixes_.resize(chunks_.size());
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    prefixes_[c].reserve(chunks_[c]->data.size());
    for (std::int32_t e : chunks_[c]->data) prefixes_[c].push_back(prefixOf(slotOf(e)));
  }
  prefixed_ = true;
}

const std::uint8_t* IndexManager::slotOf(int n) const { return owner_->Slot(n); }

int IndexManager::compareBytes(const std::uint8_t* key, const std::uint8_t* r, int n) const {
  if (n <= 0) return 0;
  if (!integer_) {
    const int c = std::memcmp(key, r, static_cast<std::size_t>(n));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  int i = n;
  while (i >= 4) {
    const auto a = static_cast<std::uint32_t>(rec::le32(key + i - 4));
    const auto b = static_cast<std::uint32_t>(rec::le32(r + i - 4));
    if (a != b) return a < b ? -1 : 1;
    i -= 4;
  }
  while (i > 0) {
    --i;
    if (key[i] != r[i]) return key[i] < r[i] ? -1 : 1;
  }
  return 0;
}

int IndexManager::compareKey(const std::uint8_t* image, const std::uint8_t* record) const {
  for (const KeyPart& p : parts_) {
    if (int c = compareBytes(image + p.offset, record + p.offset, p.length)) return c;
  }
  return 0;
}

int IndexManager::comparePrefix(const std::uint8_t* key, int length, const std::uint8_t* record) const {
  int remaining = length;
  for (const KeyPart& p : parts_) {
    if (remaining <= 0) break;
    if (int c = compareBytes(key, record + p.offset, std::min<int>(remaining, p.length))) return c;
    key += p.length;
    remaining -= p.length;
  }
  return 0;
}

int IndexManager::CompareRecords(int a, int b) const { return compareKey(slotOf(a), slotOf(b)); }

bool IndexManager::KeyDiffers(const std::uint8_t* a, const std::uint8_t* b) const {
  for (const KeyPart& p : parts_) {
    if (std::memcmp(a + p.offset, b + p.offset, p.length) != 0) return true;
  }
  return false;
}

bool IndexManager::after(std::int32_t e, const std::uint8_t* image, int record) const {
  const int c = compareKey(image, slotOf(e));
  return c < 0 || (c == 0 && e > record);
}

bool IndexManager::afterAt(int chunk, int offset, const Prefix& key, const std::uint8_t* image, int record) const {
  const std::int32_t e = chunks_[chunk]->data[offset];
  if (!prefixed_) return after(e, image, record);
  const Prefix& p = prefixes_[chunk][offset];
  if (key != p) return key < p;
  const int c = keyLength_ <= 16 ? 0 : compareKey(image, slotOf(e));
  return c < 0 || (c == 0 && e > record);
}

void IndexManager::rebuildStarts() {
  starts_.resize(chunks_.size() + 1);
  int pos = 0;
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    starts_[c] = pos;
    pos += static_cast<int>(chunks_[c]->data.size());
  }
  starts_[chunks_.size()] = pos;
}

// The place of (image, record) in the order: the first entry after it, in the first chunk whose
// last entry is after it (the last chunk when none is).
void IndexManager::locate(const std::uint8_t* image, const Prefix& key, int record, int& chunk, int& offset) const {
  const int n = static_cast<int>(chunks_.size());
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const auto& d = chunks_[mid]->data;
    if (!d.empty() && afterAt(mid, static_cast<int>(d.size()) - 1, key, image, record)) hi = mid;
    else lo = mid + 1;
  }
  chunk = lo == n ? n - 1 : lo;
  const auto& d = chunks_[chunk]->data;
  int a = 0, b = static_cast<int>(d.size());
  while (a < b) {
    const int mid = (a + b) / 2;
    if (afterAt(chunk, mid, key, image, record)) b = mid;
    else a = mid + 1;
  }
  offset = a;
}

// The place locate would find, when it is right after the previous insertion or after the last
// entry: false when neither.
bool IndexManager::hinted(const std::uint8_t* image, const Prefix& key, int record, int& chunk, int& offset) const {
  const int last = static_cast<int>(chunks_.size()) - 1;
  const int lastSize = static_cast<int>(chunks_[last]->data.size());
  if (lastSize > 0 && !afterAt(last, lastSize - 1, key, image, record)) {
    chunk = last;
    offset = lastSize;
    return true;
  }
  // Inside a chunk, after an entry that is not after it and before one that is: no earlier chunk
  // can end after it.
  const int c = lastChunk_, o = lastOffset_;
  if (c < 0 || c > last || o < 0 || o + 1 >= static_cast<int>(chunks_[c]->data.size())) return false;
  if (afterAt(c, o, key, image, record) || !afterAt(c, o + 1, key, image, record)) return false;
  chunk = c;
  offset = o + 1;
  return true;
}

int IndexManager::FindPrefix(const void* keyBytes, int length) {
  if (count_ == 0) return -1;
  const auto* key = static_cast<const std::uint8_t*>(keyBytes);
  // First chunk whose last entry is not below the key, then the first such entry within it.
  const int n = static_cast<int>(chunks_.size());
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const auto& d = chunks_[mid]->data;
    if (!d.empty() && comparePrefix(key, length, slotOf(d.back())) <= 0) hi = mid;
    else lo = mid + 1;
  }
  if (lo == n) return -1;
  const auto& d = chunks_[lo]->data;
  int a = 0, b = static_cast<int>(d.size());
  while (a < b) {
    const int mid = (a + b) / 2;
    if (comparePrefix(key, length, slotOf(d[mid])) <= 0) b = mid;
    else a = mid + 1;
  }
  if (a == static_cast<int>(d.size()) || comparePrefix(key, length, slotOf(d[a])) != 0) return -1;
  cursor_ = starts_[lo] + a;
  currentChunk_ = lo;
  return d[a];
}

int IndexManager::FindKey(const std::uint8_t* image) {
  if (count_ == 0) return -1;
  const int n = static_cast<int>(chunks_.size());
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const auto& d = chunks_[mid]->data;
    if (!d.empty() && compareKey(image, slotOf(d.back())) <= 0) hi = mid;
    else lo = mid + 1;
  }
  if (lo == n) return -1;
  const auto& d = chunks_[lo]->data;
  int a = 0, b = static_cast<int>(d.size());
  while (a < b) {
    const int mid = (a + b) / 2;
    if (compareKey(image, slotOf(d[mid])) <= 0) b = mid;
    else a = mid + 1;
  }
  if (a == static_cast<int>(d.size()) || compareKey(image, slotOf(d[a])) != 0) return -1;
  cursor_ = starts_[lo] + a;
  currentChunk_ = lo;
  return d[a];
}

int IndexManager::FindImage(const std::uint8_t* image) {
  std::vector<std::uint8_t> key;
  key.reserve(static_cast<std::size_t>(keyLength_));
  for (const KeyPart& p : parts_) key.insert(key.end(), image + p.offset, image + p.offset + p.length);
  return FindPrefix(key.data(), keyLength_);
}

bool IndexManager::CanUpdate(const std::uint8_t* oldImage, const std::uint8_t* newImage) {
  if (!KeyDiffers(oldImage, newImage)) return true;
  const int saved = cursor_;
  const bool present = FindKey(newImage) >= 0;
  cursor_ = saved;
  return !present;
}

int IndexManager::Insert(const std::uint8_t* image, int record) {
  if (++insertions_ % kRebalanceEvery == 0) Rebalance();
  if (unique_ && FindKey(image) >= 0) return 0;
  const Prefix key = prefixed_ ? prefixOf(image) : Prefix{};
  if (chunks_.size() == 1 && chunks_[0]->data.empty()) {
    chunks_[0]->data.push_back(record);
    if (prefixed_) prefixes_[0].push_back(key);
    count_ = 1;
    cursor_ = 0;
    currentChunk_ = 0;
    lastChunk_ = lastOffset_ = 0;
    rebuildStarts();
    return 1;
  }
  int chunk, offset;
  if (!hinted(image, key, record, chunk, offset)) locate(image, key, record, chunk, offset);
  auto& d = chunks_[chunk]->data;
  d.insert(d.begin() + offset, record);
  if (prefixed_) prefixes_[chunk].insert(prefixes_[chunk].begin() + offset, key);
  ++count_;
  for (std::size_t c = static_cast<std::size_t>(chunk) + 1; c < starts_.size(); ++c) ++starts_[c];
  cursor_ = starts_[chunk] + offset;
  currentChunk_ = chunk;
  lastChunk_ = chunk;
  lastOffset_ = offset;
  return 1;
}

void IndexManager::removeAt(int chunk, int offset) {
  auto& d = chunks_[chunk]->data;
  d.erase(d.begin() + offset);
  if (prefixed_) prefixes_[chunk].erase(prefixes_[chunk].begin() + offset);
  lastChunk_ = lastOffset_ = -1;
  --count_;
  if (d.empty() && chunks_.size() > 1) {
    chunks_.erase(chunks_.begin() + chunk);
    if (prefixed_) prefixes_.erase(prefixes_.begin() + chunk);
    rebuildStarts();
    if (currentChunk_ >= static_cast<int>(chunks_.size())) currentChunk_ = (static_cast<int>(chunks_.size()) - 1) / 2;
  } else {
    for (std::size_t c = static_cast<std::size_t>(chunk) + 1; c < starts_.size(); ++c) --starts_[c];
  }
  if (cursor_ >= count_) cursor_ = -1;
}

int IndexManager::Remove(int record) {
  if (count_ == 0) return 0;
  const std::uint8_t* image = slotOf(record);
  // Where the record is when equal keys lie in record-number order (always, for indexes this
  // program built)...
  const int n = static_cast<int>(chunks_.size());
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const auto& d = chunks_[mid]->data;
    if (!d.empty() && (after(d.back(), image, record) || d.back() == record)) hi = mid;
    else lo = mid + 1;
  }
  if (lo < n) {
    const auto& d = chunks_[lo]->data;
    int a = 0, b = static_cast<int>(d.size());
    while (a < b) {
      const int mid = (a + b) / 2;
      if (d[mid] == record || after(d[mid], image, record)) b = mid;
      else a = mid + 1;
    }
    if (a < static_cast<int>(d.size()) && d[a] == record) {
      removeAt(lo, a);
      return 1;
    }
  }
  // ...else scan forward from the first entry of the key.
  if (FindKey(image) < 0) return 0;
  int chunk = currentChunk_;
  int offset = cursor_ - starts_[chunk];
  for (; chunk < n; ++chunk, offset = 0) {
    const auto& d = chunks_[chunk]->data;
    for (int i = offset; i < static_cast<int>(d.size()); ++i) {
      if (d[i] == record) {
        removeAt(chunk, i);
        return 1;
      }
    }
  }
  return 0;
}

void IndexManager::Update(const std::uint8_t* oldImage, const std::uint8_t* newImage, int record) {
  if (!KeyDiffers(oldImage, newImage)) return;
  Remove(record);
  Insert(newImage, record);
}

int IndexManager::GetRecordAt(int position) const {
  if (position < 0 || position >= count_) return -1;
  const auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, position);
  const int chunk = static_cast<int>(it - starts_.begin()) - 1;
  return chunks_[chunk]->data[position - starts_[chunk]];
}

int IndexManager::RecordAtPosition(int position) {
  if (position < 0 || position >= count_) return -1;
  int chunk = currentChunk_;
  if (chunk < 0 || chunk >= static_cast<int>(chunks_.size()) || position < starts_[chunk] ||
      position >= starts_[chunk + 1]) {
    if (chunk + 1 < static_cast<int>(chunks_.size()) && position >= starts_[chunk + 1] && position < starts_[chunk + 2]) {
      ++chunk;
    } else {
      const auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, position);
      chunk = static_cast<int>(it - starts_.begin()) - 1;
    }
  }
  currentChunk_ = chunk;
  cursor_ = position;
  return chunks_[chunk]->data[position - starts_[chunk]];
}

void IndexManager::Rebalance() {
  for (std::size_t c = 0; c < chunks_.size();) {
    auto& d = chunks_[c]->data;
    if (d.empty() && chunks_.size() > 1) {
      chunks_.erase(chunks_.begin() + static_cast<long>(c));
      if (prefixed_) prefixes_.erase(prefixes_.begin() + static_cast<long>(c));
      continue;
    }
    if (d.size() >= static_cast<std::size_t>(kSplitAt)) {
      auto tail = std::make_unique<CIntArray>();
      tail->data.assign(d.begin() + kSplitKeep, d.end());
      d.resize(kSplitKeep);
      chunks_.insert(chunks_.begin() + static_cast<long>(c) + 1, std::move(tail));
      if (prefixed_) {
        auto& k = prefixes_[c];
        std::vector<Prefix> rest(k.begin() + kSplitKeep, k.end());
        k.resize(kSplitKeep);
        prefixes_.insert(prefixes_.begin() + static_cast<long>(c) + 1, std::move(rest));
      }
    }
    ++c;
  }
  lastChunk_ = lastOffset_ = -1;
  currentChunk_ = (static_cast<int>(chunks_.size()) - 1) / 2;
  rebuildStarts();
}

std::vector<std::int32_t> IndexManager::Entries() const {
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(count_));
  for (const auto& c : chunks_) out.insert(out.end(), c->data.begin(), c->data.end());
  return out;
}

void IndexManager::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(recordSize_) << static_cast<std::uint32_t>(integer_ ? 1 : 0)
       << static_cast<std::uint32_t>(count_) << static_cast<std::uint32_t>(unique_ ? 1 : 0);
    ar << static_cast<std::uint32_t>(parts_.size());
    for (const KeyPart& p : parts_) ar << p.offset << p.length;
    ar.WriteCount(static_cast<std::uint32_t>(chunks_.size()));
    for (const auto& c : chunks_) ar.WriteObject(c.get());
    return;
  }
  std::uint32_t size = 0, integer = 0, count = 0, unique = 0, partCount = 0;
  ar >> size >> integer >> count >> unique >> partCount;
  if (integer > 1 || unique > 1) throw CArchiveException(CArchiveException::generic, "index flags out of range");
  ar.RequireRemaining(std::uint64_t(partCount) * 4);
  std::vector<KeyPart> parts(partCount);
  int keyLength = 0;
  for (KeyPart& p : parts) {
    ar >> p.offset >> p.length;
    keyLength += p.length;
  }
  const std::uint32_t chunkCount = ar.ReadCount(2);
  std::vector<std::unique_ptr<CIntArray>> chunks;
  chunks.reserve(chunkCount);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < chunkCount; ++i) {
    auto c = ar.ReadOwned<CIntArray>();
    if (!c) throw CArchiveException(CArchiveException::badIndex, "index chunk missing");
    total += c->data.size();
    chunks.push_back(std::move(c));
  }
  if (chunks.empty()) throw CArchiveException(CArchiveException::generic, "index without chunks");
  if (total != count) throw CArchiveException(CArchiveException::generic, "index entry count does not match its chunks");
  if (chunks.size() > 1) {
    for (const auto& c : chunks)
      if (c->data.empty()) throw CArchiveException(CArchiveException::generic, "empty index chunk");
  }
  recordSize_ = static_cast<int>(size);
  integer_ = integer != 0;
  unique_ = unique != 0;
  count_ = static_cast<int>(count);
  parts_ = std::move(parts);
  keyLength_ = keyLength;
  chunks_ = std::move(chunks);
  prefixed_ = false;  // until RebuildPrefixes
  prefixes_.clear();
  lastChunk_ = lastOffset_ = -1;
  cursor_ = -1;
  insertions_ = 0;
  currentChunk_ = 0;
  rebuildStarts();
}

}  // namespace layoutdb
