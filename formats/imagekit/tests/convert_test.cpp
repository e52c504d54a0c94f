// Conversions: resampling, gray, expansion, ordered dither and median cut.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "fixtures.h"
#include "formats/imagekit/color.h"
#include "formats/imagekit/convert.h"
#include "formats/imagekit/image.h"

namespace imagekit {
namespace {

using testing::Rgb;

// Gives a 24-bit image of the picture; flags choose the triplet and row order, not the visible
// content.
Image rgbImage(const Rgb& p, std::uint16_t flags = 0) {
  Image img;
  testing::fromRgb(p, img, flags);
  return Image(img);
}

// Halving averages the 2 by 2 block that ends just before the sampled position, with the sum
// truncated. Output (1, 1) comes from source columns 0 and 1 of rows 0 and 1. Row 0 and column 0
// have no such block before them and copy a single source pixel.
TEST(ImagekitConvert, BoxAveragesWhenHalving) {
  const Rgb p = testing::makePicture(640, 480, 20);
  for (std::uint16_t f : {std::uint16_t(0), IMG_BOTTOMUP}) {
    Image src = rgbImage(p, f);
    Image half(src, f, 24, 320, 240);
    ASSERT_EQ(half.width, 320u);
    const Rgb out = testing::toRgb(half);
    if (f == 0) {
      for (std::uint32_t x = 0; x < 320; x += 37)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out.at(x, 0)[c], p.at(2 * x, 0)[c]);  // row 0 sampled
      for (std::uint32_t y = 1; y < 240; y += 29) {
        EXPECT_EQ(out.at(0, y)[1], p.at(0, 2 * y)[1]);  // column 0 sampled
        for (std::uint32_t x = 1; x < 320; x += 31)
          for (int c = 0; c < 3; ++c) {
            // For output (32, 30) these are source columns 62 and 63 of rows 58 and 59.
            const int sum = p.at(2 * x - 2, 2 * y - 2)[c] + p.at(2 * x - 1, 2 * y - 2)[c] +
                            p.at(2 * x - 2, 2 * y - 1)[c] + p.at(2 * x - 1, 2 * y - 1)[c];
            EXPECT_EQ(out.at(x, y)[c], sum / 4) << x << "," << y;
          }
      }
    } else {
      // Bottom-up rows are mapped from the bottom: the bottom row is the sampled one.
      EXPECT_EQ(out.at(5, 239)[0], p.at(10, 479)[0]);
    }
  }
}

// Enlarging repeats source pixels: output (5, 7) shows source (2, 3). Paletted images are sampled
// even when shrinking, because the average of two indices would name an unrelated colour.
TEST(ImagekitConvert, NearestNeighbourWhenEnlargingOrPaletted) {
  const Rgb p = testing::makePicture(64, 48, 30);
  Image src = rgbImage(p);
  Image big(src, 0, 24, 128, 96);
  const Rgb out = testing::toRgb(big);
  for (std::uint32_t y = 0; y < 96; y += 7)
    for (std::uint32_t x = 0; x < 128; x += 5) EXPECT_EQ(std::memcmp(out.at(x, y), p.at(x / 2, y / 2), 3), 0);

  Image pal(8, 10, 10, IMG_PALETTE);
  // Every position gets its own index, so a pixel taken from the wrong place is noticed. Output
  // (3, 2) must hold 6 * 20 + 4 = 124.
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) pal.RowPointer(y)[x] = static_cast<std::uint8_t>(x * 20 + y);
  Image small(pal, IMG_PALETTE, 8, 5, 5);
  ASSERT_EQ(small.width, 5u);
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(small.RowPointer(y)[x], pal.RowPointer(2 * y)[2 * x]);
}

// A requested size of 0 by 0 keeps the source size. The copy must own a separate buffer, and the
// source must still have its pixels afterwards.
TEST(ImagekitConvert, SameSizeCopyKeepsTheSource) {
  Image src = rgbImage(testing::makePicture(20, 10), IMG_BGR);
  Image copy(src, IMG_BGR, 24, 0, 0);
  ASSERT_EQ(copy.width, 20u);
  EXPECT_EQ(src.width, 20u);
  ASSERT_NE(src.pixels, nullptr);
  EXPECT_NE(copy.pixels, src.pixels);
  EXPECT_EQ(std::memcmp(copy.pixels, src.pixels, src.byteSize()), 0);
}

// Rows of five pixels are 15 bytes, so code that ignores row padding drifts from the second row
// on. Every layout must give the same gray values for the same picture.
TEST(ImagekitConvert, GrayHonoursPaddingAndOrder) {
  const Rgb p = testing::makePicture(5, 3, 0);
  for (std::uint16_t f : {std::uint16_t(0), std::uint16_t(IMG_BGR | IMG_BOTTOMUP), IMG_YCBCR}) {
    Image src;
    if (f == IMG_YCBCR) {
      src.Allocate(24, 5, 3, IMG_YCBCR);
      for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
          const auto* c = p.at(x, y);
          // Only the luma byte is filled in, as the expected gray depends on nothing else.
          src.RowPointer(y)[3 * x] = static_cast<std::uint8_t>(detail::lumaOf(c[0], c[1], c[2]));
        }
    } else {
      testing::fromRgb(p, src, f);
    }
    Image gray(src, IMG_PALETTE | IMG_GRAY, 8, 0, 0);
    ASSERT_EQ(gray.width, 5u) << f;
    // The gray palette is an identity ramp, so an index can be read directly as a brightness.
    EXPECT_EQ(gray.palette[100][1], 100);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 5; ++x) {
        const auto* c = p.at(x, y);
        EXPECT_EQ(gray.RowPointer(y)[x], detail::lumaOf(c[0], c[1], c[2])) << f << " " << x << "," << y;
      }
  }
  Image src = rgbImage(testing::makePicture(40, 40, 0));
  Image small(src, IMG_PALETTE | IMG_GRAY, 8, 20, 20);  // gray first, then box-averaged
  ASSERT_EQ(small.width, 20u);
  EXPECT_TRUE(detail::isGray(small));
}

TEST(ImagekitConvert, ExpandTo24) {
  Image gray(8, 3, 1, IMG_PALETTE | IMG_GRAY);
  // Pixel 1 occupies bytes 3 to 5 once expanded, which are the positions checked below.
  gray.RowPointer(0)[1] = 77;
  for (std::uint16_t f : {std::uint16_t(0), IMG_BGR, IMG_YCBCR}) {
    Image out(gray, f, 24, 0, 0);
    ASSERT_EQ(out.bitsPerPixel, 24);
    EXPECT_EQ(out.RowPointer(0)[3], 77);
    EXPECT_EQ(out.RowPointer(0)[5], 77);
  }
  // The pixel itself is not set: the test counts on a new image starting out with index 0.
  Image pal(8, 1, 1, IMG_PALETTE);
  pal.palette[0][0] = 1, pal.palette[0][1] = 2, pal.palette[0][2] = 3;
  Image bgr(pal, IMG_BGR, 24, 0, 0);
  const std::uint8_t reversed[3] = {3, 2, 1};
  EXPECT_EQ(std::memcmp(bgr.RowPointer(0), reversed, 3), 0);
  Image rgb(pal, 0, 24, 0, 0);
  EXPECT_EQ(rgb.RowPointer(0)[0], 1);
}

// The first 216 indices form a 6 by 6 by 6 cube with levels 51 apart, at 36 * r + 6 * g + b. Exact
// levels ignore the position: 51, 102, 153 gives 36 + 12 + 3. A red of 52 lies just above level 1,
// so it rounds up to 72 at (0, 0) but stays at 36 at (1, 0). Mid gray lands beyond the cube.
TEST(ImagekitConvert, DitherIndexTable) {
  Image t(8, 1, 1, IMG_PALETTE | IMG_CUBE236);
  t.whiteIndex = 215, t.blackIndex = 0;
  struct Case {
    int r, g, b;
    std::uint32_t x, y;
    int index;
  } cases[] = {
      {255, 255, 255, 3, 4, 215}, {0, 0, 0, 1, 1, 0},     {128, 128, 128, 0, 0, 226},
      {128, 128, 128, 2, 1, 225}, {255, 0, 0, 0, 0, 180}, {51, 102, 153, 5, 5, 36 + 12 + 3},
      {52, 0, 0, 0, 0, 72},       {52, 0, 0, 1, 0, 36},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::ditherIndex(t, c.r, c.g, c.b, c.x, c.y), c.index) << c.r << "," << c.g << "," << c.b;
}

// Shrinking picks source pixel (2x, 2y), but the dither pattern follows the output position. Using
// source positions would hit the same few pattern cells again and again.
TEST(ImagekitConvert, DitherTo236FromPaletteAndResize) {
  Image src = rgbImage(testing::makePicture(16, 16, 0));
  Image d(src, IMG_PALETTE | IMG_CUBE236, 8, 8, 8);
  ASSERT_EQ(d.width, 8u);
  EXPECT_EQ(d.palette[215][0], 255);
  const Rgb p = testing::toRgb(src);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      const auto* c = p.at(2 * x, 2 * y);
      EXPECT_EQ(d.RowPointer(y)[x], detail::ditherIndex(d, c[0], c[1], c[2], x, y));
    }
  Image again(d, IMG_PALETTE | IMG_CUBE236, 8, 0, 0);  // already on the palette: a plain copy
  EXPECT_EQ(std::memcmp(again.pixels, d.pixels, d.byteSize()), 0);
}

TEST(ImagekitConvert, QuantizeTenColoursReproducesThem) {
  const Rgb p = testing::makePaletted(50, 40, 10);
  std::set<std::array<std::uint8_t, 3>> colours;
  for (std::size_t i = 0; i < p.px.size(); i += 3) colours.insert({p.px[i], p.px[i + 1], p.px[i + 2]});
  // The palette is random and could repeat a colour; this guards the count that the later checks
  // rest on.
  ASSERT_EQ(colours.size(), 10u);
  Image src = rgbImage(p);
  Image q;
  ASSERT_EQ(detail::quantizeImage(src, q, 256, false, IMG_PALETTE), 0);
  ASSERT_EQ(q.bitsPerPixel, 8);
  std::set<int> used;
  for (std::uint32_t y = 0; y < q.height; ++y)
    for (std::uint32_t x = 0; x < q.width; ++x) used.insert(q.RowPointer(y)[x]);
  EXPECT_LE(used.size(), 10u);
  const Rgb back = testing::toRgb(q);
  EXPECT_LE(testing::maxDiff(back, p), 12);  // within the histogram's cell size
}

TEST(ImagekitConvert, MedianCutGivesAtMostNColours) {
  const Rgb p = testing::makePicture(120, 90, 6);
  Image src = rgbImage(p, IMG_BGR);
  for (int n : {2, 16, 100, 256}) {
    for (bool diffuse : {false, true}) {
      Image q;
      ASSERT_EQ(detail::quantizeImage(src, q, n, diffuse, IMG_PALETTE), 0);
      std::set<int> used;
      for (std::uint32_t y = 0; y < q.height; ++y)
        for (std::uint32_t x = 0; x < q.width; ++x) used.insert(q.RowPointer(y)[x]);
      EXPECT_LE(used.size(), std::size_t(n));
      // The highest index matters as well as the number used: with n = 2 only indices 0 and 1 may
      // occur.
      EXPECT_LT(*used.rbegin(), n);
      if (n == 256) {
        // ImageMagick's -colors 256 reaches 25.8 dB (24.2 dithered) on this busy picture.
        EXPECT_GT(testing::psnr(testing::toRgb(q), p), diffuse ? 22.5 : 24.0) << diffuse;
      }
    }
  }
}

TEST(ImagekitConvert, PackedSourcesConvert) {
  // Pixels (0, 0) and (1, 0) hold index 1 and 0 (1 bit) or 5 and 0 (4 bits), the rest index 0.
  Image one(1, 9, 2, IMG_PALETTE);
  // The leftmost pixel sits in the highest bits, so 0x80 sets pixel 0 at 1 bit and 0x50 puts 5
  // there at 4 bits.
  one.RowPointer(0)[0] = 0x80;
  Image four(4, 9, 2, IMG_PALETTE);
  four.RowPointer(0)[0] = 0x50;
  one.palette[1][0] = four.palette[5][0] = 250;
  one.palette[1][2] = four.palette[5][2] = 7;
  for (Image* src : {&one, &four}) {
    SCOPED_TRACE(src->bitsPerPixel);
    Image rgb(*src, 0, 24, 0, 0);
    ASSERT_FALSE(rgb.empty());
    EXPECT_EQ(rgb.RowPointer(0)[0], 250);
    EXPECT_EQ(rgb.RowPointer(0)[2], 7);
    EXPECT_EQ(rgb.RowPointer(0)[3], 0);
    Image bigger(*src, IMG_PALETTE, 8, 18, 4);
    ASSERT_FALSE(bigger.empty());
    // Doubling the width makes pixel 1 a repeat of source pixel 0. The check goes through the new
    // palette, so it does not depend on how the indices are numbered.
    EXPECT_EQ(bigger.palette[bigger.RowPointer(0)[1]][0], 250);
    // Both columns come from source column 8, the last one.
    EXPECT_EQ(bigger.RowPointer(3)[17], bigger.RowPointer(3)[16]);
  }
}

TEST(ImagekitConvert, UnsupportedRequestsLeaveEmpty) {
  Image none;
  Image b(none, 0, 24, 10, 10);
  EXPECT_TRUE(b.empty());
}

}  // namespace
}  // namespace imagekit
