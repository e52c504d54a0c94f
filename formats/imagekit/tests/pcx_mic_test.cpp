// PCX writer and MIC reader and writer.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"

namespace imagekit {
namespace {

// Write_PCX is not a const method, hence the cast, which lets the helper take any picture by const
// reference.
std::vector<std::uint8_t> pcxData(const Image& img) {
  tMemoryStream out;
  EXPECT_EQ(const_cast<Image&>(img).Write_PCX(nullptr, &out), 0);
  return out.bytes;
}

// A packet is 0xC0 plus a count of up to 63, then the value. Seventy equal bytes split into 63 +
// 7, giving 0xFF and 0xC7 as count bytes. A lone byte stands for itself only below 0xC0; 0xC5
// would read as a count, so it becomes 0xC1 0xC5.
TEST(ImagekitPcxWriter, RunLengthTable) {
  struct Case {
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> encoded;
  } cases[] = {
      {std::vector<std::uint8_t>(70, 0x05), {0xFF, 0x05, 0xC7, 0x05}},
      {{0xC5}, {0xC1, 0xC5}},
      {{0x41}, {0x41}},
      {{0x41, 0x41, 0xC0, 0x10}, {0xC2, 0x41, 0xC1, 0xC0, 0x10}},
      {std::vector<std::uint8_t>(63, 0xFF), {0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    // With no palette flag nothing follows the pixels, so everything after the 128-byte header is
    // the encoded row. The one-pixel rows also show that no padding byte is added.
    Image img(8, static_cast<std::uint32_t>(c.row.size()), 1, 0);
    std::memcpy(img.RowPointer(0), c.row.data(), c.row.size());
    const auto b = pcxData(img);
    ASSERT_EQ(b.size(), 128 + c.encoded.size());
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 128, b.end()), c.encoded);
  }
}

// Four equal bytes in two rows must give two packets of 2, not one packet of 4, because each row
// is encoded on its own.
TEST(ImagekitPcxWriter, RunsNeverCrossRows) {
  Image img(8, 2, 2, 0);
  std::memset(img.pixels, 9, img.byteSize());
  const auto b = pcxData(img);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 128, b.end()), (std::vector<std::uint8_t>{0xC2, 9, 0xC2, 9}));
}

TEST(ImagekitPcxWriter, HeaderAndPalettes) {
  Image img(4, 5, 3, IMG_PALETTE);
  // Storing the index in the first channel lets the checks below tell which entry a byte came
  // from: offset 16 + 3 * 15 in the header must hold 15.
  for (int i = 0; i < 256; ++i) img.palette[i][0] = static_cast<std::uint8_t>(i), img.palette[i][2] = 0x77;
  const auto b = pcxData(img);
  EXPECT_EQ(b[0], 0x0A);
  EXPECT_EQ(b[1], 5);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(b[8], 4);   // width - 1
  EXPECT_EQ(b[10], 2);  // height - 1
  EXPECT_EQ(b[12] | b[13] << 8, 300);
  EXPECT_EQ(b[16 + 3 * 15], 15);  // first 16 entries in the header
  EXPECT_EQ(b[65], 1);
  // Five pixels of 4 bits make 20 bits, rounded up to 3 bytes.
  EXPECT_EQ(b[66], 3);  // bytes per line
  ASSERT_GE(b.size(), 769u);
  // The full palette closes the file: a 0x0C marker and 256 * 3 = 768 bytes, so the marker sits
  // 769 bytes from the end.
  EXPECT_EQ(b[b.size() - 769], 0x0C);
  EXPECT_EQ(b[b.size() - 768 + 3 * 200], 200);

  Image eight(8, 2, 1, 0);
  const auto e = pcxData(eight);
  EXPECT_EQ(e[1], 2);
  EXPECT_EQ(e.size(), 128u + 2);  // no palette without IMG_PALETTE
}

// The reader drops the two lowest bits of raw 8-bit samples and supplies a palette in steps of 4,
// so entry 63 is 252. The pixel at (3, 2), for example, is 293 wrapped to 37 and comes back as
// index 9.
TEST(ImagekitMicWriter, RawEightBitRoundTrip) {
  Image img(8, 7, 3, 0);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 7; ++x) img.RowPointer(y)[x] = static_cast<std::uint8_t>(37 * x + 91 * y);
  tMemoryStream out;
  ASSERT_EQ(img.Write_MIC(nullptr, &out), 0);
  const auto& b = out.bytes;
  ASSERT_EQ(b.size(), 20u + 21);
  EXPECT_EQ(b[0], 0x99);
  EXPECT_EQ(b[4], 0);
  // The row field counts bits at this depth: 7 pixels * 8 = 56.
  EXPECT_EQ(b[16] | b[17] << 8, 56);
  EXPECT_EQ(b[18], 3);
  Image back;
  ASSERT_EQ(back.LoadMemory(b.data(), b.size(), 0), 0);
  ASSERT_EQ(back.width, 7u);
  EXPECT_EQ(back.bitsPerPixel, 8);
  EXPECT_TRUE(back.flags & IMG_PALETTE);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 7; ++x) EXPECT_EQ(back.RowPointer(y)[x], img.RowPointer(y)[x] >> 2);
  EXPECT_EQ(back.palette[63][1], 252);
}

// With a palette in the file the indices must come back unshifted, unlike raw samples. The source
// is stored bottom-up, yet row y matches row y, so the writer has to follow picture order and not
// memory order.
TEST(ImagekitMicWriter, PalettedRoundTrip) {
  Image img(8, 5, 4, IMG_PALETTE | IMG_BOTTOMUP);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) img.RowPointer(y)[x] = static_cast<std::uint8_t>(x * 50 + y);
  tMemoryStream out;
  ASSERT_EQ(img.Write_MIC(nullptr, &out), 0);
  // Bytes 4 and 5 hold the palette's size, 768, and the palette itself follows the 5 * 4 = 20
  // pixel bytes.
  EXPECT_EQ(out.bytes[4] | out.bytes[5] << 8, 768);
  EXPECT_EQ(out.bytes.size(), 20u + 20 + 768);
  Image back;
  ASSERT_EQ(back.LoadMemory(out.bytes.data(), out.bytes.size(), 0), 0);
  for (std::uint32_t y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(back.RowPointer(y), img.RowPointer(y), 5), 0);
}

// Every depth is written: rows as stored, then the palette the header counts. The row field holds
// the pixel count for any depth but 8; the reader takes 8- and 12-bit files only.
TEST(ImagekitMicWriter, OtherDepthsAsStoredRows) {
  // rowBytes is the width in bits rounded up to whole bytes: 13 pixels of 1 bit take 2, and 7 of 4
  // bits take 4. Both paletted depths store 16 entries, 48 bytes, even at 1 bit.
  struct Case {
    std::uint16_t bits, flags;
    std::uint32_t width, height, rowBytes, paletteBytes;
  } cases[] = {
      {1, IMG_PALETTE, 13, 2, 2, 48},
      {4, IMG_PALETTE, 7, 3, 4, 48},
      {24, 0, 5, 3, 15, 0},
      {24, IMG_YCBCR | IMG_BOTTOMUP, 2, 2, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    Image img(c.bits, c.width, c.height, c.flags);
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t i = 0; i < c.rowBytes; ++i)
        img.RowPointer(y)[i] = static_cast<std::uint8_t>(31 * i + 7 * y + 1);
    img.palette[1][0] = 0xAB;
    tMemoryStream out;
    ASSERT_EQ(img.Write_MIC(nullptr, &out), 0);
    const auto& b = out.bytes;
    ASSERT_EQ(b.size(), 20 + c.rowBytes * c.height + c.paletteBytes);
    EXPECT_EQ(b[0], 0x99);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], c.bits);
    EXPECT_EQ(b[4] | b[5] << 8, int(c.paletteBytes));
    EXPECT_EQ(b[16] | b[17] << 8, int(c.width));
    EXPECT_EQ(b[18] | b[19] << 8, int(c.height));
    for (std::uint32_t y = 0; y < c.height; ++y)
      EXPECT_EQ(std::memcmp(&b[20 + y * c.rowBytes], img.RowPointer(y), c.rowBytes), 0) << y;
    if (c.paletteBytes) {
      // Palette entry 1 starts 3 bytes into the palette, which directly follows the last row.
      EXPECT_EQ(b[20 + c.rowBytes * c.height + 3], 0xAB);
    }
    Image back;
    EXPECT_EQ(back.LoadMemory(b.data(), b.size(), 0), kImgErrBadField);
  }
}

// Builds a 20-byte header with 16-bit fields low byte first. Bytes not set stay zero, including
// the palette size at 4 and 5, so these files have no palette unless a test adds one.
std::vector<std::uint8_t> micHeader(int bits, int kind, int rowBits, int height) {
  std::vector<std::uint8_t> h(20);
  h[0] = 0x99, h[2] = 1, h[3] = static_cast<std::uint8_t>(bits), h[11] = static_cast<std::uint8_t>(kind);
  h[16] = static_cast<std::uint8_t>(rowBits), h[17] = static_cast<std::uint8_t>(rowBits >> 8);
  h[18] = static_cast<std::uint8_t>(height), h[19] = static_cast<std::uint8_t>(height >> 8);
  return h;
}

// Chroma is stored with its top bit flipped: 0x00 becomes 0x80 and 0xFF becomes 0x7F, while luma
// passes unchanged. Kind 'D' has three bytes per pixel. Kind 'B' packs two pixels into four bytes
// as luma, chroma, chroma, luma, and both pixels share the chroma pair.
TEST(ImagekitMicReader, LumaChromaKinds) {
  auto d = micHeader(8, 'D', 16, 1);
  d.insert(d.end(), {100, 0x00, 0xFF, 50, 0x10, 0x90});
  Image img;
  ASSERT_EQ(img.LoadMemory(d.data(), d.size(), 0), 0);
  EXPECT_EQ(img.bitsPerPixel, 24);
  EXPECT_TRUE(img.flags & IMG_YCBCR);
  const std::uint8_t expect[6] = {100, 0x80, 0x7F, 50, 0x90, 0x10};
  EXPECT_EQ(std::memcmp(img.RowPointer(0), expect, 6), 0);

  auto b = micHeader(8, 'B', 24, 1);  // width 3: the odd last pixel stays 0
  b.insert(b.end(), {10, 0x01, 0x02, 20});
  Image pairs;
  ASSERT_EQ(pairs.LoadMemory(b.data(), b.size(), 0), 0);
  const std::uint8_t two[9] = {10, 0x81, 0x82, 20, 0x81, 0x82, 0, 0, 0};
  EXPECT_EQ(std::memcmp(pairs.RowPointer(0), two, 9), 0);
}

// The row length is a signed 16-bit count of bits, so 0x8000 is negative, and 11 bits cannot hold
// one 12-bit sample. The last case has a valid header but none of its 3 * 10 pixel bytes, so it
// fails on reading instead.
TEST(ImagekitMicReader, RefusesBadHeaders) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int status;
  } cases[] = {
      {"24-bit samples", micHeader(24, 0, 48, 1), kImgErrBadField},
      {"negative row length", micHeader(8, 0, 0x8000, 1), kImgErrBadField},
      {"row length below one sample", micHeader(12, 0, 11, 1), kImgErrBadField},
      {"zero height", micHeader(8, 0, 8, 0), kImgErrBadField},
      {"short header", std::vector<std::uint8_t>{0x99, 0, 1, 8}, kImgErrShortHeader},
      {"rows cut short", micHeader(8, 0, 80, 3), kImgErrRead},
  };
  for (const auto& c : cases) {
    Image img;
    EXPECT_EQ(img.LoadMemory(c.file.data(), c.file.size(), 0), c.status) << c.what;
    EXPECT_TRUE(img.empty()) << c.what;
  }
  // The widest 8-bit row that fits the field is 4095 pixels, or 32760 bits; the limit is 32767.
  Image wide(8, 5000, 1, 0);  // 40000 bits per row: more than the signed field holds
  tMemoryStream out;
  EXPECT_EQ(wide.Write_MIC(nullptr, &out), kImgErrGeometry);
}

}  // namespace
}  // namespace imagekit
