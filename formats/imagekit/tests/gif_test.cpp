// GIF reader and writer on files built here.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixtures.h"
#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"

namespace imagekit {
namespace {

// Encodes small pictures in memory with Write_GIF and checks the bytes directly, through the code
// walker, or by reading them back with LoadMemory. Reader tests also patch the encoded bytes to
// get interlacing, extensions, a missing table or damage. The offsets rest on the layout for 8
// bits: 13 bytes of header and screen descriptor, 768 of colour table, then the image descriptor
// at 781 and the code size byte at 791.
std::vector<std::uint8_t> gifOf(const Image& img) {
  tMemoryStream out;
  EXPECT_EQ(const_cast<Image&>(img).Write_GIF(nullptr, &out), 0);
  return out.bytes;
}

Image noisy8(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 3) {
  Image img(8, w, h, IMG_PALETTE);
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) img.RowPointer(y)[x] = static_cast<std::uint8_t>(rng());
  for (int i = 0; i < 256; ++i)
    img.palette[i][0] = static_cast<std::uint8_t>(i), img.palette[i][1] = static_cast<std::uint8_t>(i * 3),
    img.palette[i][2] = static_cast<std::uint8_t>(~i);
  return img;
}

// Walks the LZW codes of the first image: clear codes seen, widths at each clear, largest width.
struct CodeWalk {
  int clears = 0, maxWidth = 0, firstAfterClearWidth = 0;
  // Entry 0 belongs to the opening clear code, read at the starting width.
  std::vector<int> widthsAtClear;
};
// Follows only the code widths, without building strings. dataStart is the index of the code size
// byte, and the sub-blocks after it must be whole.
CodeWalk walkCodes(const std::vector<std::uint8_t>& gif, std::size_t dataStart) {
  const int s = gif[dataStart];
  std::vector<std::uint8_t> data;
  // Joins the sub-blocks, each a length byte and that many data bytes, because codes run across
  // their borders. A length of 0 ends them.
  for (std::size_t p = dataStart + 1; p < gif.size() && gif[p];) {
    data.insert(data.end(), gif.begin() + p + 1, gif.begin() + p + 1 + gif[p]);
    p += 1 + gif[p];
  }
  CodeWalk w;
  // For s = 8 the clear code is 256, the end code 257 and the first free table entry 258, with
  // codes starting at 9 bits.
  const int clear = 1 << s;
  int width = s + 1, next = clear + 2;
  bool first = true;
  std::size_t bit = 0;
  while (bit + width <= data.size() * 8) {
    int code = 0;
    // Codes are packed from the low bit up: bytes 0x00 0x01 give a first 9-bit code of 256.
    for (int i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    w.maxWidth = std::max(w.maxWidth, width);
    if (code == clear) {
      // The clear code is still read at the old width, so that is recorded before the reset.
      w.widthsAtClear.push_back(width);
      ++w.clears;
      width = s + 1, next = clear + 2, first = true;
      continue;
    }
    if (code == clear + 1) break;
    // The first code after a clear adds no table entry; each later one adds one until 4096. From
    // 258, 254 additions reach 512, so 255 codes are read at 9 bits and the next at 10. The width
    // stays at 12 once there.
    if (!first && next < 4096 && ++next == (1 << width) && width < 12) ++width;
    first = false;
  }
  return w;
}

TEST(ImagekitGifWriter, OnePixelBytes) {
  Image img(8, 1, 1, IMG_PALETTE);
  const auto b = gifOf(img);
  const std::uint8_t head[] = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0xF7, 0, 0};
  // Guards the comparisons below, which read up to the code size byte.
  ASSERT_GT(b.size(), 13u + 768 + 11);
  EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
  const std::uint8_t desc[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 8};
  EXPECT_EQ(std::memcmp(b.data() + 13 + 768, desc, sizeof desc), 0);
  // clear (256), pixel 0, end (257) at 9 bits: 3 bytes of codes in one sub-block
  const std::uint8_t tail[] = {4, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B};
  // Three 9-bit codes are 27 bits, so the sub-block length is 4. The 0 after the data ends the
  // sub-blocks and 0x3B is the trailer.
  ASSERT_EQ(b.size(), 13u + 768 + 11 + sizeof tail);
  EXPECT_EQ(std::memcmp(b.data() + b.size() - sizeof tail, tail, sizeof tail), 0);
}

TEST(ImagekitGifWriter, SmallDepthsWriteTheirTableOnly) {
  Image img(4, 3, 2, IMG_PALETTE);
  // The left pixel is in the high four bits: 0x1F is index 1, then 15.
  img.RowPointer(0)[0] = 0x1F;
  img.palette[15][0] = 200;
  const auto b = gifOf(img);
  // 0xB3 has the table bit 0x80 set and 3 in its low three bits, which means 2^(3+1) = 16 entries.
  EXPECT_EQ(b[10], 0xB3);
  EXPECT_EQ(b[13 + 48], 0x2C);  // 16 entries of 3 bytes, then the image
  Image back;
  ASSERT_EQ(back.LoadMemory(b.data(), b.size(), 0), 0);
  EXPECT_EQ(back.bitsPerPixel, 8);
  EXPECT_EQ(back.RowPointer(0)[0], 1);
  EXPECT_EQ(back.RowPointer(0)[1], 15);
  EXPECT_EQ(back.palette[15][0], 200);
}

TEST(ImagekitGifWriter, CodeWidthsAndClearCodes) {
  Image flat(8, 300, 300, IMG_PALETTE);
  // In an even run each code covers one pixel more than the last, so 424 codes cover all 90000
  // pixels and the table never fills.
  std::memset(flat.pixels, 7, flat.byteSize());
  const auto f = gifOf(flat);
  EXPECT_EQ(walkCodes(f, 13 + 768 + 10).clears, 1);  // only the opening one

  const auto n = gifOf(noisy8(200, 100));
  const CodeWalk w = walkCodes(n, 13 + 768 + 10);
  EXPECT_GT(w.clears, 1);
  EXPECT_EQ(w.maxWidth, 12);
  // Starts at 1 because the opening clear is 9 bits wide. A later clear at 12 bits shows that the
  // writer kept the table until the codes had grown to full width.
  for (std::size_t i = 1; i < w.widthsAtClear.size(); ++i) EXPECT_EQ(w.widthsAtClear[i], 12);
}

TEST(ImagekitGifReader, RoundTripsEveryDepth) {
  for (std::uint16_t bits : {1, 4, 8}) {
    Image img(bits, 77, 41, IMG_PALETTE);
    std::mt19937 rng(bits);
    // About a third of the bytes are forced to 0, which mixes repeats with noise. Spare bits at
    // the row ends are filled too: 77 pixels of 1 bit use 10 bytes, 3 bits more than needed.
    for (std::uint32_t y = 0; y < img.height; ++y)
      for (std::uint32_t i = 0; i < img.rowBytes; ++i)
        img.RowPointer(y)[i] = static_cast<std::uint8_t>(rng() % 3 ? rng() : 0);
    for (int i = 0; i < 256; ++i)
      img.palette[i][0] = static_cast<std::uint8_t>(i), img.palette[i][2] = static_cast<std::uint8_t>(i / 2);
    const auto b = gifOf(img);
    Image back;
    ASSERT_EQ(back.LoadMemory(b.data(), b.size(), 0), 0) << bits;
    // 4-bit pictures come back with 8 bits per pixel, so the pictures are compared as RGB and not
    // byte by byte.
    EXPECT_EQ(back.bitsPerPixel, bits == 1 ? 1 : 8);
    EXPECT_EQ(testing::maxDiff(testing::toRgb(back), testing::toRgb(img)), 0) << bits;
  }
  Image big = noisy8(321, 123);
  const auto b = gifOf(big);
  Image back;
  ASSERT_EQ(back.LoadMemory(b.data(), b.size(), 0), 0);
  for (std::uint32_t y = 0; y < big.height; ++y)
    ASSERT_EQ(std::memcmp(back.RowPointer(y), big.RowPointer(y), big.width), 0);
}

TEST(ImagekitGifReader, InterlacedRowsAndExtensions) {
  // Rows stored in interlace order; the reader must put them back.
  Image src(8, 5, 16, IMG_PALETTE);
  const int order[16] = {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
  // Stored row i carries the value of the row it belongs to: stored row 2 is filled with 40 and
  // must come out as row 4.
  for (int i = 0; i < 16; ++i) std::memset(src.RowPointer(i), order[i] * 10, 5);
  auto b = gifOf(src);
  const std::size_t desc = 13 + 768;
  // Sets only the interlace bit, as the rows already lie in that order. This comes before the
  // insertion, which moves the descriptor 15 bytes on.
  b[desc + 9] |= 0x40;
  // GIF89a with a graphic control and a comment extension in front of the image.
  b[4] = '9';
  const std::uint8_t ext[] = {0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x21, 0xFE, 3, 'a', 'b', 'c', 0};
  b.insert(b.begin() + desc, ext, ext + sizeof ext);
  Image img;
  ASSERT_EQ(img.LoadMemory(b.data(), b.size(), 0), 0);
  for (std::uint32_t y = 0; y < 16; ++y) EXPECT_EQ(img.RowPointer(y)[2], y * 10) << y;
}

TEST(ImagekitGifReader, GrayWantedAndNoTables) {
  Image src(8, 2, 1, IMG_PALETTE);
  src.RowPointer(0)[1] = 1;
  src.palette[1][0] = 200, src.palette[1][1] = 100, src.palette[1][2] = 50;
  auto b = gifOf(src);
  Image gray;
  ASSERT_EQ(gray.LoadMemory(b.data(), b.size(), IMG_PALETTE | IMG_GRAY), 0);
  EXPECT_EQ(gray.flags & 0x06, 0x06);
  // The weights add up to 1024, so the shift divides by their sum and 512 rounds: (127150 + 512)
  // >> 10 = 124. The pixel now holds the gray value itself, and palette entry i is gray i.
  EXPECT_EQ(gray.RowPointer(0)[1], (306 * 200 + 601 * 100 + 117 * 50 + 512) >> 10);
  EXPECT_EQ(gray.palette[9][0], 9);

  b[10] &= 0x7F;  // no global table: the 768 bytes go away
  // The table has to go together with its flag, or its bytes would be read as the start of the
  // image.
  b.erase(b.begin() + 13, b.begin() + 13 + 768);
  Image plain;
  plain.palette[5][0] = 42;
  ASSERT_EQ(plain.LoadMemory(b.data(), b.size(), 0), 0);
  EXPECT_EQ(plain.bitsPerPixel, 8);
  EXPECT_FALSE(plain.flags & IMG_PALETTE);
  EXPECT_EQ(plain.RowPointer(0)[1], 1);
}

TEST(ImagekitGifReader, RefusesBadFiles) {
  const auto good = gifOf(noisy8(20, 10));
  const std::size_t desc = 13 + 768;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int status;
  };
  std::vector<Case> cases;
  auto f = good;
  // Each case damages a fresh copy of the good file; here the trailer stands where the image
  // separator 0x2C belongs.
  f[desc] = 0x3B;
  cases.push_back({"trailer first", f, kImgErrNoImage});
  f = good, f[4] = '8';
  cases.push_back({"GIF88a", f, kImgErrBadField});
  cases.push_back({"short signature", {'G', 'I', 'F', '8'}, kImgErrShortHeader});
  f = good, f[desc + 10] = 1;
  cases.push_back({"code size 1", f, kImgErrLzwSize});
  f = good, f[desc + 10] = 12;
  cases.push_back({"code size 12", f, kImgErrLzwSize});
  f = good, f.resize(desc);
  cases.push_back({"ends before an image", f, kImgErrRead});
  // The cut takes the terminator, the trailer and the last 58 bytes of code data.
  f = good, f.resize(good.size() - 60);
  cases.push_back({"data cut short", f, kImgErrRead});
  // clear (256) then end (257) at 9 bits
  f = std::vector<std::uint8_t>(good.begin(), good.begin() + desc + 11);
  // Keeps everything up to the code size byte and replaces the codes. 0x00 0x03 0x02 reads as 256,
  // then 257, so the end comes where a first pixel is due.
  f.insert(f.end(), {3, 0x00, 0x03, 0x02, 0, 0x3B});
  cases.push_back({"clear then end", f, kImgErrLzwCode});
  // clear, pixel 1, end: fewer pixels than the picture has
  f = std::vector<std::uint8_t>(good.begin(), good.begin() + desc + 11);
  f.insert(f.end(), {4, 0x00, 0x03, 0x08, 0x08, 0, 0x3B});
  cases.push_back({"end before the last pixel", f, kImgErrRead});
  for (const auto& c : cases) {
    Image img;
    EXPECT_EQ(img.LoadMemory(c.file.data(), c.file.size(), 0), c.status) << c.what;
    // A refused file must leave no partly decoded picture behind.
    EXPECT_TRUE(img.empty()) << c.what;
  }
}

}  // namespace
}  // namespace imagekit
