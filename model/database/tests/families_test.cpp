// Priority families: stored and size-alternating orders, moves, reloads and the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "test_support.h"

using namespace layoutdb;
using dbtest::DbFixture;

namespace {

class Families : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    db->SetVBTPrefsPtr(&prefs);
    ASSERT_TRUE(db->AddFamily("F"));
    family = db->GetFamilyAt(1);
    for (int size : {3, 1, 5, 2, 4}) {
      FNode* f = file(root(), "S" + std::to_string(size), size);
      ASSERT_TRUE(f->SetFamily(family));
    }
  }
  std::vector<int> shownSizes(Family* f) {
    std::vector<int> out;
    for (int i = 0; FNode* n = f->GetFileAt(i); ++i) out.push_back(n->GetSize());
    return out;
  }
  CVBTPrefs prefs;
  Family* family = nullptr;
};

}  // namespace

TEST_F(Families, OrderShownFollowsTheGoal) {
  prefs.Goal = 0;
  EXPECT_TRUE(family->AllowDragDrop());
  EXPECT_EQ(shownSizes(family), (std::vector<int>{3, 1, 5, 2, 4}));
  family->UnCacheFiles();
  prefs.Goal = 1;
  EXPECT_FALSE(family->AllowDragDrop());
  EXPECT_EQ(shownSizes(family), (std::vector<int>{5, 1, 4, 2, 3}));
  family->UnCacheFiles();
  prefs.Goal = 2;
  EXPECT_EQ(shownSizes(family), (std::vector<int>{5, 1, 4, 2, 3}));
  // The fixed family always shows its stored order.
  FNode* a = file(root(), "FA", 9);
  FNode* b = file(root(), "FB", 1);
  ASSERT_EQ(a->SetFixedLBN(10), 0);
  ASSERT_EQ(b->SetFixedLBN(100), 0);
  EXPECT_EQ(shownSizes(db->GetFixedFamilyPtr()), (std::vector<int>{9, 1}));
  EXPECT_EQ(family->GetFileAt(5), nullptr);
  EXPECT_EQ(family->GetFileAt(-1), nullptr);
}

TEST_F(Families, PositionsAndMoves) {
  FNode* other = file(root(), "OTHER", 7);
  EXPECT_EQ(family->GetFilePosition(other), -1);
  EXPECT_EQ(family->GetFileSize(), 15);
  // Index 1 to position 3: with its cached handle it lands at 2 (the position counts the file).
  FNode* cached = family->GetFileAt(1);
  EXPECT_EQ(family->SetFilePosition(cached, 3), 1);
  EXPECT_EQ(family->GetFilePosition(cached), 2);
  EXPECT_EQ(family->GetFileAt(2), cached);
  EXPECT_EQ(shownSizes(family), (std::vector<int>{3, 5, 1, 2, 4}));
  // Without one it lands at 3.
  family->UnCacheFiles();
  FNode* loose = db->GetFile("S5");
  EXPECT_EQ(family->SetFilePosition(loose, 3), 0);
  EXPECT_EQ(family->GetFilePosition(loose), 3);
  EXPECT_EQ(family->SetFilePosition(loose, 99), 0);  // past the end: appended
  EXPECT_EQ(family->GetFilePosition(loose), 4);
  EXPECT_EQ(family->GetFileSize(), 15);
  EXPECT_EQ(family->SetFilePosition(other, 0), 0);  // not its file: nothing moves
  EXPECT_EQ(family->GetFileCount(), 5);

  // A handle the family hands out moves to another family with the file and stays valid.
  FNode* first = family->GetFileAt(0);
  ASSERT_TRUE(first->SetFamily(db->GetNormalFamilyPtr()));
  EXPECT_EQ(first->GetFamily(), db->GetNormalFamilyPtr());
  EXPECT_EQ(family->GetFileCount(), 4);
  EXPECT_EQ(family->GetFileSize(), 12);
  EXPECT_EQ(db->GetNormalFamilyPtr()->GetFileSize(), 10);
  EXPECT_FALSE(first->SetFamily(db->GetNormalFamilyPtr()));
  EXPECT_EQ(first->GetSize(), 3);
}

TEST_F(Families, ReloadSignalsAndNeverHangs) {
  // A new family is ready at once.
  EXPECT_TRUE(family->EventIsSet());
  EXPECT_EQ(family->IsOKToUpdate(), 1);
  // The built-in families start unsignalled and no worker runs: asking rebuilds the view here.
  EXPECT_FALSE(db->GetNormalFamilyPtr()->EventIsSet());
  auto answer = std::async(std::launch::async, [&] { return db->GetNormalFamilyPtr()->IsOKToUpdate(); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(db->GetNormalFamilyPtr()->EventIsSet());

  db->SetFamilyIsOKToUpdate(0);
  EXPECT_TRUE(family->EventIsSet());
  EXPECT_TRUE(db->GetFixedFamilyPtr()->EventIsSet());
  EXPECT_EQ(family->IsReloadTime(), 1);
  family->ResetReload(0);
  EXPECT_EQ(family->IsReloadTime(), 0);
  auto view = family->SortedView();
  ASSERT_EQ(view.size(), 5u);
  EXPECT_EQ(view.front().first, 1);
  EXPECT_EQ(view.back().first, 5);
  // Waiting for a family whose event was reset while nobody reloads still returns.
  family->SetOKToUpdate(0);
  prefs.Goal = 1;
  EXPECT_NE(family->GetFileAt(0), nullptr);
  EXPECT_TRUE(family->EventIsSet());
}

TEST_F(Families, ArchiveKeepsOrderAndSizes) {
  family->SetColor(0x123456);
  FNode* f = family->GetFileAt(4);
  ASSERT_EQ(family->SetFilePosition(f, 0), 1);
  auto loaded = reload(dbtest::store(*db));
  Family* g = loaded->GetFamilyAt(1);
  EXPECT_EQ(g->GetName(), "F");
  EXPECT_EQ(g->GetId(), family->GetId());
  EXPECT_EQ(g->GetColor(), 0x123456);
  EXPECT_EQ(g->GetFileSize(), 15);
  EXPECT_EQ(g->GetFileSizeBlocks(), 5 * 2048);
  EXPECT_EQ(g->Records(), family->Records());
  EXPECT_EQ(shownSizes(g), (std::vector<int>{4, 3, 1, 5, 2}));
}

TEST_F(Families, RecordListKeepsItsChunkSlots) {
  // Insertions leave a spare slot at the end of the list; it is stored and loaded as it is.
  FNode* f = db->GetFile("S4");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(family->SetFilePosition(f, 0), 0);
  const dbtest::Bytes first = dbtest::store(*db);
  auto loaded = reload(first);
  EXPECT_EQ(dbtest::store(*loaded), first);
  CBalancedIntArray list;
  for (int i = 0; i < 150; ++i) list.Add(i);
  list.RemoveAt(0);
  ASSERT_EQ(list.GetSize(), 149);
  for (int i = 0; i < 149; ++i) ASSERT_EQ(list.GetAt(i), i + 1);
  list.InsertAt(0, 7);
  EXPECT_EQ(list.SlotCount(), 151);  // one element more, two slots more
  EXPECT_EQ(list.GetSize(), 150);
  EXPECT_EQ(list.GetAt(0), 7);
  EXPECT_EQ(list.GetAt(149), 149);
}

TEST(RecordList, FindsEachNumberAfterRemovals) {
  // Numbers that follow one another, numbers far apart and negative ones (a loaded file may hold
  // any), with every third removed from the front: each remaining one is found at its position,
  // each removed one is not found.
  struct Case {
    const char* what;
    std::int32_t first, step;
  };
  for (const Case& c : {Case{"consecutive", 0, 1}, Case{"spread", 5, 1 << 20}, Case{"negative", -1, -4096}}) {
    SCOPED_TRACE(c.what);
    CBalancedIntArray list;
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 3000; ++i) {
      const auto v = static_cast<std::int32_t>(c.first + static_cast<std::int64_t>(i) * c.step % 0x7FFFFFFF);
      list.Add(v);
      expected.push_back(v);
    }
    std::vector<std::int32_t> removed;
    for (int i = 0; i < 1000; ++i) {
      const int at = std::min<int>(i * 2, list.GetSize() - 1);
      removed.push_back(list.GetAt(at));
      list.RemoveAt(at);
      expected.erase(expected.begin() + at);
    }
    ASSERT_EQ(list.GetSize(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list.Find(expected[i]), static_cast<int>(i));
    for (std::int32_t v : removed) ASSERT_EQ(list.Find(v), -1) << v;
  }
}

TEST(SizeOrder, EqualSizesKeepTheirOrder) {
  // Lists large enough to be sorted byte by byte: small sizes that share their upper bytes, sizes
  // over the whole range with negative ones (a loaded file may hold any), and one size for all.
  struct Case {
    const char* what;
    std::function<std::int32_t(std::uint32_t)> size;
  };
  const Case cases[] = {
      {"small", [](std::uint32_t r) { return static_cast<std::int32_t>(r % 4096); }},
      {"any", [](std::uint32_t r) { return static_cast<std::int32_t>(r & 0xFFFF00FFu); }},
      {"one", [](std::uint32_t) { return 2048; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t state = 12345;
    std::vector<std::pair<std::int32_t, std::int32_t>> items;
    for (std::int32_t record = 0; record < 5000; ++record) {
      state = state * 1664525u + 1013904223u;
      items.emplace_back(c.size(state), record);
    }
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    stableSortBySize(items);
    EXPECT_EQ(items, expected);
  }
}
