// The capability containers: blocks made for the application, typed reads and appends, and
// blocks from the application that claim more than they hold.
#include <gtest/gtest.h>

#include "apps/scansrc/triplets.h"
#include "apps/scansrc/tw_container.h"
#include "platform/core/byte_order.h"

namespace scansrc {
namespace {

using namespace platform::twain;
namespace le = platform::le;

// Owns one container block for a test: a container object writes its handle into cap, and the
// destructor frees it. Declare it before the container, so that the block outlives it, and do not
// copy it, as both copies would free the same handle.
struct Cap {
  TW_CAPABILITY cap{0x1118, 0, 0};
  ~Cap() {
    if (cap.hContainer) TwainFree(cap.hContainer);
  }
  std::span<std::uint8_t> bytes() const { return TwainLock(cap.hContainer); }
};

TEST(Containers, CreatedBlocks) {
  Cap c;
  {
    CTwEnumeration e(&c.cap, TWTY_UINT16, 3);
    for (std::uint32_t v : {10u, 20u, 30u, 40u}) e.AppendInteger(v);  // the fourth is ignored
    // Indexes count from zero, so 2 selects the 30 and is stored at offset 6, while 3 lies past
    // the last item and leaves the default index at 0.
    e.SetCurrentIndex(2);
    e.SetDefaultIndex(3);  // not an appended item
  }
  EXPECT_EQ(c.cap.ConType, TWON_ENUMERATION);
  EXPECT_EQ(std::vector<std::uint8_t>(c.bytes().begin(), c.bytes().end()),
            (std::vector<std::uint8_t>{4, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 10, 0, 20, 0, 30, 0, 0, 0}));
  Cap two;
  {
    CTwEnumeration e(&two.cap, TWTY_INT32, 2);
    e.AppendInteger(1);
    e.AppendInteger(2);
    e.SetCurrentIndex(2);
    EXPECT_EQ(e.GetCurrentIndex(), 0u);
  }
  Cap frame;
  {
    CTwOneValue one(&frame.cap, TWTY_FRAME);
    one.SetFrame(TW_FRAME{{1, 0}, {2, 0}, {3, 0x8000}, {-1, 0}});
    // The 7 is a marker: GetFloat must leave its argument alone when the item has another type.
    float f = 7;
    one.GetFloat(f);  // not a TW_FIX32 item
    EXPECT_EQ(f, 7);
  }
  EXPECT_EQ(frame.cap.ConType, TWON_ONEVALUE);
  ASSERT_EQ(frame.bytes().size(), 18u);
  EXPECT_EQ(le::get16(frame.bytes().data()), TWTY_FRAME);
  // Behind the 2 type bytes and two TW_FIX32 values of 4 bytes comes the third, 3.5, with its
  // whole part at offset 10 and its fraction 0x8000 at 12.
  EXPECT_EQ(le::get16(frame.bytes().data() + 2 + 8), 3);
  EXPECT_EQ(le::get16(frame.bytes().data() + 2 + 10), 0x8000);
  Cap array;
  {
    CTwArray a(&array.cap, TWTY_STR32, 1);
    char name[34] = "Halvane";
    a.AppendString(name);
    char out[34] = {};
    EXPECT_TRUE(a.GetString(0, out));
    EXPECT_STREQ(out, "Halvane");
  }
  EXPECT_EQ(array.bytes().size(), 34u + 8);
}

TEST(Containers, Fix32) {
  EXPECT_EQ(FloatToFix32(150.0f).Whole, 150);
  EXPECT_EQ(FloatToFix32(150.0f).Frac, 0);
  // The fraction counts upwards from the whole part, below zero too: -1 + 0x8000 / 65536 = -0.5.
  EXPECT_EQ(Fix32ToFloat(TW_FIX32{-1, 0x8000}), -0.5f);
  Cap c;
  CTwRange r(&c.cap, TWTY_FIX32);
  r.SetFloat(CTwRange::kStep, 2.5f);
  EXPECT_EQ(r.GetFloat(CTwRange::kStep), 2.5f);
  EXPECT_EQ(c.bytes().size(), 22u);
}

TEST(Containers, ApplicationBlocksAreChecked) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int kind;  // 0 one-value, 1 enumeration, 2 array, 3 range
    bool good;
  };
  // A block may end right after its last item: the good enumeration needs 14 + 2 * 2 = 18 bytes. A
  // claim of 1000 items would need 2014, and 2^31 items of four bytes make 2^33, which a 32-bit
  // product would turn into 0.
  const Case cases[] = {
      {"one-value", {4, 0, 5, 0, 0, 0}, 0, true},
      {"short one-value", {4, 0, 5, 0}, 0, false},
      {"frame one-value of 6 bytes", {8, 0, 5, 0, 0, 0}, 0, false},
      {"enumeration", {4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0}, 1, true},
      {"enumeration claiming 1000 items", {4, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 1, false},
      {"enumeration claiming 2^31 items", {5, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 1, false},
      {"enumeration of an unknown type", {99, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 1, false},
      {"array", {4, 0, 1, 0, 0, 0, 7, 0}, 2, true},
      {"array cut short", {4, 0, 2, 0, 0, 0, 7, 0}, 2, false},
      {"range", std::vector<std::uint8_t>(22, 0), 3, true},
      {"range cut short", std::vector<std::uint8_t>(21, 0), 3, false},
      {"no block", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cap cap;
    if (!c.bytes.empty()) {
      cap.cap.hContainer = TwainAlloc(c.bytes.size());
      std::copy(c.bytes.begin(), c.bytes.end(), TwainLock(cap.cap.hContainer).begin());
    }
    // Each temporary is built on the block in cap and dropped at once, so it is the opening alone
    // that is tested.
    const auto open = [&] {
      switch (c.kind) {
        case 0: CTwOneValue{&cap.cap}; break;
        case 1: CTwEnumeration{&cap.cap}; break;
        case 2: CTwArray{&cap.cap}; break;
        default: CTwRange{&cap.cap}; break;
      }
    };
    if (c.good)
      EXPECT_NO_THROW(open());
    else
      EXPECT_THROW(open(), BadContainer);
  }
}

}  // namespace
}  // namespace scansrc

namespace scansrc {
namespace {

// The expected rows are the smaller of the rows left and the whole rows that fit the buffer: 1024
// / 40 gives 25, but with 90 of 100 rows done just 10 remain.
TEST(MemoryStrips, RowsOfTheNextStrip) {
  struct Case {
    std::uint32_t height, done, bytesPerRow, length, rows;
  };
  const Case cases[] = {
      {100, 0, 40, 1024, 25},
      {100, 90, 40, 1024, 10},
      {100, 100, 40, 1024, 0},
      {100, 0, 0, 1024, 0},                          // a row without bytes: nothing to divide by, no strip
      {0xFFFFFFFF, 0, 0x10000, 0xFFFFFFFF, 0xFFFF},  // products beyond 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(StripRows(c.height, c.done, c.bytesPerRow, c.length), c.rows) << c.height;
}

}  // namespace
}  // namespace scansrc
