// The keyed indexes: chunk splits and removals, name order, prefix search, flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "model/database/record_manager.h"
#include "test_support.h"

using namespace layoutdb;
using dbtest::makeImage;

namespace {

std::unique_ptr<RecordManager> newKeyedStore(const KeyTableEntry* table = kLayoutKeyTable,
                                             int entries = kLayoutKeyEntries) {
  auto s = std::make_unique<RecordManager>(rec::kRecordSize);
  EXPECT_EQ(s->Initialize(entries, table), 1);
  return s;
}

std::string nameOf(RecordManager& s, int r) { return std::string(rec::name(s.GetRecordPtr(r))); }

// Walks index 0 from the ('F', parent) prefix as the directory code does.
std::vector<std::string> filesOf(RecordManager& s, int parent) {
  std::uint8_t key[rec::kRecordSize] = {};
  key[0] = 'F';
  rec::putLe32(key + 1, parent);
  std::vector<std::string> out;
  int r = s.FindRecord(key, 5, 0, kIndexTypeParentName);
  for (int pos = s.LastPosition(); r >= 0; r = s.ReadRecordAt(++pos, nullptr, 0, kIndexTypeParentName)) {
    const std::uint8_t* p = s.GetRecordPtr(r);
    if (p[rec::kType] != 'F' || rec::le32(p + rec::kParent) != parent) break;
    out.push_back(nameOf(s, r));
  }
  return out;
}

}  // namespace

TEST(Index, SplitsEvery600InsertionsKeepingPositions) {
  auto s = newKeyedStore();
  char name[16];
  for (int i = 0; i < 599; ++i) {
    std::snprintf(name, sizeof name, "N%05d", i);
    auto img = makeImage('F', 1, name);
    ASSERT_EQ(s->InsertRecord(img.data()), i);
  }
  IndexManager& ix = *s->Index(kIndexParentName);
  ASSERT_EQ(ix.ChunkCount(), 1);
  std::vector<int> before;
  for (int p = 0; p < 599; ++p) before.push_back(ix.GetRecordAt(p));
  auto last = makeImage('F', 1, "N99999");
  ASSERT_EQ(s->InsertRecord(last.data()), 599);  // the 600th insertion rebalances first
  ASSERT_EQ(ix.ChunkCount(), 2);
  EXPECT_EQ(ix.ChunkSize(0), 400);
  EXPECT_EQ(ix.ChunkSize(1), 200);
  for (int p = 0; p < 599; ++p) EXPECT_EQ(ix.GetRecordAt(p), before[p]);
  EXPECT_EQ(ix.GetRecordAt(599), 599);
  EXPECT_EQ(ix.GetRecordAt(600), -1);

  // Emptying the second chunk deletes it; the first stays as it was.
  for (int r = 400; r < 600; ++r) ASSERT_EQ(s->DeleteRecord(r), 1);
  EXPECT_EQ(ix.ChunkCount(), 1);
  EXPECT_EQ(ix.EntryCount(), 400);
  for (int r = 0; r < 400; ++r) ASSERT_EQ(s->DeleteRecord(r), 1);
  EXPECT_EQ(ix.ChunkCount(), 1);  // the last chunk stays, empty
  EXPECT_EQ(ix.EntryCount(), 0);
  std::uint8_t key[8] = {'F'};
  EXPECT_EQ(s->FindRecord(key, 1, 0, kIndexTypeParentName), -1);
}

TEST(Index, RandomInsertsAndRemovesStaySortedAndComplete) {
  auto s = newKeyedStore();
  std::mt19937 rng(7);
  std::vector<int> live;
  for (int step = 0; step < 6000; ++step) {
    if (live.empty() || rng() % 3) {
      auto img = makeImage(rng() % 4 ? 'F' : 'D', int(rng() % 5), "X" + std::to_string(rng() % 700), int(rng() % 3),
                           int(rng() % 100));
      const int r = s->InsertRecord(img.data());
      ASSERT_GE(r, 0);
      live.push_back(r);
    } else {
      const std::size_t k = rng() % live.size();
      ASSERT_EQ(s->DeleteRecord(live[k]), 1);
      live.erase(live.begin() + static_cast<long>(k));
    }
  }
  std::sort(live.begin(), live.end());
  for (int i = 0; i < s->IndexCount(); ++i) {
    IndexManager& ix = *s->Index(i);
    auto entries = ix.Entries();
    for (std::size_t k = 1; k < entries.size(); ++k) {
      ASSERT_LE(ix.CompareRecords(entries[k - 1], entries[k]), 0);
      if (ix.CompareRecords(entries[k - 1], entries[k]) == 0) {
        ASSERT_LT(entries[k - 1], entries[k]);
      }
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, live) << "index " << i;
    for (int c = 0; c < ix.ChunkCount(); ++c) EXPECT_GT(ix.ChunkSize(c), 0);
  }
}

// Adds without a read between them are placed a flush at a time, each index its own way: runs of
// one folder's files, sizes all over the order, one volume label for nearly all. Every index must
// come out in the order of its key bytes, equal keys by record number.
TEST(Index, LongRunsOfAddsComeOutInKeyOrder) {
  auto s = newKeyedStore();
  std::mt19937 rng(11);
  struct Added {
    char type;
    int parent, volume, size;
    std::string name;
  };
  std::vector<Added> added;
  for (int folder = 0; added.size() < 20000; ++folder) {
    const int parent = int(rng() % 3000);
    const int files = 1 + int(rng() % 40);
    for (int f = 0; f < files; ++f) {
      // Names that share their first sixteen bytes, and sizes of which some repeat.
      Added a{rng() % 50 ? 'F' : 'D', parent, rng() % 20 ? 0 : int(rng() % 3),
              rng() % 4 ? int(rng() % 5000000) : int(rng() % 8) * 1000,
              (rng() % 2 ? "A_NAME_SIXTEEN_B" : "") + std::to_string(f)};
      auto img = makeImage(a.type, a.parent, a.name, a.volume, a.size);
      ASSERT_EQ(s->InsertRecord(img.data()), int(added.size()));
      added.push_back(a);
    }
  }
  auto le = [](int v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(std::uint32_t(v) >> (8 * i));
    return b;
  };
  auto be = [](int v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(std::uint32_t(v) >> (24 - 8 * i));
    return b;
  };
  auto nameField = [](const std::string& n) { return n + std::string(rec::kNameField - n.size(), '\0'); };
  const std::function<std::string(const Added&)> keyOf[] = {
      [&](const Added& a) { return std::string(1, a.type) + le(a.parent) + nameField(a.name); },
      [&](const Added& a) { return le(a.parent) + nameField(a.name); },
      [&](const Added& a) { return std::string(1, a.type) + le(a.volume); },
      [&](const Added& a) { return std::string(1, a.type) + be(a.size); },
  };
  for (int i = 0; i < 4; ++i) {
    std::vector<std::pair<std::string, int>> expected;
    for (int r = 0; r < int(added.size()); ++r) expected.emplace_back(keyOf[i](added[std::size_t(r)]), r);
    std::sort(expected.begin(), expected.end());
    std::vector<std::int32_t> order;
    for (const auto& e : expected) order.push_back(e.second);
    EXPECT_EQ(s->Index(i)->Entries(), order) << "index " << i;
  }
}

TEST(Index, NamesSortBytewiseAndPrefixesWalkADirectory) {
  auto s = newKeyedStore();
  const char* names[] = {"b", "AB", "a", "\xC3\x89T\xC3\x89", "A", "B", "ABC", "A0"};
  for (const char* n : names) {
    auto img = makeImage('F', 7, n);
    ASSERT_GE(s->InsertRecord(img.data()), 0);
  }
  // Neighbours that the walk must stop at: a directory of the same parent, files of parents 6 and 8.
  for (auto img : {makeImage('D', 7, "SUB"), makeImage('F', 6, "Z"), makeImage('F', 8, "0")})
    ASSERT_GE(s->InsertRecord(img.data()), 0);
  const std::vector<std::string> expected = {"A", "A0", "AB", "ABC", "B", "a", "b", "\xC3\x89T\xC3\x89"};
  EXPECT_EQ(filesOf(*s, 7), expected);
  EXPECT_EQ(filesOf(*s, 8), std::vector<std::string>{"0"});
  EXPECT_TRUE(filesOf(*s, 9).empty());

  struct Case {
    std::string name;
    bool withNul;
    const char* hit;  // nullptr: no hit
  } cases[] = {
      {"A", true, "A"},       {"A", false, "A"}, {"AB", false, "AB"},   {"AB", true, "AB"}, {"ABC", true, "ABC"},
      {"AC", false, nullptr}, {"a", true, "a"},  {"C", false, nullptr}, {"", false, "A"},
  };
  for (const Case& c : cases) {
    std::uint8_t key[rec::kRecordSize] = {};
    key[0] = 'F';
    rec::putLe32(key + 1, 7);
    std::memcpy(key + 5, c.name.data(), c.name.size());
    const int len = 5 + int(c.name.size()) + (c.withNul ? 1 : 0);
    const int r = s->FindRecord(key, len, rec::kRecordSize, kIndexTypeParentName);
    if (!c.hit) {
      EXPECT_EQ(r, -1) << c.name;
      continue;
    }
    ASSERT_GE(r, 0) << c.name;
    EXPECT_EQ(nameOf(*s, r), c.hit);
    EXPECT_EQ(rec::name(key), c.hit);  // the record was copied over the key
  }
}

TEST(Index, IntegerAndUniqueKeys) {
  const KeyTableEntry table[] = {{4, 4, kKeyInteger | kKeyUnique}, {37, 65, 0}};
  auto s = newKeyedStore(table, 2);
  ASSERT_EQ(s->IndexCount(), 2);
  const int values[] = {65536, 1, 256, 0x01000000, 255};
  for (int v : values) {
    auto img = makeImage('F', 0, "N");
    rec::putLe32(img.data() + 4, v);
    ASSERT_GE(s->InsertRecord(img.data()), 0);
  }
  std::vector<int> order;
  for (int r : s->Index(0)->Entries()) order.push_back(rec::le32(s->GetRecordPtr(r) + 4));
  EXPECT_EQ(order, (std::vector<int>{1, 255, 256, 65536, 0x01000000}));
  auto dup = makeImage('F', 0, "OTHER");
  rec::putLe32(dup.data() + 4, 256);
  EXPECT_EQ(s->InsertRecord(dup.data()), -1);
  EXPECT_EQ(s->UpdateRecord(0, dup.data()), 0);  // record 0 holds 65536: 256 is taken
  EXPECT_EQ(s->RecordsInUse(), 5);
  rec::putLe32(dup.data() + 4, 7);
  EXPECT_EQ(s->UpdateRecord(0, dup.data()), 1);
}

TEST(Index, LoadedIndexesAnswerAsBefore) {
  auto s = newKeyedStore();
  std::mt19937 rng(3);
  for (int i = 0; i < 1500; ++i) {
    auto img = makeImage('F', int(rng() % 20), "F" + std::to_string(rng() % 400), int(rng() % 4), int(rng()));
    ASSERT_GE(s->InsertRecord(img.data()), 0);
  }
  RecordManager loaded(rec::kRecordSize);
  dbtest::load(loaded, dbtest::store(*s));
  ASSERT_EQ(loaded.Initialize(0, nullptr), 1);
  for (int parent = 0; parent < 20; ++parent) EXPECT_EQ(filesOf(loaded, parent), filesOf(*s, parent));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(loaded.Index(i)->ChunkCount(), s->Index(i)->ChunkCount());
    for (int p = 0; p < 1500; p += 37) EXPECT_EQ(loaded.Index(i)->GetRecordAt(p), s->Index(i)->GetRecordAt(p));
  }
}

// An index written elsewhere may list equal keys out of record-number order; loaded, it keeps that
// order through later insertions and splits, and stays complete and in key order.
TEST(Index, LoadedEqualKeysKeepTheirStoredOrder) {
  auto s = newKeyedStore();
  constexpr int kStored = 450;
  for (int i = 0; i < kStored; ++i) {
    // Names and sizes fall as records rise: only the volume index lists the records as 0, 1, 2...
    auto img = makeImage('F', 1, "N" + std::to_string(100000 - i), 0, 100000 - i);
    ASSERT_EQ(s->InsertRecord(img.data()), i);
  }
  dbtest::Bytes bytes = dbtest::store(*s);
  // The volume index's chunk: its count, then the record numbers 0 to 449 in a row.
  dbtest::Bytes run;
  for (int v : {kStored, 0, 1, 2}) {
    for (int b = 0; b < 4; ++b) run.push_back(std::uint8_t(std::uint32_t(v) >> (8 * b)));
  }
  auto at = std::search(bytes.begin(), bytes.end(), run.begin(), run.end());
  ASSERT_NE(at, bytes.end());
  const std::size_t first = std::size_t(at - bytes.begin()) + 4;
  // Records 10 and 11 change places: the keys are equal, so the order is still a key order.
  for (int b = 0; b < 4; ++b) std::swap(bytes[first + 40 + b], bytes[first + 44 + b]);

  RecordManager loaded(rec::kRecordSize);
  dbtest::load(loaded, bytes);
  ASSERT_EQ(loaded.Initialize(0, nullptr), 1);
  // A freed number comes back first: its entry goes among the loaded ones. Then enough insertions
  // of the same key for several rebalances and splits.
  ASSERT_EQ(loaded.DeleteRecord(5), 1);
  for (int i = 0; i < 1300; ++i) {
    auto img = makeImage('F', 2, "M" + std::to_string(i), 0, i);
    ASSERT_GE(loaded.InsertRecord(img.data()), 0);
  }
  IndexManager& ix = *loaded.Index(kIndexTypeVolume);
  ASSERT_GT(ix.ChunkCount(), 1);
  const std::vector<std::int32_t> entries = ix.Entries();
  ASSERT_EQ(entries.size(), std::size_t(kStored + 1299));
  std::vector<std::int32_t> expected;
  for (int r = 0; r < kStored + 1299; ++r) expected.push_back(r);
  std::swap(expected[10], expected[11]);
  EXPECT_EQ(entries, expected);
}

TEST(Index, PrefixArenaReusesBlocksBySizeAndFallsBackWhenFull) {
  BlockArena arena(std::size_t(4) << 20);
  void* a = arena.allocate(100);  // a 112-byte block
  void* b = arena.allocate(100);
  EXPECT_NE(a, b);
  std::memset(a, 0x11, 100);
  arena.deallocate(a, 100);
  EXPECT_NE(arena.allocate(120), a);                 // a 128-byte one: another size
  EXPECT_EQ(arena.allocate(112), a);                 // the same size again
  void* big = arena.allocate(std::size_t(3) << 20);  // above the largest block: operator new
  std::memset(big, 0x22, std::size_t(3) << 20);
  arena.deallocate(big, std::size_t(3) << 20);
  // Past the 4 MiB reserved, blocks still come (from operator new) and go back where they came from.
  std::vector<std::pair<void*, std::size_t>> blocks;
  for (int i = 0; i < 12; ++i) {
    blocks.push_back({arena.allocate(std::size_t(1) << 19), std::size_t(1) << 19});
    std::memset(blocks.back().first, i, blocks.back().second);
  }
  for (auto& [p, n] : blocks) arena.deallocate(p, n);
  // As a vector's allocator: growth, copies and moves keep the contents.
  std::vector<int, ArenaAllocator<int>> v{ArenaAllocator<int>(&arena)};
  for (int i = 0; i < 100000; ++i) v.push_back(i);
  auto w = v;
  std::vector<int, ArenaAllocator<int>> moved = std::move(w);
  EXPECT_EQ(moved.size(), 100000u);
  EXPECT_EQ(moved[99999], 99999);
  EXPECT_EQ(v[12345], 12345);
}
