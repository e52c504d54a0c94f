// The image object, its constructors and the plain functions found by name.
#include "formats/imagekit/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fixtures.h"
#include "formats/imagekit/stream.h"
#include "platform/core/dynlib.h"
#include "platform/core/testing/test_env.h"

namespace imagekit {
namespace {

using platform::testing::TempDir;

// Exercises the Image object from construction to drawing: standard palettes, row geometry, bitmap
// headers, copies, borrowed bitmaps, choice of loader and the functions exported by the shared
// library. Constructors return no status, so their failures are seen as an empty image, while Load
// and LoadMemory return a code that is checked as well. Each test builds its own images, and files
// go to a temporary directory.
TEST(ImagekitImage, AllocateSetsStandardPalettes) {
  Image gray(8, 4, 2, IMG_PALETTE | IMG_GRAY);
  ASSERT_NE(gray.pixels, nullptr);
  EXPECT_EQ(gray.palette[77][0], 77);
  EXPECT_EQ(gray.palette[255][2], 255);
  Image cube(8, 4, 2, IMG_PALETTE | IMG_CUBE236);
  // White appears twice: 215 = 36 * 5 + 6 * 5 + 5 is the last corner of the colour cube, and 235
  // ends the 20 grays that start at 216. whiteIndex must name the first.
  for (int i : {215, 235}) {
    EXPECT_EQ(cube.palette[i][0], 255) << i;
    EXPECT_EQ(cube.palette[i][2], 255) << i;
  }
  // The middle digit of the cube index is green, in steps of 51: 2 * 51 = 102.
  EXPECT_EQ(cube.palette[36 * 1 + 6 * 2 + 3][1], 102);
  EXPECT_EQ(cube.palette[216 + 10][0], 10 * 255 / 19);
  EXPECT_EQ(cube.whiteIndex, 215);
  EXPECT_EQ(cube.blackIndex, 0);
}

TEST(ImagekitImage, GeometryIsThirtyTwoBitsAndBounded) {
  Image wide(24, 40000, 2, 0);  // 120000 row bytes: more than 16 bits hold
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(wide.rowBytes, 120000u);
  EXPECT_EQ(wide.stride, 120000u);
  wide.RowPointer(1)[119999] = 1;  // the last byte is ours (ASan checks)
  // One past the limit is refused, with no pixels allocated.
  Image tooWide(8, kMaxDimension + 1, 1, 0);
  EXPECT_TRUE(tooWide.empty());
  EXPECT_EQ(tooWide.pixels, nullptr);
  // Five 4-bit pixels are 20 bits, rounded up to 3 bytes, and the stride is then padded to a
  // multiple of 4.
  Image odd(4, 5, 1, 0);
  EXPECT_EQ(odd.rowBytes, 3u);
  EXPECT_EQ(odd.stride, 4u);
}

TEST(ImagekitImage, FillBitmapinfo) {
  // With colorsUsed 0 the colour count follows from the image: 256 or 16 by depth, 236 for flags
  // 0x0A, and 0 for 24 bits. A given count wins, as 256 does over 236. Height is positive for
  // bottom-up rows and negative for top-down ones.
  struct Case {
    std::uint16_t bits, flags;
    int colorsUsed;
    std::int32_t height;
    std::uint32_t clrUsed;
  } cases[] = {
      {8, IMG_BOTTOMUP, 0, 3, 256}, {24, 0, 0, -3, 0},           {8, 0x0A, 0, -3, 236},
      {8, 0x0A, 256, -3, 256},      {4, IMG_PALETTE, 0, -3, 16},
  };
  for (const auto& c : cases) {
    Image img(c.bits, 5, 3, c.flags);
    // Left uninitialised, so the fields checked below must be written by the call.
    BitmapInfoHeader h;
    img.FillBitmapinfo(&h, c.colorsUsed);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 5);
    EXPECT_EQ(h.biHeight, c.height) << c.bits << " " << c.flags;
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biClrUsed, c.clrUsed) << c.bits << " " << c.flags;
  }
}

TEST(ImagekitImage, FillColormapInfoLeavesReserved) {
  Image img(8, 1, 1, IMG_PALETTE);
  img.palette[3][0] = 10, img.palette[3][1] = 20, img.palette[3][2] = 30;
  RgbQuad q[256];
  // The pattern makes a write to the reserved byte visible.
  std::memset(q, 0xAB, sizeof q);
  img.FillColormapInfo(q);
  EXPECT_EQ(q[3].rgbRed, 10);
  EXPECT_EQ(q[3].rgbGreen, 20);
  EXPECT_EQ(q[3].rgbBlue, 30);
  EXPECT_EQ(q[3].rgbReserved, 0xAB);
}

TEST(ImagekitImage, CopyOwnsItsPixels) {
  // Rows of 3 bytes are padded to a stride of 4, hence 4 * 2 bytes.
  std::vector<std::uint8_t> mem(4 * 2, 7);
  Image borrowed(8, 3, 2, IMG_BORROWED | IMG_PALETTE);
  // The image only points at this buffer, so mem has to outlive it.
  borrowed.pixels = mem.data();
  borrowed.palette[7][1] = 99;
  borrowed.whiteIndex = 5;
  Image copy(borrowed);
  ASSERT_NE(copy.pixels, mem.data());
  // The copy has its own buffer, so it must not inherit the flag that marks pixels as belonging to
  // someone else.
  EXPECT_FALSE(copy.flags & IMG_BORROWED);
  EXPECT_EQ(copy.RowPointer(1)[2], 7);
  EXPECT_EQ(copy.palette[7][1], 99);
  EXPECT_EQ(copy.whiteIndex, 5);
}

TEST(ImagekitImage, RectangleCopy) {
  Image src(24, 4, 3, IMG_BOTTOMUP | IMG_BGR);
  // No source byte is 0, so a 0 in the copy can only be fill. Pixel (x, y) of the copy is source
  // pixel (x + 2, y + 1): its first byte is 10 * 1 + 6 + 1 = 17.
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 12; ++x) src.RowPointer(y)[x] = static_cast<std::uint8_t>(10 * y + x + 1);
  Image r(2, 1, 5, 4, src);  // reaches past the right and bottom edges
  ASSERT_EQ(r.width, 5u);
  EXPECT_EQ(r.flags, src.flags);
  EXPECT_EQ(r.RowPointer(0)[0], src.RowPointer(1)[6]);
  EXPECT_EQ(r.RowPointer(1)[5], src.RowPointer(2)[11]);
  EXPECT_EQ(r.RowPointer(0)[6], 0);  // column 2 of the copy lies outside the source
  EXPECT_EQ(r.RowPointer(2)[0], 0);  // row 2 of the copy lies outside the source
  // A rectangle that starts at the right edge shares no pixel with the source and gives an empty
  // image, not a zeroed one.
  Image outside(4, 0, 2, 2, src);
  EXPECT_TRUE(outside.empty());
  Image below(0, 3, 2, 2, src);
  EXPECT_TRUE(below.empty());
}

// Builds header, colour table and rows in one block. A negative h means top-down rows, so only its
// magnitude counts for the size. For 8 bits, 5 by 3 with 16 colours, that is 40 + 64 + 3 * 8 = 128
// bytes.
std::vector<std::uint8_t> packedDib(std::uint16_t bits, std::int32_t w, std::int32_t h, std::uint32_t colours) {
  BitmapInfoHeader ih{};
  ih.biSize = 40, ih.biWidth = w, ih.biHeight = h, ih.biPlanes = 1, ih.biBitCount = bits, ih.biClrUsed = colours;
  const std::size_t stride = ((std::size_t(w) * bits + 7) / 8 + 3) & ~std::size_t(3);
  std::vector<std::uint8_t> dib(40 + 4 * colours + stride * std::abs(h));
  std::memcpy(dib.data(), &ih, 40);
  // Table entries are stored blue, green, red, reserved, so red is byte 2.
  for (std::uint32_t i = 0; i < colours; ++i) dib[40 + 4 * i + 2] = static_cast<std::uint8_t>(i);  // red = i
  for (std::size_t i = 40 + 4 * colours; i < dib.size(); ++i) dib[i] = static_cast<std::uint8_t>(i);
  return dib;
}

TEST(ImagekitImage, DibConstructorBorrowsValidatedBitmaps) {
  auto dib = packedDib(8, 5, 3, 16);
  Image img(dib.data(), dib.size());
  ASSERT_FALSE(img.empty());
  EXPECT_EQ(img.flags, IMG_BORROWED | IMG_BGR | IMG_BOTTOMUP | IMG_PALETTE);
  // The pixels are used in place, right after the header and 16 table entries of 4 bytes, so dib
  // must stay alive and unmoved while img is in use.
  EXPECT_EQ(img.pixels, dib.data() + 40 + 64);
  EXPECT_EQ(img.palette[9][0], 9);
  EXPECT_EQ(img.height, 3u);

  auto topDown = packedDib(24, 3, -2, 0);
  Image td(topDown.data(), topDown.size());
  ASSERT_FALSE(td.empty());
  EXPECT_FALSE(td.flags & IMG_BOTTOMUP);
  EXPECT_FALSE(td.flags & IMG_PALETTE);

  struct Bad {
    const char* what;
    std::vector<std::uint8_t> dib;
    std::size_t size;
  };
  // One colour more than the 256 entries a palette holds.
  auto tooManyColours = packedDib(8, 2, 2, 257);
  auto badHeader = packedDib(8, 2, 2, 2);
  badHeader[0] = 12;
  auto hugeHeader = packedDib(8, 2, 2, 2);
  // Changes the second byte of biSize, which becomes 0x1028 = 4136, far more than the buffer
  // holds.
  hugeHeader[1] = 0x10;
  auto good = packedDib(8, 5, 3, 16);
  auto rle = packedDib(8, 5, 3, 16);
  // Offset 16 is the low byte of biCompression, where 1 means run-length coding.
  rle[16] = 1;
  Bad bad[] = {{"colours", tooManyColours, tooManyColours.size()},
               {"header size", badHeader, badHeader.size()},
               {"header beyond buffer", hugeHeader, hugeHeader.size()},
               {"rows beyond buffer", good, good.size() - 1},
               {"compressed", rle, rle.size()},
               {"too short", good, 20}};
  for (auto& b : bad) {
    Image img2(b.dib.data(), b.size);
    EXPECT_TRUE(img2.empty()) << b.what;
  }
  // The cast selects the constructor for bitmaps in memory, as a bare nullptr would fit a file
  // name too.
  Image none(static_cast<void*>(nullptr), 0);
  EXPECT_TRUE(none.empty());
}

TEST(ImagekitImage, DrawShowsPaletteAndTriplets) {
  Image pal(8, 2, 1, IMG_PALETTE);
  pal.palette[1][0] = 0x11, pal.palette[1][1] = 0x22, pal.palette[1][2] = 0x33;
  pal.RowPointer(0)[1] = 1;
  Image bgr(24, 1, 2, IMG_BGR | IMG_BOTTOMUP);
  // Bytes are blue, green, red, while the surface holds 0xRRGGBB. Row 1 drawn from y = 2 lands on
  // y = 3, so RowPointer counts from the top even with IMG_BOTTOMUP.
  bgr.RowPointer(1)[0] = 0x66, bgr.RowPointer(1)[1] = 0x55, bgr.RowPointer(1)[2] = 0x44;
  DrawSurface dc(4, 4);
  pal.Draw(dc, 1, 0);
  bgr.StretchDraw(dc, 3, 2);
  EXPECT_EQ(dc.at(2, 0), 0x112233u);
  EXPECT_EQ(dc.at(3, 3), 0x445566u);
  bgr.Draw(dc, -1, 3);  // clipped away, no write outside
}

TEST(ImagekitImage, MissingFileLeavesEmptyImage) {
  TempDir dir;
  Image img((dir / "none.bmp").c_str(), 0);
  EXPECT_EQ(img.width, 0u);
  EXPECT_EQ(img.Load((dir / "none.bmp").c_str(), 0), kImgErrOpenRead);
}

TEST(ImagekitImage, LoaderDispatchByFirstBytesAndTgaName) {
  TempDir dir;
  Image src(24, 2, 2, IMG_BGR);
  ASSERT_EQ(src.Write_BMP((dir / "a.bmp").c_str(), nullptr), 0);
  std::filesystem::copy_file(dir / "a.bmp", dir / "a.tga");
  std::filesystem::copy_file(dir / "a.bmp", dir / "a.Tga");
  // The name ending .tga selects the TGA reader whatever the content, and that reader fails on a
  // BMP. The ending .Tga does not match, so the first bytes decide and the picture loads.
  EXPECT_EQ(Image((dir / "a.tga").c_str(), 0).width, 0u);
  EXPECT_EQ(Image((dir / "a.Tga").c_str(), 0).width, 2u);
  const std::uint8_t pcx[] = {0x0A, 5, 1, 8, 0, 0, 0, 0, 0, 0};
  Image p;
  // Data of a kind that is not loaded gives status 0 and an empty image, as no data at all does,
  // so callers must test empty() besides the status.
  EXPECT_EQ(p.LoadMemory(pcx, sizeof pcx, 0), 0);
  EXPECT_TRUE(p.empty());
  Image e;
  EXPECT_EQ(e.LoadMemory(nullptr, 0, 0), 0);
  EXPECT_TRUE(e.empty());
}

TEST(ImagekitImage, PlainFunctionsFoundByName) {
  std::shared_ptr<platform::DynamicLibrary> lib;
  ASSERT_TRUE(platform::DynamicLibrary::load("imagekit", lib).isOk());
  // The lookup is by name only, so these pointer types have to agree with the exported functions
  // by hand. lib must stay in scope while they are called.
  auto create = lib->function<Image* (*)(const char*)>("CreateImage");
  auto destroy = lib->function<void (*)(Image*)>("DeleteImage");
  auto writeJpeg = lib->function<int (*)(Image*, const char*)>("WriteJPEG");
  ASSERT_TRUE(create && destroy && writeJpeg);

  TempDir dir;
  Image* missing = create((dir / "missing.bmp").c_str());
  // A missing file still yields an object, which has to be given back through DeleteImage.
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->width, 0u);
  EXPECT_LT(writeJpeg(missing, (dir / "out.jpg").c_str()), 0);
  EXPECT_LT(writeJpeg(nullptr, (dir / "out.jpg").c_str()), 0);
  EXPECT_LT(writeJpeg(missing, nullptr), 0);
  // The refused calls must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg"));
  destroy(missing);
  destroy(nullptr);
}

}  // namespace
}  // namespace imagekit

TEST(ImagekitImage, WhatIsNoFileIsNotLoaded) {
  platform::testing::TempDir dir;
  for (const auto& [kind, path] : platform::testing::notFiles(dir.path())) {
    imagekit::Image image;
    // These paths must give the same status as a missing file; the kind in the message tells which
    // one failed.
    EXPECT_EQ(image.Load(path.c_str(), 0), imagekit::kImgErrOpenRead) << kind << " " << path;
  }
}
