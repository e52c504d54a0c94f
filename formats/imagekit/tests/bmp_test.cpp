// BMP reading and writing on files built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fixtures.h"
#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"
#include "platform/core/testing/test_env.h"

namespace imagekit {
namespace {

using platform::testing::TempDir;

// A BMP file: 14-byte file header, info header of `headerSize` bytes, colour table, data.
struct BmpSpec {
  std::uint32_t headerSize = 40;
  // A negative height marks a top-down file; a positive one stores the bottom row first.
  std::int32_t width = 4, height = 2;
  std::uint16_t bits = 8, planes = 1;
  std::uint32_t compression = 0, colorsUsed = 0;
  // Kept apart from colorsUsed so that a test can make the header promise more or fewer entries
  // than the file holds.
  std::uint32_t tableEntries = 0;  // entries actually written
  std::vector<std::uint8_t> data;  // pixel data as stored
};

// Lays out the headers, then appends the colour table and the pixel data unchanged. Nothing is
// validated, so the refusal tests can put wrong sizes, depths or short data in a spec and get
// exactly that file.
std::vector<std::uint8_t> makeBmp(const BmpSpec& s) {
  // Room for a full 40-byte info header even when headerSize is 12 or 20, because the writes below
  // reach byte 49. The resize further down trims the buffer to the requested size.
  std::vector<std::uint8_t> f(14 + std::max<std::uint32_t>(s.headerSize, 40));
  f[0] = 'B', f[1] = 'M';
  // A 12-byte core header goes with 3-byte colour entries; the longer headers use 4, the last byte
  // being zero.
  const std::size_t entry = s.headerSize == 12 ? 3 : 4;
  // Offset of the pixel data: a 40-byte header with 256 entries gives 14 + 40 + 4 * 256 = 1078.
  const std::uint32_t off = 14 + s.headerSize + static_cast<std::uint32_t>(entry * s.tableEntries);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = std::uint8_t(v >> (8 * i));
  };
  auto put16 = [&](std::size_t at, std::uint32_t v) { f[at] = std::uint8_t(v), f[at + 1] = std::uint8_t(v >> 8); };
  put32(10, off);
  put32(14, s.headerSize);
  if (s.headerSize == 12) {
    put16(18, s.width), put16(20, s.height), put16(22, s.planes), put16(24, s.bits);
  } else {
    put32(18, s.width), put32(22, s.height), put16(26, s.planes), put16(28, s.bits);
    put32(30, s.compression), put32(46, s.colorsUsed);
  }
  f.resize(14 + s.headerSize);
  for (std::uint32_t i = 0; i < s.tableEntries; ++i) {
    // Each channel grows at its own rate, so a test can tell both the entry and the channel it
    // got: entry 15 is blue 45, green 30, red 15. Values wrap at 256, but red equals the index
    // throughout a 256-entry table.
    f.push_back(static_cast<std::uint8_t>(3 * i));  // blue
    f.push_back(static_cast<std::uint8_t>(2 * i));  // green
    f.push_back(static_cast<std::uint8_t>(i));      // red
    if (entry == 4) f.push_back(0);
  }
  f.insert(f.end(), s.data.begin(), s.data.end());
  return f;
}

int load(Image& img, const std::vector<std::uint8_t>& file, std::uint16_t flags = 0) {
  return img.LoadMemory(file.data(), file.size(), flags);
}

// Nine pixels need two bytes, padded to four. In the bottom row 0xFF, 0x80 sets all nine bits; in
// the top row 0x55 is 01010101 and the ninth bit is clear. The loaded image holds one index per
// byte.
TEST(ImagekitBmpReader, OneBitRowsArePaddedAndPaletted) {
  BmpSpec s;
  s.width = 9, s.height = 2, s.bits = 1, s.tableEntries = 2;
  s.data = {0xFF, 0x80, 0, 0, /* bottom row */ 0x55, 0x00, 0, 0 /* top row */};
  Image img;
  ASSERT_EQ(load(img, makeBmp(s)), 0);
  EXPECT_EQ(img.bitsPerPixel, 8);
  EXPECT_TRUE(img.flags & IMG_PALETTE);
  const std::uint8_t top[9] = {0, 1, 0, 1, 0, 1, 0, 1, 0};
  const std::uint8_t bottom[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(std::memcmp(img.RowPointer(0), top, 9), 0);
  EXPECT_EQ(std::memcmp(img.RowPointer(1), bottom, 9), 0);
  // Blue of entry 1 is 3 and lands in slot 2, so the palette is kept red first although the file
  // stores blue first.
  EXPECT_EQ(img.palette[1][2], 3);
}

// A colour count of 0 means the full table for the depth. At 4 bits a count of 17 is cut to 16,
// while at 8 bits 300 is refused. The 8 data bytes fit both depths, since a row of four pixels
// takes four bytes with padding either way.
TEST(ImagekitBmpReader, ColourTableCounts) {
  struct Case {
    std::uint16_t bits;
    std::uint32_t used, entries;
    int status;
    int lastRed;  // red of the last entry read
  } cases[] = {
      {4, 0, 16, 0, 15},  {4, 17, 16, 0, 15}, {4, 5, 5, 0, 4}, {8, 0, 256, 0, 255}, {8, 300, 300, kImgErrBadField, 0},
      {8, 20, 20, 0, 19},
  };
  for (const auto& c : cases) {
    BmpSpec s;
    s.bits = c.bits, s.colorsUsed = c.used, s.tableEntries = c.entries;
    s.data.assign(8, 1);
    Image img;
    EXPECT_EQ(load(img, makeBmp(s)), c.status) << c.bits << "/" << c.used;
    if (c.status == 0) {
      EXPECT_EQ(img.palette[c.entries - 1][0], c.lastRed) << c.bits << "/" << c.used;
    }
  }
}

// The 0x20 bit alone turns the triplets to blue first; 0x10 leaves their order as it is. The
// single row makes the result independent of row order.
TEST(ImagekitBmpReader, TwentyFourBitTripletOrderFollowsFlags) {
  BmpSpec s;
  s.width = 1, s.height = 1, s.bits = 24;
  s.data = {30, 20, 10, 0};  // blue 30, green 20, red 10
  const auto file = makeBmp(s);
  struct Case {
    std::uint16_t flags;
    std::uint8_t expect[3];
  } cases[] = {{0, {10, 20, 30}}, {0x10, {10, 20, 30}}, {0x20, {30, 20, 10}}, {0x30, {30, 20, 10}}};
  for (const auto& c : cases) {
    Image img;
    ASSERT_EQ(load(img, file, c.flags), 0);
    EXPECT_EQ(std::memcmp(img.RowPointer(0), c.expect, 3), 0) << c.flags;
  }
  Image ycc;
  ASSERT_EQ(load(ycc, file, IMG_YCBCR), 0);
  // Luma in 10-bit fixed point: the weights add up to 1024 and 512 rounds to nearest. Here the sum
  // is 19102, which shifts down to 18.
  EXPECT_EQ(ycc.RowPointer(0)[0], (306 * 10 + 601 * 20 + 117 * 30 + 512) >> 10);
}

TEST(ImagekitBmpReader, TopDownAndCoreHeaders) {
  BmpSpec s;
  s.width = 2, s.height = -2, s.bits = 8, s.tableEntries = 256;
  s.data = {1, 2, 0, 0, 3, 4, 0, 0};
  Image img;
  ASSERT_EQ(load(img, makeBmp(s)), 0);
  EXPECT_EQ(img.RowPointer(0)[0], 1);  // the first stored row is the top one
  EXPECT_EQ(img.RowPointer(1)[1], 4);

  BmpSpec core;
  // Three 4-bit pixels fill one and a half bytes, so 0x12, 0xF0 decodes to 1, 2, 15 and two pad
  // bytes complete the row.
  core.headerSize = 12, core.width = 3, core.height = 1, core.bits = 4, core.tableEntries = 16;
  core.data = {0x12, 0xF0, 0, 0};
  Image c;
  ASSERT_EQ(load(c, makeBmp(core)), 0);
  EXPECT_EQ(c.RowPointer(0)[0], 1);
  EXPECT_EQ(c.RowPointer(0)[2], 15);
  EXPECT_EQ(c.palette[15][0], 15);
}

// Apart from the first, each case starts from a valid 4 by 2 file and disturbs one property, so
// the status can be traced to that property. A refused load must also leave the image empty, with
// no partly read picture behind.
TEST(ImagekitBmpReader, RefusesBadFiles) {
  auto base = [] {
    BmpSpec s;
    s.tableEntries = 256;
    s.data.assign(8, 0);
    return s;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int status;
  };
  std::vector<Case> cases;
  cases.push_back({"short file header", {'B', 'M', 0, 0}, kImgErrShortHeader});
  auto s = base();
  s.headerSize = 20;
  cases.push_back({"header size 20", makeBmp(s), kImgErrBadField});
  s = base(), s.headerSize = 100;
  cases.push_back({"header size 100", makeBmp(s), kImgErrBadField});
  s = base(), s.bits = 16;
  cases.push_back({"16 bits", makeBmp(s), kImgErrBadField});
  s = base(), s.planes = 2;
  cases.push_back({"two planes", makeBmp(s), kImgErrBadField});
  s = base(), s.width = 70000;
  cases.push_back({"width beyond 16 bits", makeBmp(s), kImgErrBadField});
  // The limit applies to the magnitude, so a top-down file gets no extra room.
  s = base(), s.height = -70000;
  cases.push_back({"height beyond 16 bits", makeBmp(s), kImgErrBadField});
  s = base(), s.width = 0;
  cases.push_back({"width 0", makeBmp(s), kImgErrBadField});
  s = base(), s.compression = 3;
  cases.push_back({"bit fields", makeBmp(s), kImgErrBadField});
  // Two rows of four bytes are due; five bytes give one whole row and a single byte of the next.
  s = base(), s.data.resize(5);
  cases.push_back({"8-bit rows cut short", makeBmp(s), -1});
  // A 24-bit row of four pixels takes 12 bytes, so ten do not complete even the first one.
  s = base(), s.bits = 24, s.tableEntries = 0, s.data.resize(10);
  cases.push_back({"24-bit rows cut short", makeBmp(s), kImgErrRead});
  // colorsUsed stays 0, so the header implies 256 entries while the file ends after ten.
  s = base(), s.tableEntries = 10, s.data.clear();
  auto cut = makeBmp(s);
  cases.push_back({"colour table cut short", cut, kImgErrRead});
  auto info = makeBmp(base());
  // Leaves the file header and 16 of the 40 info header bytes.
  info.resize(30);
  cases.push_back({"info header cut short", info, kImgErrRead});
  for (const auto& c : cases) {
    Image img;
    EXPECT_EQ(load(img, c.file), c.status) << c.what;
    EXPECT_TRUE(img.empty()) << c.what;
  }
}

// Runs fill from the bottom row up. After 7 7 7 one pixel is free, so the run of 200 stores a
// single 9. The delta then moves 250 rows up in a picture of three, and the codes after it must
// change nothing. Pixels that no code reaches stay 0, such as the last one of the middle row.
TEST(ImagekitBmpReader, Rle8RunsAreClippedToThePicture) {
  BmpSpec s;
  s.width = 4, s.height = 3, s.compression = 1, s.tableEntries = 256;
  s.data = {
      3,   7,                      // bottom row: 7 7 7
      200, 9,                      // a run far past the row end: clipped
      0,   0,                      // end of line
      0,   3, 1, 2,   3, 0,        // absolute run of 3 + pad
      0,   2, 1, 250,              // delta far above the top: later pixels dropped
      5,   5, 0, 4,   1, 2, 3, 4,  // absolute run outside
      0,   1,                      // end of bitmap
  };
  Image img;
  ASSERT_EQ(load(img, makeBmp(s)), 0);
  const std::uint8_t bottom[4] = {7, 7, 7, 9};
  const std::uint8_t middle[4] = {1, 2, 3, 0};
  EXPECT_EQ(std::memcmp(img.RowPointer(2), bottom, 4), 0);
  EXPECT_EQ(std::memcmp(img.RowPointer(1), middle, 4), 0);
  EXPECT_EQ(img.RowPointer(0)[0], 0);
}

// An encoded run alternates the two nibbles of its byte: 5, 0x12 gives 1 2 1 2 1. The absolute run
// of five nibbles takes three bytes plus a pad byte to reach an even length.
TEST(ImagekitBmpReader, Rle4NibblesAndEndOfData) {
  BmpSpec s;
  s.width = 5, s.height = 2, s.bits = 4, s.compression = 2, s.tableEntries = 16;
  s.data = {5, 0x12, 0, 0, 0, 5, 0xAB, 0xCD, 0xE0, 0, 0, 1};
  Image img;
  ASSERT_EQ(load(img, makeBmp(s)), 0);
  const std::uint8_t bottom[5] = {1, 2, 1, 2, 1};
  const std::uint8_t top[5] = {0xA, 0xB, 0xC, 0xD, 0xE};
  EXPECT_EQ(std::memcmp(img.RowPointer(1), bottom, 5), 0);
  EXPECT_EQ(std::memcmp(img.RowPointer(0), top, 5), 0);

  // Both rows are complete at this point, yet the load must fail: the end code is required, not
  // merely enough pixels.
  s.data.resize(s.data.size() - 2);  // no end-of-bitmap code
  Image cut;
  EXPECT_EQ(load(cut, makeBmp(s)), kImgErrRead);
  EXPECT_TRUE(cut.empty());
}

// Three 24-bit pixels take 9 bytes, padded to 12, so the file is 54 + 2 * 12 = 78 bytes long. The
// image is already blue first, which lets the test compare its bytes directly with the output.
TEST(ImagekitBmpWriter, HeaderAndPadding) {
  Image img(24, 3, 2, IMG_BGR);
  for (int i = 0; i < 9; ++i) img.RowPointer(0)[i] = static_cast<std::uint8_t>(i + 1);
  tMemoryStream out;
  ASSERT_EQ(img.Write_BMP(nullptr, &out), 0);
  const auto& b = out.bytes;
  ASSERT_EQ(b.size(), 78u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[2], 78);
  EXPECT_EQ(b[10], 54);
  EXPECT_EQ(b[14], 40);
  EXPECT_EQ(b[22], 2);  // positive height
  EXPECT_EQ(b[25], 0);
  EXPECT_EQ(b[54 + 12], 1);  // the top row is written last
  EXPECT_EQ(b[54 + 12 + 9], 0);
}

// At width 13 the packed rows take 2, 7, 13 and 39 bytes, none a multiple of four, so padding is
// exercised at each depth. The comparison goes through toRgb because packed depths come back as
// one byte per pixel.
TEST(ImagekitBmpWriter, RoundTripsEveryDepth) {
  TempDir dir;
  for (std::uint16_t bits : {1, 4, 8, 24}) {
    Image img(bits, 13, 5, bits == 24 ? IMG_BGR | IMG_BOTTOMUP : IMG_PALETTE);
    for (std::uint32_t y = 0; y < 5; ++y)
      for (std::uint32_t i = 0; i < img.rowBytes; ++i) img.RowPointer(y)[i] = static_cast<std::uint8_t>(y * 31 + i * 7);
    // Red differs in all 256 entries, so a wrong index shows up as a wrong colour.
    for (int i = 0; i < 256; ++i) img.palette[i][0] = static_cast<std::uint8_t>(255 - i), img.palette[i][1] = 1;
    const auto path = dir / ("rt" + std::to_string(bits) + ".bmp");
    ASSERT_EQ(img.Write_BMP(path.c_str(), nullptr), 0);
    Image back(path.c_str(), bits == 24 ? 0x30 : 0);
    ASSERT_FALSE(back.empty()) << bits;
    EXPECT_EQ(testing::maxDiff(testing::toRgb(img), testing::toRgb(back)), 0) << bits;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);  // no temporary files left
}

// Accepts `limit` bytes, then fails every write.
class FullStream : public tMemoryStream {
 public:
  explicit FullStream(std::size_t limit) : limit_(limit) {}
  // The write that crosses the limit stores what fits and returns that smaller count; later ones
  // return -1. A writer therefore has to compare the count with what it asked for, not just look
  // for a negative result.
  int Write(const void* data, int count) override {
    if (bytes.size() >= limit_) return -1;
    const int n = static_cast<int>(std::min<std::size_t>(count, limit_ - bytes.size()));
    tMemoryStream::Write(data, n);
    return n;
  }
  int PutByte(int v) override { return bytes.size() >= limit_ ? -1 : tMemoryStream::PutByte(v); }

 private:
  std::size_t limit_;
};

// The limits stop a writer at its first byte, early on and well into the output. The last one
// works only while each encoded picture is longer than 20000 bytes, so keep the image large and
// its content hard to compress.
TEST(ImagekitWriters, ShortWritesAreReported) {
  Image img(8, 300, 200, IMG_PALETTE);
  for (std::uint32_t y = 0; y < 200; ++y)
    for (std::uint32_t x = 0; x < 300; ++x) img.RowPointer(y)[x] = static_cast<std::uint8_t>(x * y);
  for (std::size_t limit : {0, 100, 20000}) {
    FullStream a(limit), b(limit), c(limit);
    EXPECT_EQ(img.Write_BMP(nullptr, &a), kImgErrWrite) << limit;
    EXPECT_EQ(img.Write_PCX(nullptr, &b), kImgErrWrite) << limit;
    EXPECT_EQ(img.Write_MIC(nullptr, &c), kImgErrWrite) << limit;
  }
}

// An empty image must fail without touching the existing file, and a missing directory must be
// reported as an open error. The final count of one entry shows that neither attempt left anything
// behind.
TEST(ImagekitWriters, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const auto path = dir / "keep.bmp";
  platform::testing::writeFile(path, {1, 2, 3});
  Image empty;
  EXPECT_LT(empty.Write_BMP(path.c_str(), nullptr), 0);
  EXPECT_EQ(platform::testing::readFile(path), (std::vector<std::uint8_t>{1, 2, 3}));
  Image img(8, 2, 2, 0);
  EXPECT_EQ(img.Write_BMP((dir / "no" / "such.bmp").c_str(), nullptr), kImgErrOpenWrite);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace imagekit
