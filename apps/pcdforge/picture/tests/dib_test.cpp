// pcdforge's picture: sizes, catalogue and archive records that lie, transposing, resizing and
// the palette reduction.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/pcdforge/picture/dib.h"
#include "formats/photocd/photocd.h"
#include "platform/core/testing/archive_io.h"

using namespace photocd;
using platform::CArchiveException;

namespace {

// Builds the 40 header bytes alone. Each test resizes the result to add a table and rows, which
// lets it promise more than the block holds.
std::vector<std::uint8_t> header(std::int32_t w, std::int32_t h, int bits, std::uint32_t compression = 0) {
  std::vector<std::uint8_t> b(40, 0);
  auto p32 = [&b](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // A negative height is stored as its two's complement, so -4 becomes 0xFFFFFFFC.
  p32(0, 40), p32(4, w), p32(8, h), b[12] = 1, b[14] = static_cast<std::uint8_t>(bits), p32(16, compression);
  return b;
}

TEST(PictureArithmetic, StridesAndColourTables) {
  struct Case {
    int w, bits;
    // Rows round up to whole bytes, then to 4: 33 one-bit pixels need 5 bytes and take 8, and 3
    // pixels of 24 bits need 9 and take 12.
    std::uint32_t stride;
  } cases[] = {{3, 24, 12}, {4, 24, 12}, {5, 24, 16}, {1, 1, 4}, {33, 1, 8}, {9, 4, 8}, {5, 8, 8}};
  for (const auto& c : cases) EXPECT_EQ(DibStride(c.w, c.bits), c.stride) << c.w << "x" << c.bits;
  EXPECT_EQ(DibColourEntries(1), 2);
  EXPECT_EQ(DibColourEntries(4), 16);
  EXPECT_EQ(DibColourEntries(8), 256);
  EXPECT_EQ(DibColourEntries(24), 0);
  CDib three(3, 2, 24, nullptr, false);
  EXPECT_EQ(three.Length(), 40u + 2 * 12);
  struct Made {
    // A depth in between goes up to the next one stored, so 9 becomes 24; anything above 24 comes
    // down to it.
    int asked, got;
  } made[] = {{1, 1}, {2, 4}, {5, 8}, {8, 8}, {9, 24}, {32, 24}};
  for (const auto& m : made) EXPECT_EQ(CDib(2, 2, m.asked, nullptr, false).BitCount(), m.got);
  EXPECT_EQ(CDib(0, 2, 24, nullptr, false).GetStatus(), CDib::badArguments);
  EXPECT_EQ(CDib(2, 2, 0, nullptr, false).GetStatus(), CDib::badArguments);
}

TEST(PictureRecords, CatalogueThumbnailGrowsToPaddedRows) {
  auto b = header(61, 10, 24);
  // 61 pixels of 3 bytes make 183 bytes a row, laid end to end without padding.
  b.resize(40 + 183 * 10, 7);
  std::istringstream in(std::string(b.begin(), b.end()));
  CDib d(in, static_cast<std::uint32_t>(b.size()));
  EXPECT_EQ(d.GetStatus(), CDib::good);
  EXPECT_EQ(d.Length(), b.size() + 3 * 10);
}

// Each block goes in by both routes, memory and archive. The memory constructor reports a status
// and stays empty, while loading throws.
TEST(PictureRecords, BlocksThatLieAboutTheirSizeAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
  };
  auto tooShort = header(100, 100, 24);
  // The header promises 100 rows of 300 bytes, and the block holds 99.
  tooShort.resize(40 + 300 * 99);
  auto bigTable = header(4, 4, 8);
  bigTable[32] = 1, bigTable[33] = 1;  // 257 colours used
  bigTable.resize(40 + 1024 + 16);
  auto rle = header(4, 4, 8, 1);
  // Claims 200 compressed bytes when only 10 follow the colour table.
  rle[20] = 200;  // image size past the block
  rle.resize(40 + 1024 + 10);
  auto bits = header(4, 4, 16);
  bits.resize(200);
  auto negative = header(4, -4, 24);
  negative.resize(200);
  const Case cases[] = {{"rows past the end", tooShort},
                        {"colour count", bigTable},
                        {"compressed size", rle},
                        {"bit count", bits},
                        {"height", negative},
                        {"header only", header(1, 1, 24)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The length parameter is 16 bits wide, so a block added here must stay below 65536 bytes; the
    // longest now is 29740.
    CDib mem(c.block.data(), static_cast<std::uint16_t>(c.block.size()));
    EXPECT_EQ(mem.GetStatus(), CDib::badArguments);
    EXPECT_EQ(mem.Length(), 0u);
    // An archive record is two tag bytes, the length with its low byte first, then the block.
    std::vector<std::uint8_t> rec{0x42, 0x41};
    const auto n = static_cast<std::uint32_t>(c.block.size());
    for (int i = 0; i < 4; ++i) rec.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    rec.insert(rec.end(), c.block.begin(), c.block.end());
    CDib loaded;
    EXPECT_THROW(platform::testing::load(loaded, rec), CArchiveException);
  }
  // The counterpart of the colour count case: same sizes, with the count left at zero. Its
  // acceptance shows that the count alone caused that refusal.
  auto good = header(4, 4, 8);
  good.resize(40 + 1024 + 16);
  EXPECT_EQ(CDib(good.data(), static_cast<std::uint16_t>(good.size())).GetStatus(), CDib::good);
}

TEST(PictureRecords, ArchiveRoundTripAndTags) {
  CDib d(5, 3, 24, nullptr, false);
  d.Bits()[4] = 99;
  const auto bytes = platform::testing::store(d);
  // Two tag bytes and a four-byte length come before the picture.
  ASSERT_EQ(bytes.size(), 6 + d.Length());
  EXPECT_EQ(bytes[0], 0x42);
  EXPECT_EQ(bytes[1], 0x41);
  CDib back;
  platform::testing::load(back, bytes);
  EXPECT_EQ(back.CopyToGlobal(), d.CopyToGlobal());
  EXPECT_EQ(back.BitCount(), 24);
  // Length 0 is an empty picture whatever the tag.
  for (std::uint8_t tag : {0x00, 0x42, 0xFF}) {
    // Starts with a real picture, so the test also shows that loading an empty record clears the
    // old pixels.
    CDib empty(2, 2, 8, nullptr, false);
    EXPECT_NO_THROW(platform::testing::load(empty, {tag, tag, 0, 0, 0, 0}));
    EXPECT_EQ(empty.Length(), 0u);
  }
  auto wrongTag = bytes;
  // Unlike the empty records above, this one has a length, so its tag is checked.
  wrongTag[0] = 0x43;
  try {
    platform::testing::load(back, wrongTag);
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }
}

TEST(PictureGeometry, TransposeAndStretch) {
  CDib land(4, 2, 24, nullptr, false);
  // A picture wider than it is tall isn't transposed; the answer is null.
  EXPECT_EQ(land.Transpose(), nullptr);
  CDib port(2, 3, 8, nullptr, false);
  // Each value encodes its place, and both pictures have 4-byte rows. The pixel at row 2, column 1
  // holds 21 and must arrive at row 1, column 2.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) port.Bits()[r * 4 + c] = static_cast<std::uint8_t>(10 * r + c);
  auto t = port.Transpose();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width(), 3);
  EXPECT_EQ(t->Height(), 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t->Bits()[r * 4 + c], 10 * c + r);

  // Differing depths: the copy must leave the target as it was.
  CDib eight(4, 4, 8, nullptr, false), big(8, 8, 24, nullptr, false);
  big.Bits()[0] = 5;
  const auto before = eight.CopyToGlobal();
  eight.StretchCopyFrom(big, nullptr);
  EXPECT_EQ(eight.CopyToGlobal(), before);

  // Counts the calls, to show that eight target rows reported in four segments give exactly four
  // steps.
  struct Steps : CProgressSink {
    int n = 0;
    int Segments() const override { return 4; }
    void Step() override { ++n; }
  } steps;
  CDib src(4, 4, 8, nullptr, false), dst(2, 8, 8, nullptr, false);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) src.Bits()[r * 4 + c] = static_cast<std::uint8_t>(r * 4 + c);
  dst.StretchCopyFrom(src, &steps);
  EXPECT_EQ(steps.n, 4);
  // Stretching picks source pixels without blending: target row 5, column 1 takes source row 2,
  // column 2, which holds 10.
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 2; ++i) EXPECT_EQ(dst.Bits()[j * 4 + i], (j / 2) * 4 + i * 2);
}

TEST(PictureReduce, DithersOnlyUncompressed24BitPicturesWhenAlways) {
  CDib d(5, 3, 24, nullptr, false);
  for (std::uint32_t i = 0; i < 3 * 16; ++i) d.Bits()[i] = static_cast<std::uint8_t>(i * 29);
  // Kept as a copy because the reduction replaces the pixels that the expected values are worked
  // out from.
  const CDib orig(d);
  d.ReduceTo8Bit(false);
  EXPECT_EQ(d.BitCount(), 24);
  d.ReduceTo8Bit(true);
  ASSERT_EQ(d.BitCount(), 8);
  // Five 8-bit pixels take 8 bytes a row, after a full 256-entry table of 1024 bytes.
  EXPECT_EQ(d.Length(), 40u + 1024 + 3 * 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Source rows are 16 bytes, 15 of them pixels. The dither position y counts stored rows, so
      // 0 is the bottom of the picture.
      const std::uint8_t* p = orig.Bits() + y * 16 + 3 * x;
      EXPECT_EQ(d.Bits()[y * 8 + x], DitherIndex(p[0], p[1], p[2], x, y));
    }
  const auto eight = d.CopyToGlobal();
  // A picture already at 8 bits comes through a second call unchanged.
  d.ReduceTo8Bit(true);
  EXPECT_EQ(d.CopyToGlobal(), eight);
  CDib rle(4, 4, 8, nullptr, true);
  const auto rleBytes = rle.CopyToGlobal();
  rle.ReduceTo8Bit(true);
  EXPECT_EQ(rle.CopyToGlobal(), rleBytes);
}

TEST(PictureWrite, EmptyWritesNothingAndHeaderSizeIsInBytes) {
  std::ostringstream none;
  EXPECT_FALSE(CDib().WriteToFile(none, true));
  EXPECT_TRUE(none.str().empty());
  CDib d(3, 2, 8, nullptr, false);
  std::ostringstream out;
  ASSERT_TRUE(d.WriteToFile(out, true));
  const std::string s = out.str();
  ASSERT_EQ(s.size(), 14 + d.Length());
  auto u32 = [&s](int at) {
    // Each char goes through an unsigned byte first; a signed one of 0x80 or more would spread
    // ones over the higher bits.
    return std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8 | std::uint8_t(s[at + 2]) << 16 |
           std::uint32_t(std::uint8_t(s[at + 3])) << 24;
  };
  // A 14-byte file header precedes the block. The total size is at byte 2, and at byte 10 the
  // offset of the rows, here 14 + 40 + 1024 = 1078.
  EXPECT_EQ(u32(2), s.size());
  EXPECT_EQ(u32(10), 14u + 40 + 1024);
}

}  // namespace
