#include "platform/core/handle_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

using namespace platform;

namespace {
struct Request {
  int code = 7;
};
struct Buffer {
  char bytes[16];
};
}  // namespace

TEST(HandleTable, LookupsAreTyped) {
  HandleTable table;
  Request r;
  Buffer b;
  const std::uint32_t hr = table.add(&r), hb = table.add(&b);
  ASSERT_NE(hr, 0u);
  ASSERT_NE(hb, 0u);
  EXPECT_NE(hr, hb);
  EXPECT_EQ(table.get<Request>(hr), &r);
  EXPECT_EQ(table.get<Buffer>(hb), &b);
  // One type looked up as another, including a plain byte view of it, fails.
  EXPECT_EQ(table.get<Buffer>(hr), nullptr);
  EXPECT_EQ(table.get<Request>(hb), nullptr);
  EXPECT_EQ(table.get<std::uint8_t>(hr), nullptr);
  EXPECT_EQ(table.get<const Request>(hr), &r);  // constness is no other type
  EXPECT_EQ(table.add<Request>(nullptr), 0u);
  EXPECT_EQ(table.get<Request>(0), nullptr);
  EXPECT_EQ(table.get<Request>(0xDEADBEEF), nullptr);  // forged
  EXPECT_TRUE(table.remove(hr));
  EXPECT_FALSE(table.remove(hr));
  EXPECT_EQ(table.get<Request>(hr), nullptr);
  EXPECT_EQ(table.get<Buffer>(hb), &b);
  EXPECT_EQ(table.liveCount(), 1u);
}

TEST(HandleTable, RangesResolveOnlyInsideTheirLength) {
  HandleTable table;
  std::array<std::uint8_t, 100> block{};
  const std::uint32_t h = table.addRange(block.data(), 64);  // the record gives 64 of the 100
  struct Case {
    std::size_t offset, count;
    bool inside;
  } cases[] = {
      {0, 64, true},        {0, 1, true},   {63, 1, true},  {64, 0, true},        {10, 54, true}, {64, 1, false},
      {0, 65, false},       {63, 2, false}, {65, 0, false}, {1, SIZE_MAX, false},  // offset + count wraps
      {SIZE_MAX, 1, false},
  };
  for (const Case& c : cases) {
    std::uint8_t* p = table.get<std::uint8_t>(h, c.offset, c.count);
    EXPECT_EQ(p, c.inside ? block.data() + c.offset : nullptr) << c.offset << "+" << c.count;
  }
  EXPECT_EQ(table.range<std::uint8_t>(h).data(), block.data());
  EXPECT_EQ(table.range<std::uint8_t>(h).size(), 64u);
  EXPECT_TRUE(table.range<char>(h).empty());

  // Offsets count elements of the range's type.
  std::array<std::uint32_t, 8> words{};
  const std::uint32_t hw = table.addRange(words.data(), words.size());
  EXPECT_EQ(table.get<std::uint32_t>(hw, 7, 1), &words[7]);
  EXPECT_EQ(table.get<std::uint32_t>(hw, 8, 1), nullptr);
  table.remove(h);
  EXPECT_EQ(table.get<std::uint8_t>(h, 0, 1), nullptr);
  EXPECT_TRUE(table.range<std::uint8_t>(h).empty());
}

// A freed number is never given out again, even when a slot is reused many times; with the old
// wrapping counter it came back after 2^32 allocations.
TEST(HandleTable, ReleasedHandleNeverResolvesAgainAfterTwoToTheThirtyTwoAllocations) {
  HandleTable table;
  Request old;
  const std::uint32_t released = table.add(&old);
  Request keeper;
  const std::uint32_t kept = table.add(&keeper);
  table.remove(released);

  Request other;
  std::set<std::uint32_t> recent;
  for (int i = 0; i < 5000; ++i) {  // reuses the freed slot through its generations
    const std::uint32_t h = table.add(&other);
    ASSERT_NE(h, released);
    recent.insert(h);
    table.remove(h);
  }
  EXPECT_EQ(recent.size(), 5000u);

  const std::uint64_t given = table.simulateChurn(std::uint64_t{1} << 32);
  // Each number is given once; about 2^32 of them exist, so the table now has none left.
  EXPECT_GT(given, (std::uint64_t{1} << 32) - (std::uint64_t{1} << 24));
  EXPECT_EQ(table.get<Request>(released), nullptr);
  for (std::uint32_t h : recent) EXPECT_EQ(table.get<Request>(h), nullptr);
  EXPECT_EQ(table.add(&other), 0u);              // spent: refuses rather than reuse
  EXPECT_EQ(table.get<Request>(kept), &keeper);  // live handles are untouched
  EXPECT_TRUE(table.remove(kept));
}

TEST(HandleTable, ChurnUpToTheEdgeStillGivesFreshNumbers) {
  HandleTable table;
  Request r;
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 10; ++i) {
    const std::uint32_t h = table.add(&r);
    seen.insert(h);
    table.remove(h);
  }
  ASSERT_GT(table.simulateChurn((std::uint64_t{1} << 32) - (std::uint64_t{1} << 20)), 0u);
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t h = table.add(&r);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(seen.count(h), 0u);
    EXPECT_EQ(table.get<Request>(h), &r);
    table.remove(h);
  }
}

TEST(HandleTable, ProcessTableIsShared) {
  Request r;
  const std::uint32_t h = HandleTable::process().add(&r);
  EXPECT_EQ(HandleTable::process().get<Request>(h), &r);
  HandleTable::process().remove(h);
}

// Positions in records are addresses: start + size is the end, differences are lengths, and
// nothing outside a mapped buffer (one past its end, a gap, an unmapped range) resolves.
TEST(RecordAddresses, MappedRangesKeepTheirArithmetic) {
  std::array<std::uint8_t, 100> a{}, b{};
  MappedRange ma(a.data(), a.size());
  MappedRange mb(b.data(), b.size());
  const std::uint32_t start = ma.base(), end = start + static_cast<std::uint32_t>(a.size());
  ASSERT_NE(start, 0u);
  EXPECT_EQ(resolveAddress(start, a.size()), a.data());
  EXPECT_EQ(resolveAddress(start + 40, 10), a.data() + 40);
  EXPECT_EQ(resolveAddress(end - 1, 1), a.data() + 99);
  EXPECT_EQ(resolveAddress(end, 1), nullptr);
  EXPECT_EQ(resolveAddress(start + 95, 10), nullptr);  // runs past the end
  EXPECT_EQ(resolveAddress(mb.base(), 1), b.data());
  EXPECT_EQ(resolveAddress(0, 1), nullptr);
  const std::uint32_t gone = mb.base();
  mb.reset();
  EXPECT_EQ(resolveAddress(gone, 1), nullptr);
  EXPECT_EQ(mapRange(nullptr, 10), 0u);
}
