#include "model/database/index_manager.h"

#include <algorithm>
#include <cstring>

#include "model/database/record_format.h"
#include "model/database/record_manager.h"

namespace layoutdb {

using platform::CArchiveException;

const KeyTableEntry kLayoutKeyTable[kLayoutKeyEntries] = {
    {32, 1, kKeyContinues},
    {0, 4, kKeyContinues},
    {37, 65, 0},  // index 0: type, parent, name
    {0, 4, kKeyContinues},
    {37, 65, 0},  // index 1: parent, name
    {32, 1, kKeyContinues},
    {8, 4, 0},  // index 2: type, volume label
    {32, 1, kKeyContinues},
    {12, 4, 0},  // index 3: type, size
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
  chunks_.push_back(newChunk());
  chunks_.back().reserve(100);
  ordered_.push_back(0);
  ends_.push_back({{}, -1});
  prefixed_ = !integer_;
  planPrefix();
  if (prefixed_) {
    prefixes_.push_back(newPrefixList());
  }
  freshStarts();
}

IndexManager::PrefixList IndexManager::newPrefixList() const {
  return PrefixList(ArenaAllocator<std::uint64_t>(owner_ ? &owner_->IndexArena() : nullptr), keyLength_ <= 8);
}

IndexManager::ChunkList IndexManager::newChunk() const {
  return ChunkList(ArenaAllocator<std::int32_t>(owner_ ? &owner_->IndexArena() : nullptr));
}

void IndexManager::planPrefix() {
  segments_ = 0;
  int at = 0;
  for (const KeyPart& p : parts_) {
    for (int i = 0; i < p.length && at < 16;) {
      // A run of the part's bytes that stays within one of the two words.
      const int n = std::min({p.length - i, 8 - at % 8, 16 - at});
      Segment& g = segment_[segments_++];
      g.offset = static_cast<std::uint16_t>(p.offset + i);
      g.length = static_cast<std::uint8_t>(n);
      g.shift = static_cast<std::uint8_t>(8 * (at % 8));
      g.whole = p.offset + i + 8 <= recordSize_;
      g.mask = ~std::uint64_t(0) << (64 - 8 * n);
      g.toLo = -std::uint64_t(at >= 8);
      i += n;
      at += n;
    }
    if (at == 16) break;
  }
}

IndexManager::Prefix IndexManager::prefixOf(const std::uint8_t* image) const {
  // Each run read as one big-endian word and masked into place: a few loads rather than a
  // shift per byte.
  std::uint64_t hi = 0, lo = 0;
  for (int s = 0; s < segments_; ++s) {
    const Segment& g = segment_[s];
    std::uint64_t v;
    if (g.whole) [[likely]] {
      std::uint64_t raw;
      std::memcpy(&raw, image + g.offset, 8);
      v = __builtin_bswap64(raw) & g.mask;
    } else {
      v = 0;
      for (int i = 0; i < g.length; ++i) v |= std::uint64_t(image[g.offset + i]) << (56 - 8 * i);
    }
    v >>= g.shift;
    // Into one word or the other without a branch (the runs of the indexes take turns).
    hi |= v & ~g.toLo;
    lo |= v & g.toLo;
  }
  return {hi, lo};
}

bool IndexManager::strictlyOrdered() const {
  std::int32_t previous = -1;
  bool first = true;
  for (const auto& c : chunks_) {
    for (std::int32_t e : c) {
      if (!first) {
        const int k = compareKey(slotOf(previous), slotOf(e));
        if (k > 0 || (k == 0 && previous >= e)) return false;
      }
      first = false;
      previous = e;
    }
  }
  return true;
}

void IndexManager::RebuildPrefixes() {
  prefixed_ = false;
  prefixes_.clear();
  ends_.clear();
  lastChunk_ = lastOffset_ = -1;
  placeAtOnce_ = true;
  if (!owner_) return;
  ordered_.assign(chunks_.size(), 0);
  for (std::size_t c = 0; c < chunks_.size(); ++c) ordered_[c] = static_cast<int>(chunks_[c].size());
  unsettled_.clear();
  if (!integer_) {
    prefixes_.reserve(chunks_.size());
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      prefixes_.push_back(newPrefixList());
      prefixes_[c].reserve(chunks_[c].size());
      for (std::int32_t e : chunks_[c]) prefixes_[c].push_back(prefixOf(slotOf(e)));
    }
    prefixed_ = true;
  }
  // An index this program stored is in (key, record number) order; another one is placed into
  // entry by entry, as before.
  placeAtOnce_ = !strictlyOrdered();
  if (placeAtOnce_) return;
  ends_.assign(chunks_.size(), {{}, -1});
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    if (chunks_[c].empty()) continue;
    ends_[c].record = chunks_[c].back();
    if (prefixed_) ends_[c].key = prefixes_[c].back();
  }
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
  const std::int32_t e = chunks_[chunk][offset];
  return afterKeyed(e, prefixed_ ? prefixes_[chunk][offset] : Prefix{}, key, image, record);
}

void IndexManager::freshStarts() const {
  starts_.resize(chunks_.size() + 1);
  int pos = 0;
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    starts_[c] = pos;
    pos += static_cast<int>(chunks_[c].size());
  }
  starts_[chunks_.size()] = pos;
  startsStale_ = false;
}

bool IndexManager::beforeByRecords(std::int32_t a, std::int32_t b) const {
  const int c = compareKey(slotOf(a), slotOf(b));
  return c < 0 || (c == 0 && a < b);
}

void IndexManager::partitionForSplit(int chunk) {
  auto& d = chunks_[chunk];
  const int size = static_cast<int>(d.size());
  if (ordered_[chunk] == size) return;
  if (prefixed_ && keyLength_ <= 8) {
    // Keys of at most eight bytes: the first word and the record number make one number.
    using Wide = unsigned __int128;
    std::vector<Wide>& all = wideScratch_;
    all.resize(static_cast<std::size_t>(size));
    std::uint64_t* keys = prefixes_[chunk].words();
    for (int i = 0; i < size; ++i)
      all[static_cast<std::size_t>(i)] = Wide(keys[i]) << 64 | static_cast<std::uint32_t>(d[i]);
    std::nth_element(all.begin(), all.begin() + (kSplitKeep - 1), all.end());
    for (int i = 0; i < size; ++i) {
      const Wide v = all[static_cast<std::size_t>(i)];
      d[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
      keys[i] = static_cast<std::uint64_t>(v >> 64);
    }
    ordered_[chunk] = 0;
    return;
  }
  std::vector<Keyed>& all = scratch_;
  all.resize(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) all[static_cast<std::size_t>(i)] = {prefixed_ ? prefixes_[chunk][i] : Prefix{}, d[i]};
  auto cut = all.begin() + (kSplitKeep - 1);
  // The largest of the first part lands at its end: that part's last entry once it is in order.
  if (prefixed_ && keyLength_ <= 16) {
    // The kept prefixes decide alone: one comparison of three words, without branches.
    std::nth_element(all.begin(), cut, all.end(), [](const Keyed& a, const Keyed& b) {
      const auto x = a.key.wide(), y = b.key.wide();
      return (x < y) | ((x == y) & (a.record < b.record));
    });
  } else if (prefixed_) {
    // Longer keys: the prefixes decide all but a tie, where the records are read.
    std::nth_element(all.begin(), cut, all.end(), [this](const Keyed& a, const Keyed& b) {
      const auto x = a.key.wide(), y = b.key.wide();
      if (x != y) [[likely]]
        return x < y;
      return beforeByRecords(a.record, b.record);
    });
  } else {
    std::nth_element(all.begin(), cut, all.end(), [this](const Keyed& a, const Keyed& b) { return before(a, b); });
  }
  for (int i = 0; i < size; ++i) {
    d[i] = all[static_cast<std::size_t>(i)].record;
    if (prefixed_) prefixes_[chunk].set(static_cast<std::size_t>(i), all[static_cast<std::size_t>(i)].key);
  }
  ordered_[chunk] = 0;
}

void IndexManager::settle(int chunk) const {
  auto& d = chunks_[chunk];
  const int done = ordered_[chunk];
  const int size = static_cast<int>(d.size());
  if (done == size) return;
  using Entry = Keyed;
  std::vector<Entry>& fresh = scratch_;
  fresh.clear();
  for (int i = done; i < size; ++i) fresh.push_back({prefixed_ ? prefixes_[chunk][i] : Prefix{}, d[i]});
  std::sort(fresh.begin(), fresh.end(), [this](const Entry& a, const Entry& b) { return before(a, b); });
  // Merged from the back: the ordered entries above the smallest newcomer move up, the others stay.
  int i = done - 1, j = static_cast<int>(fresh.size()) - 1, w = size - 1;
  PrefixList* keys = prefixed_ ? &prefixes_[chunk] : nullptr;
  auto later = [&](int at, const Entry& n) {
    if (keys) {
      const auto k = (*keys)[static_cast<std::size_t>(at)].wide();
      if (k != n.key.wide()) return n.key.wide() < k;
      if (keyLength_ <= 16) return d[at] > n.record;
    }
    return after(d[at], slotOf(n.record), n.record);
  };
  while (j >= 0) {
    const Entry& n = fresh[static_cast<std::size_t>(j)];
    if (i >= 0 && later(i, n)) {
      d[w] = d[i];
      if (keys) keys->set(static_cast<std::size_t>(w), (*keys)[static_cast<std::size_t>(i)]);
      --i;
    } else {
      d[w] = n.record;
      if (keys) keys->set(static_cast<std::size_t>(w), n.key);
      --j;
    }
    --w;
  }
  ordered_[chunk] = size;
}

void IndexManager::settleAll() const {
  for (int c : unsettled_)
    if (c < static_cast<int>(chunks_.size())) settle(c);
  unsettled_.clear();
}

// The place of (image, record) in the order: the first entry after it, in the first chunk whose
// last entry is after it (the last chunk when none is).
void IndexManager::locate(const std::uint8_t* image, const Prefix& key, int record, int& chunk, int& offset) const {
  const int n = static_cast<int>(chunks_.size());
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const auto& d = chunks_[mid];
    if (!d.empty() && afterAt(mid, static_cast<int>(d.size()) - 1, key, image, record))
      hi = mid;
    else
      lo = mid + 1;
  }
  chunk = lo == n ? n - 1 : lo;
  const auto& d = chunks_[chunk];
  int a = 0, b = static_cast<int>(d.size());
  while (a < b) {
    const int mid = (a + b) / 2;
    if (afterAt(chunk, mid, key, image, record))
      b = mid;
    else
      a = mid + 1;
  }
  offset = a;
}

// The place locate would find, when it is right after the previous insertion or after the last
// entry: false when neither.
bool IndexManager::hinted(const std::uint8_t* image, const Prefix& key, int record, int& chunk, int& offset) const {
  const int last = static_cast<int>(chunks_.size()) - 1;
  const int lastSize = static_cast<int>(chunks_[last].size());
  if (lastSize > 0 && !afterAt(last, lastSize - 1, key, image, record)) {
    chunk = last;
    offset = lastSize;
    return true;
  }
  // Inside a chunk, after an entry that is not after it and before one that is: no earlier chunk
  // can end after it.
  const int c = lastChunk_, o = lastOffset_;
  if (c < 0 || c > last || o < 0 || o + 1 >= static_cast<int>(chunks_[c].size())) return false;
  if (afterAt(c, o, key, image, record) || !afterAt(c, o + 1, key, image, record)) return false;
  chunk = c;
  offset = o + 1;
  return true;
}

int IndexManager::FindPrefix(const void* keyBytes, int length) {
  flush();
  if (count_ == 0) return -1;
  const auto* key = static_cast<const std::uint8_t*>(keyBytes);
  // A key of at most 16 bytes compares with the kept prefixes alone: no record is read.
  const bool kept = prefixed_ && length >= 0 && length <= 16;
  Prefix q, mask;
  if (kept) {
    std::uint8_t b[16] = {}, m[16] = {};
    std::memcpy(b, key, static_cast<std::size_t>(length));
    std::memset(m, 0xFF, static_cast<std::size_t>(length));
    auto word = [](const std::uint8_t* p) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
      return v;
    };
    q = {word(b), word(b + 8)};
    mask = {word(m), word(m + 8)};
  }
  auto keptOrder = [&](const Prefix& p) {
    const Prefix masked{p.hi & mask.hi, p.lo & mask.lo};
    return q < masked ? -1 : q == masked ? 0 : 1;
  };
  // First chunk whose last entry is not below the key, then the first such entry within it.
  const int n = static_cast<int>(chunks_.size());
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    int c;
    if (chunks_[mid].empty())
      c = 1;
    else if (kept)
      c = keptOrder(placeAtOnce_ ? prefixes_[mid].back() : ends_[mid].key);
    else
      c = comparePrefix(key, length, slotOf(tail(mid)));
    if (c <= 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo == n) return -1;
  if (kept && ordered_[lo] < static_cast<int>(chunks_[lo].size())) {
    // Newcomers are put in order only when the chunk holds a match.
    const auto& keys = prefixes_[lo];
    int a = 0, b = ordered_[lo];
    while (a < b) {
      const int mid = (a + b) / 2;
      if (keptOrder(keys[mid]) <= 0)
        b = mid;
      else
        a = mid + 1;
    }
    bool match = a < ordered_[lo] && keptOrder(keys[a]) == 0;
    for (std::size_t i = static_cast<std::size_t>(ordered_[lo]); !match && i < keys.size(); ++i)
      match = keptOrder(keys[i]) == 0;
    if (!match) return -1;
  }
  settle(lo);
  const auto& d = chunks_[lo];
  auto order = [&](int at) {
    return kept ? keptOrder(prefixes_[lo][static_cast<std::size_t>(at)]) : comparePrefix(key, length, slotOf(d[at]));
  };
  int a = 0, b = static_cast<int>(d.size());
  while (a < b) {
    const int mid = (a + b) / 2;
    if (order(mid) <= 0)
      b = mid;
    else
      a = mid + 1;
  }
  if (a == static_cast<int>(d.size()) || order(a) != 0) return -1;
  if (startsStale_) freshStarts();
  cursor_ = starts_[lo] + a;
  currentChunk_ = lo;
  return d[a];
}

int IndexManager::FindKey(const std::uint8_t* image) {
  flush();
  if (count_ == 0) return -1;
  const int n = static_cast<int>(chunks_.size());
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (!chunks_[mid].empty() && compareKey(image, slotOf(tail(mid))) <= 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo == n) return -1;
  settle(lo);
  const auto& d = chunks_[lo];
  int a = 0, b = static_cast<int>(d.size());
  while (a < b) {
    const int mid = (a + b) / 2;
    if (compareKey(image, slotOf(d[mid])) <= 0)
      b = mid;
    else
      a = mid + 1;
  }
  if (a == static_cast<int>(d.size()) || compareKey(image, slotOf(d[a])) != 0) return -1;
  if (startsStale_) freshStarts();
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

void IndexManager::insertAtOnce(const std::uint8_t* image, const Prefix& key, int record) {
  int chunk, offset;
  if (!hinted(image, key, record, chunk, offset)) locate(image, key, record, chunk, offset);
  auto& d = chunks_[chunk];
  d.insert(d.begin() + offset, record);
  if (prefixed_) prefixes_[chunk].insert(static_cast<std::size_t>(offset), key);
  ordered_[chunk] = static_cast<int>(d.size());
  lastChunk_ = chunk;
  lastOffset_ = offset;
}

int IndexManager::Insert(const std::uint8_t* image, int record) {
  if (++insertions_ % kRebalanceEvery == 0) Rebalance();
  if (unique_ && FindKey(image) >= 0) return 0;
  startsStale_ = true;
  ++count_;
  if (count_ > 1 && !placeAtOnce_) {
    // Placed in its chunk at the next read or rebalance, with the others that came meanwhile. The
    // prefix goes straight from the registers it comes back in to its place: a copy through the
    // stack would be read back as one word made by two stores, which waits.
    Keyed& k = arrivals_.emplace_back();
    if (prefixed_) k.key = prefixOf(image);
    k.record = record;
    // One that sorts after every entry placed (a run of equal keys, say) goes straight to the end
    // of the last chunk, where the flush would put it.
    const auto last = chunks_.size() - 1;
    if (!afterKeyed(ends_[last].record, ends_[last].key, k.key, image, record)) {
      auto& d = chunks_[last];
      if (ordered_[last] == static_cast<int>(d.size())) ++ordered_[last];
      d.push_back(record);
      if (prefixed_) prefixes_[last].push_back(k.key);
      ends_[last] = k;
      arrivals_.pop_back();
    }
    return 1;
  }
  const Prefix key = prefixed_ ? prefixOf(image) : Prefix{};
  if (count_ == 1) {
    // The only chunk, empty.
    chunks_[0].push_back(record);
    if (prefixed_) prefixes_[0].push_back(key);
    ordered_[0] = 1;
    lastChunk_ = lastOffset_ = 0;
    if (!placeAtOnce_) {
      ends_[0] = {key, record};
    }
    return 1;
  }
  insertAtOnce(image, key, record);
  return 1;
}

void IndexManager::flush() const {
  if (arrivals_.empty()) return;
  // Each arrival's chunk first: the searches read only the chunk ends, which stay in the cache.
  routes_.resize(arrivals_.size());
  if (!prefixed_)
    routeAll<Compare::records>();
  else if (keyLength_ <= 8)
    routeAll<Compare::word>();
  else if (keyLength_ <= 16)
    routeAll<Compare::prefix>();
  else
    routeAll<Compare::prefixThenRecords>();
  // Then the entries go in.
  const std::size_t count = arrivals_.size();
  const int last = static_cast<int>(chunks_.size()) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const Keyed& e = arrivals_[i];
    const int chunk = routes_[i];
    auto& d = chunks_[chunk];
    const bool inOrder = ordered_[chunk] == static_cast<int>(d.size());
    d.push_back(e.record);
    if (prefixed_) prefixes_[chunk].push_back(e.key);
    if (chunk == last && !afterKeyed(ends_[last].record, ends_[last].key, e.key, slotOf(e.record), e.record)) {
      // After every entry: it ends the chunk, and an ordered chunk stays ordered.
      ends_[last] = e;
      if (inOrder) ++ordered_[chunk];
    } else if (inOrder) {
      unsettled_.push_back(chunk);
    }
  }
  arrivals_.clear();
}

// Into the first chunk whose last entry is after it; past every chunk's end, into the last. The
// ends are read as they were before the flush: only the last chunk's end moves, and what is past
// its old end goes to the last chunk either way.
template <IndexManager::Compare kHow>
void IndexManager::routeAll() const {
  const int n = static_cast<int>(chunks_.size());
  const Keyed* ends = ends_.data();
  const std::size_t count = arrivals_.size();
  // Whether chunk c's last entry sorts after arrival e.
  auto endAfter = [&](int c, const Keyed& e) -> bool {
    const Keyed& t = ends[c];
    if constexpr (kHow == Compare::word) {
      // Keys of at most eight bytes: the first word and the record number make one number.
      using Wide = unsigned __int128;
      return (Wide(e.key.hi) << 64 | static_cast<std::uint32_t>(e.record)) <
             (Wide(t.key.hi) << 64 | static_cast<std::uint32_t>(t.record));
    } else if constexpr (kHow == Compare::prefix) {
      const auto k = e.key.wide(), w = t.key.wide();
      return (k < w) | ((k == w) & (t.record > e.record));
    } else {
      if constexpr (kHow == Compare::prefixThenRecords) {
        const auto k = e.key.wide(), w = t.key.wide();
        if (k != w) [[likely]]
          return k < w;
      }
      return after(t.record, slotOf(e.record), e.record);
    }
  };
  // Halved by arithmetic rather than by a branch: which half it goes to is a coin toss.
  auto search = [&](int lo, int hi, const Keyed& e) {
    int len = hi - lo;
    for (; len > 1; len -= len / 2) lo += (len / 2) & -static_cast<int>(!endAfter(lo + len / 2 - 1, e));
    if (len == 1 && !endAfter(lo, e)) ++lo;
    return lo == n ? n - 1 : lo;
  };
  std::size_t i = 0;
  // How many arrivals land where the one before went: the next flush searches by that.
  int previous = lastChunk_, hits = 0;
  if (kHow != Compare::records && scattered_) {
    // Arrivals that land anywhere (sizes, say): four searches at once, whose steps overlap.
    for (; i + 4 <= count; i += 4) {
      const Keyed* e = &arrivals_[i];
      int lo[4] = {0, 0, 0, 0};
      int len = n;
      for (; len > 1; len -= len / 2) {
        const int half = len / 2;
        for (int j = 0; j < 4; ++j) lo[j] += half & -static_cast<int>(!endAfter(lo[j] + half - 1, e[j]));
      }
      for (int j = 0; j < 4; ++j) {
        if (len == 1 && !endAfter(lo[j], e[j])) ++lo[j];
        const int chunk = lo[j] == n ? n - 1 : lo[j];
        routes_[i + static_cast<std::size_t>(j)] = chunk;
        hits += chunk == previous;
        previous = chunk;
      }
    }
  }
  // Runs of entries (one directory's files) go to one chunk: the previous one is tried first.
  int guess = previous;
  for (; i < count; ++i) {
    const Keyed& e = arrivals_[i];
    int chunk;
    if (guess >= 0 && guess < n && (guess == 0 || !endAfter(guess - 1, e))) {
      chunk = endAfter(guess, e) ? guess : search(guess + 1, n, e);
      hits += chunk == guess;
    } else {
      chunk = search(0, n, e);
    }
    routes_[i] = guess = chunk;
  }
  lastChunk_ = guess;
  if (count >= 64) scattered_ = hits < static_cast<int>(count) / 2;
}

void IndexManager::removeAt(int chunk, int offset) {
  auto& d = chunks_[chunk];
  d.erase(d.begin() + offset);
  if (prefixed_) prefixes_[chunk].erase(static_cast<std::size_t>(offset));
  ordered_[chunk] = static_cast<int>(d.size());
  lastChunk_ = lastOffset_ = -1;
  --count_;
  startsStale_ = true;
  if (d.empty() && chunks_.size() > 1) {
    chunks_.erase(chunks_.begin() + chunk);
    ordered_.erase(ordered_.begin() + chunk);
    if (prefixed_) prefixes_.erase(prefixes_.begin() + chunk);
    if (!placeAtOnce_) {
      ends_.erase(ends_.begin() + chunk);
    }
    if (currentChunk_ >= static_cast<int>(chunks_.size())) currentChunk_ = (static_cast<int>(chunks_.size()) - 1) / 2;
  } else if (!placeAtOnce_ && !d.empty()) {
    ends_[chunk] = {prefixed_ ? prefixes_[chunk].back() : Prefix{}, d.back()};
  }
  if (cursor_ >= count_) cursor_ = -1;
}

int IndexManager::Remove(int record) {
  flush();
  if (count_ == 0) return 0;
  settleAll();
  const std::uint8_t* image = slotOf(record);
  // Where the record is when equal keys lie in record-number order (always, for indexes this
  // program built)...
  const int n = static_cast<int>(chunks_.size());
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const auto& d = chunks_[mid];
    if (!d.empty() && (after(d.back(), image, record) || d.back() == record))
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo < n) {
    const auto& d = chunks_[lo];
    int a = 0, b = static_cast<int>(d.size());
    while (a < b) {
      const int mid = (a + b) / 2;
      if (d[mid] == record || after(d[mid], image, record))
        b = mid;
      else
        a = mid + 1;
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
    const auto& d = chunks_[chunk];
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
  flush();
  if (position < 0 || position >= count_) return -1;
  if (startsStale_) freshStarts();
  const auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, position);
  const int chunk = static_cast<int>(it - starts_.begin()) - 1;
  settle(chunk);
  return chunks_[chunk][position - starts_[chunk]];
}

int IndexManager::RecordAtPosition(int position) {
  flush();
  if (position < 0 || position >= count_) return -1;
  if (startsStale_) freshStarts();
  int chunk = currentChunk_;
  if (chunk < 0 || chunk >= static_cast<int>(chunks_.size()) || position < starts_[chunk] ||
      position >= starts_[chunk + 1]) {
    if (chunk + 1 < static_cast<int>(chunks_.size()) && position >= starts_[chunk + 1] &&
        position < starts_[chunk + 2]) {
      ++chunk;
    } else {
      const auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, position);
      chunk = static_cast<int>(it - starts_.begin()) - 1;
    }
  }
  settle(chunk);
  currentChunk_ = chunk;
  cursor_ = position;
  return chunks_[chunk][position - starts_[chunk]];
}

void IndexManager::Rebalance() {
  flush();
  for (std::size_t c = 0; c < chunks_.size();) {
    auto& d = chunks_[c];
    if (d.empty() && chunks_.size() > 1) {
      chunks_.erase(chunks_.begin() + static_cast<long>(c));
      ordered_.erase(ordered_.begin() + static_cast<long>(c));
      if (prefixed_) prefixes_.erase(prefixes_.begin() + static_cast<long>(c));
      if (!placeAtOnce_) {
        ends_.erase(ends_.begin() + static_cast<long>(c));
      }
      continue;
    }
    if (d.size() >= static_cast<std::size_t>(kSplitAt)) {
      // A chunk with newcomers is only partitioned: its parts are put in order when read.
      if (placeAtOnce_)
        settle(static_cast<int>(c));
      else
        partitionForSplit(static_cast<int>(c));
      const bool inOrder = ordered_[c] == static_cast<int>(d.size());
      // The part split off starts small and grows as entries come; the part that stays keeps room
      // for what it holds before it next splits, not the double room of a chunk that grew past
      // it between rebalances. Memory made is memory the system must clear first.
      auto rest = newChunk();
      rest.reserve(kRestRoom);
      rest.assign(d.begin() + kSplitKeep, d.end());
      d.resize(kSplitKeep);
      if (d.capacity() > static_cast<std::size_t>(kChunkRoom)) {
        ChunkList kept(d.get_allocator());
        kept.reserve(kChunkRoom);
        kept.assign(d.begin(), d.end());
        d.swap(kept);
      }
      ordered_[c] = inOrder ? kSplitKeep : 0;
      ordered_.insert(ordered_.begin() + static_cast<long>(c) + 1, inOrder ? static_cast<int>(rest.size()) : 0);
      chunks_.insert(chunks_.begin() + static_cast<long>(c) + 1, std::move(rest));
      if (prefixed_) {
        auto& k = prefixes_[c];
        PrefixList tailKeys = newPrefixList();
        tailKeys.reserve(kRestRoom);
        tailKeys.assign(k, kSplitKeep, k.size());
        k.resize(kSplitKeep);
        if (k.capacity() > static_cast<std::size_t>(kChunkRoom)) {
          PrefixList kept = newPrefixList();
          kept.reserve(kChunkRoom);
          kept.assign(k, 0, k.size());
          k.swap(kept);
        }
        prefixes_.insert(prefixes_.begin() + static_cast<long>(c) + 1, std::move(tailKeys));
      }
      if (!placeAtOnce_) {
        // The first part now ends with its 400th entry; the second keeps the old end.
        ends_.insert(ends_.begin() + static_cast<long>(c),
                     {prefixed_ ? prefixes_[c].back() : Prefix{}, chunks_[c].back()});
      }
    }
    ++c;
  }
  unsettled_.clear();
  for (std::size_t c = 0; c < chunks_.size(); ++c)
    if (ordered_[c] != static_cast<int>(chunks_[c].size())) unsettled_.push_back(static_cast<int>(c));
  lastChunk_ = lastOffset_ = -1;
  currentChunk_ = (static_cast<int>(chunks_.size()) - 1) / 2;
  // Counted again when a position is next asked for: adding alone never asks.
  startsStale_ = true;
}

std::vector<std::int32_t> IndexManager::Entries() const {
  flush();
  settleAll();
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(count_));
  for (const auto& c : chunks_) out.insert(out.end(), c.begin(), c.end());
  return out;
}

void IndexManager::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    flush();
    settleAll();
    ar << static_cast<std::uint32_t>(recordSize_) << static_cast<std::uint32_t>(integer_ ? 1 : 0)
       << static_cast<std::uint32_t>(count_) << static_cast<std::uint32_t>(unique_ ? 1 : 0);
    ar << static_cast<std::uint32_t>(parts_.size());
    for (const KeyPart& p : parts_) ar << p.offset << p.length;
    ar.WriteCount(static_cast<std::uint32_t>(chunks_.size()));
    // Written as list objects, which lend the entries for the while. The archive knows an object
    // by its address, so each chunk has a shell of its own that outlives the store.
    while (shells_.size() < chunks_.size()) shells_.push_back(std::make_unique<CIntArray>());
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      auto& lent = shells_[c]->data;
      lent = ChunkList(chunks_[c].get_allocator());
      lent.swap(chunks_[c]);
      ar.WriteObject(shells_[c].get());
      lent.swap(chunks_[c]);
    }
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
  std::vector<ChunkList> chunks;
  chunks.reserve(chunkCount);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < chunkCount; ++i) {
    auto c = ar.ReadOwned<CIntArray>();
    if (!c) throw CArchiveException(CArchiveException::badIndex, "index chunk missing");
    total += c->data.size();
    chunks.push_back(std::move(c->data));
  }
  if (chunks.empty()) throw CArchiveException(CArchiveException::generic, "index without chunks");
  if (total != count)
    throw CArchiveException(CArchiveException::generic, "index entry count does not match its chunks");
  if (chunks.size() > 1) {
    for (const auto& c : chunks)
      if (c.empty()) throw CArchiveException(CArchiveException::generic, "empty index chunk");
  }
  recordSize_ = static_cast<int>(size);
  integer_ = integer != 0;
  unique_ = unique != 0;
  count_ = static_cast<int>(count);
  parts_ = std::move(parts);
  keyLength_ = keyLength;
  planPrefix();
  chunks_ = std::move(chunks);
  arrivals_.clear();
  ordered_.assign(chunks_.size(), 0);
  for (std::size_t c = 0; c < chunks_.size(); ++c) ordered_[c] = static_cast<int>(chunks_[c].size());
  unsettled_.clear();
  // Until RebuildPrefixes: no kept prefixes, each entry placed at once.
  prefixed_ = false;
  prefixes_.clear();
  placeAtOnce_ = true;
  ends_.clear();
  lastChunk_ = lastOffset_ = -1;
  cursor_ = -1;
  insertions_ = 0;
  currentChunk_ = 0;
  freshStarts();
}

}  // namespace layoutdb
