/*
 * Checks the picture class mainly by sending it through in-memory archives and comparing bytes.
 * Expected and malformed records are put together by hand from a small header description, then
 * matched against what a picture stores or fed to a load that must succeed or throw. Further tests
 * cover colour tables, depth conversion, stretching and packed copies. The shared palette is state
 * outside any one picture: 8-bit pictures created without a table pick it up, so the test that
 * sets it also clears it.
 */
#include "apps/vcdforge/model/dib.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/core/testing/archive_io.h"

namespace vcdforge {
namespace {

using platform::CArchiveException;
namespace pt = platform::testing;

// Writes the low byte first whatever the host's byte order. Negative sizes arrive cast to
// unsigned, so a height of -2 becomes FE FF FF FF.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The defaults describe a valid 2x2 24-bit picture, so a test names just what it changes. Its rows
// take 6 bytes padded to 8, which makes 16 bytes of bits.
struct Header {
  std::int32_t width = 2, height = 2;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0, used = 0;
};
// A record: magic, header size, header, table bytes, bits size, bits.
std::vector<std::uint8_t> record(const Header& h, std::size_t tableBytes, std::uint32_t bitsSize,
                                 std::size_t bitsPresent) {
  // bitsSize is what the record claims and bitsPresent what really follows, so a record can
  // promise more than it carries.
  std::vector<std::uint8_t> b;
  put16(b, 0x4142);
  // This size covers the header and the table but not the bits, which have their own size field
  // further on.
  put32(b, static_cast<std::uint32_t>(40 + tableBytes));
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(h.width));
  put32(b, static_cast<std::uint32_t>(h.height));
  put16(b, 1);
  put16(b, h.bits);
  put32(b, h.compression);
  // Image size and the two resolutions. The first of them sits at byte 26: 6 bytes before the
  // header plus 20 into it.
  for (int i = 0; i < 3; ++i) put32(b, 0);
  put32(b, h.used);
  put32(b, 0);
  // The table filler differs from the filler of the bits, so a loaded colour of 0x11 must have
  // come from the table.
  b.resize(b.size() + tableBytes, 0x11);
  put32(b, bitsSize);
  b.resize(b.size() + bitsPresent, 0x7F);
  return b;
}

TEST(Dib, ArchiveBytesOfASmallPicture) {
  CDib d;
  ASSERT_TRUE(d.Create(2, 2, 24));
  d.Row(0)[0] = 0xAB;  // top row, first blue byte: stored second (bottom-up)
  std::vector<std::uint8_t> expect = record(Header{}, 0, 16, 0);
  expect[26] = 16;  // image size
  expect.resize(expect.size() + 16, 0);
  // The last 8 bytes are the second stored row, which is the top row of a bottom-up picture.
  expect[expect.size() - 8] = 0xAB;
  EXPECT_EQ(pt::store(d), expect);
  CDib back;
  pt::load(back, expect);
  EXPECT_EQ(back.Row(0)[0], 0xAB);
  EXPECT_EQ(pt::store(back), expect);
}

TEST(Dib, EmptyRecords) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    // The first record has the right magic and size 0, so reading ends after 6 bytes. The second
    // has another magic and ends after 2, leaving its size unread.
    std::uint64_t consumed;
  } cases[] = {
      {{0x42, 0x41, 0, 0, 0, 0, 9, 9}, 6},
      {{0x42, 0x42, 44, 0, 0, 0, 9, 9}, 2},
  };
  for (const Case& c : cases) {
    platform::MemoryArchiveStream s(c.bytes);
    platform::CArchive ar(s, platform::CArchive::load);
    CDib d;
    // Starts from a filled picture, so Empty() below shows that Serialize dropped the old content.
    ASSERT_TRUE(d.Create(4, 4, 8));
    d.Serialize(ar);
    EXPECT_TRUE(d.Empty());
    EXPECT_EQ(s.position(), c.consumed);
  }
  CDib empty;
  EXPECT_EQ(pt::store(empty), (std::vector<std::uint8_t>{0x42, 0x41, 0, 0, 0, 0}));
}

TEST(Dib, RecordsThatTheirHeaderDoesNotFitAreRefused) {
  // A 2x2 picture needs 16 bytes at 24 bits and 8 at 8 or 16 bits. With 0 colours used, an 8-bit
  // header means 256 entries, or 1024 table bytes, so 16 are too few; 4 colours take 16, so 32 are
  // too many. The huge picture would need 14,400,000,000 bytes, more than the 32-bit size can
  // state.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"bits above the bitmap's", record(Header{}, 0, 17, 17)},
      {"bits below the bitmap's", record(Header{}, 0, 15, 15)},
      {"zero width", record(Header{0, 2, 24}, 0, 0, 0)},
      {"negative width", record(Header{-2, 2, 24}, 0, 16, 16)},
      {"zero height", record(Header{2, 0, 24}, 0, 0, 0)},
      {"bit count 7", record(Header{2, 2, 7}, 0, 8, 8)},
      {"300 colours", record(Header{2, 2, 8, 0, 300}, 1200, 8, 8)},
      {"table shorter than the colours", record(Header{2, 2, 8, 0, 0}, 16, 8, 8)},
      {"table longer than the colours", record(Header{2, 2, 8, 0, 4}, 32, 8, 8)},
      {"huge picture from few bytes", record(Header{60000, 60000, 32}, 0, 0xFFFFFFFF, 4)},
      {"run-length 24-bit", record(Header{2, 2, 24, 1}, 0, 16, 16)},
      {"masks after a 16-bit header", record(Header{2, 2, 16}, 12, 8, 8)},
  };
  for (const Case& c : cases) {
    CDib d;
    try {
      pt::load(d, c.bytes);
      ADD_FAILURE() << c.what << " loaded";
    } catch (const CArchiveException& e) {
      // Either cause will do, as a bad record may be caught by a check or by running out of bytes.
      // Another exception type would escape and fail the test.
      EXPECT_TRUE(e.m_cause == CArchiveException::badIndex || e.m_cause == CArchiveException::endOfFile) << c.what;
    }
    EXPECT_TRUE(d.Empty()) << c.what;
  }
  // The same shapes told right load.
  CDib d;
  pt::load(d, record(Header{2, 2, 8, 0, 4}, 16, 8, 8));
  EXPECT_EQ(d.TableEntry(3).red, 0x11);
  // Loads over the picture from the line before. Three 16-bit pixels take 6 bytes, padded to 8,
  // and two rows give 16; the negative height is kept as read.
  pt::load(d, record(Header{3, -2, 16}, 0, 16, 16));
  EXPECT_EQ(d.Height(), -2);
}

TEST(Dib, ColourCountsOfBothHeaderForms) {
  // The 40-byte header has 4-byte table entries, so 20 colours take 80 bytes; the 12-byte one has
  // 3-byte entries, so 16 take 48. An unknown header size counts as no colours.
  struct Case {
    std::vector<std::uint8_t> header;
    std::uint32_t count, tableBytes;
  } cases[] = {
      {{40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       256,
       1024},
      {{40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,  0, 8, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0},
       20,
       80},
      {{40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0},
       0,
       0},
      {{12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 4, 0}, 16, 48},
      {{12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0}, 2, 6},
      {{7, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetColorCount(c.header.data(), c.header.size()), c.count);
    EXPECT_EQ(GetColorTableSize(c.header.data(), c.header.size()), c.tableBytes);
  }
}

TEST(Dib, CreateRoundsTheBitCount) {
  // A depth goes up to the next of 1, 4, 8, 16, 24 and 32, so 2 becomes 4 with 16 entries of 4
  // bytes. Above 8 bits there is no table.
  struct Case {
    int asked, made;
    std::uint32_t table;
  } cases[] = {{1, 1, 8}, {2, 4, 64}, {5, 8, 1024}, {16, 16, 0}, {17, 24, 0}, {24, 24, 0}, {25, 32, 0}};
  for (const Case& c : cases) {
    CDib d;
    ASSERT_TRUE(d.Create(10, 10, c.asked)) << c.asked;
    EXPECT_EQ(d.BitCount(), c.made) << c.asked;
    EXPECT_EQ(d.ColorTableSize(), c.table) << c.asked;
    EXPECT_EQ(d.BitsSize(), d.GetImageSize());
    // What is made reloads.
    CDib back;
    pt::load(back, pt::store(d));
    EXPECT_EQ(back.Packed(), d.Packed());
  }
  CDib d;
  EXPECT_FALSE(d.Create(0, 10, 8));
  EXPECT_FALSE(d.Create(10, 10, 0));
  EXPECT_TRUE(d.Empty());
}

TEST(Dib, EightBitPicturesTakeTheSharedPaletteWithoutATable) {
  std::uint8_t greys[32];
  // Of the 256 entries asked for, 236 come back: a 6x6x6 colour cube in steps of 51, then 20 greys
  // from 216 on.
  auto pal = BuildHalftonePalette(256, &greys);
  ASSERT_EQ(pal.size(), 236u);
  EXPECT_EQ(pal[1], (RgbQuad{51, 0, 0, 0}));   // blue fastest
  EXPECT_EQ(pal[36], (RgbQuad{0, 0, 51, 0}));  // red slowest
  EXPECT_EQ(pal[216], (RgbQuad{10, 10, 10, 0}));
  EXPECT_EQ(pal[235], (RgbQuad{244, 244, 244, 0}));
  EXPECT_EQ(greys[0], 0);
  EXPECT_EQ(greys[31], 215);  // the cube's white
  // greys holds palette indexes, not brightness, so the value has to be looked up through pal.
  EXPECT_EQ(pal[greys[16]].red, 122);
  SetSharedPalette(pal);
  CDib d;
  ASSERT_TRUE(d.Create(4, 4, 8));
  // 236 entries of 4 bytes, against 1024 for a full table.
  EXPECT_EQ(d.ColorTableSize(), 944u);
  EXPECT_EQ(d.TableEntry(235), pal[235]);
  CDib back;
  pt::load(back, pt::store(d));
  EXPECT_EQ(back.Packed(), d.Packed());
  // Left in place, it would shrink the 1024-byte tables that CreateRoundsTheBitCount expects.
  SetSharedPalette({});
}

TEST(Dib, ConversionsAndResampling) {
  CDib src16;
  ASSERT_TRUE(src16.Create(3, 2, 16));
  // Five bits per component, red highest. Conversion shifts them up by three, so a full 31 becomes
  // 0xF8 and not 0xFF.
  std::uint16_t red = 0x7C00, green = 0x03E0, blue = 0x001F;
  std::memcpy(src16.Row(0), &red, 2);
  std::memcpy(src16.Row(0) + 2, &green, 2);
  std::memcpy(src16.Row(1) + 4, &blue, 2);
  CDib out;
  ASSERT_TRUE(out.Create(3, 2, 24));
  ASSERT_TRUE(out.ConvertTo24(src16));
  EXPECT_EQ(std::vector<std::uint8_t>(out.Row(0), out.Row(0) + 6), (std::vector<std::uint8_t>{0, 0, 0xF8, 0, 0xF8, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(out.Row(1) + 6, out.Row(1) + 9), (std::vector<std::uint8_t>{0xF8, 0, 0}));

  RgbQuad table[256] = {};
  table[7] = RgbQuad{1, 2, 3, 0};
  CDib src8;
  ASSERT_TRUE(src8.Create(3, 2, 8, table));
  src8.Row(1)[2] = 7;
  ASSERT_TRUE(out.ConvertTo24(src8));
  EXPECT_EQ(std::vector<std::uint8_t>(out.Row(1) + 6, out.Row(1) + 9), (std::vector<std::uint8_t>{1, 2, 3}));
  CDib other;
  ASSERT_TRUE(other.Create(4, 2, 24));
  EXPECT_FALSE(other.ConvertTo24(src8));  // another size

  CDib small;
  ASSERT_TRUE(small.Create(352, 240, 24));
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 352 * 3; ++x) small.Row(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
  CDib big;
  ASSERT_TRUE(big.Create(704, 480, 24));
  // Counts the reports: they follow Steps(), so 480 rows still give 8 calls.
  struct Count : StretchProgress {
    int calls = 0;
    int Steps() const override { return 8; }
    void Step(int, int) override { ++calls; }
  } progress;
  ASSERT_TRUE(big.StretchFrom(small, &progress));
  EXPECT_EQ(progress.calls, 8);
  // At exactly double size each source pixel fills a 2x2 block unblended; target pixel (5,3)
  // equals source pixel (2,1).
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 704; ++x)
      ASSERT_EQ(std::memcmp(big.Row(y) + 3 * x, small.Row(y / 2) + 3 * (x / 2), 3), 0) << x << "," << y;
  EXPECT_FALSE(big.StretchFrom(src16));
  CDib one;
  ASSERT_TRUE(one.Create(5, 5, 1));
  EXPECT_FALSE(one.StretchFrom(one));
}

TEST(Dib, MonochromeColoursAndPackedCopies) {
  CDib d;
  ASSERT_TRUE(d.Create(9, 3, 1));
  RgbQuad a{1, 2, 3, 0}, b{4, 5, 6, 0}, c, e;
  EXPECT_TRUE(d.SetColors(a, b));
  EXPECT_TRUE(d.GetColors(c, e));
  EXPECT_EQ(c, a);
  EXPECT_EQ(e, b);
  CDib colour;
  ASSERT_TRUE(colour.Create(2, 2, 24));
  EXPECT_FALSE(colour.GetColors(c, e));

  // The top bit is the leftmost pixel, so the packed copy has picture data to carry as well as its
  // two colours.
  d.Row(2)[0] = 0x80;
  const auto packed = d.Packed();
  CDib copy;
  ASSERT_TRUE(copy.CreateFromPacked(packed.data(), packed.size()));
  EXPECT_EQ(copy.Packed(), packed);
  EXPECT_FALSE(copy.CreateFromPacked(packed.data(), packed.size() - 1));
  EXPECT_FALSE(copy.CreateFromPacked(nullptr, 0));
  CDib like;
  // A width of 0 takes the source's whole size, and the 7 is ignored.
  ASSERT_TRUE(like.CreateLike(d, 0, 7));
  EXPECT_EQ(like.Width(), 9);
  EXPECT_EQ(like.Height(), 3);
  ASSERT_TRUE(like.CreateLike(d, 20, 7));
  EXPECT_EQ(like.Width(), 20);
  EXPECT_EQ(like.TableEntry(1), b);
}

}  // namespace
}  // namespace vcdforge
