// BMP and PCX against netpbm and ImageMagick: files they write are read here with the pixels they
// read; files written here are read by them with our pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "fixtures.h"
#include "formats/imagekit/image.h"
#include "platform/core/testing/test_env.h"

namespace imagekit {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;
namespace fs = std::filesystem;

// A failed load is recorded without stopping the test, so the caller still gets whatever picture
// img yields. That is why expectSameAsOracles asserts a width above 0 before it compares.
testing::Rgb loadRgb(const fs::path& p, std::uint16_t flags = 0) {
  Image img;
  EXPECT_EQ(img.Load(p.c_str(), flags), 0) << p;
  return testing::toRgb(img);
}

// What bmptopnm and ImageMagick read from `file`; both must agree with us.
// ImageMagick's RLE8 runs pass the row end (into the padding); bmptopnm refuses such files, so
// they are checked against ImageMagick alone.
void expectSameAsOracles(const TempDir& dir, const fs::path& file, const std::string& what, bool netpbm = true) {
  REQUIRE_TOOL(bmptopnm, "bmptopnm");
  REQUIRE_TOOL(convert, "convert");
  const testing::Rgb ours = loadRgb(file);
  // Without this, an empty picture could go into the comparisons. In a helper a failed ASSERT
  // returns from the helper alone, so the loops that call it go on to their next case.
  ASSERT_GT(ours.width, 0u) << what;
  if (netpbm) {
    ASSERT_EQ(testing::runToFile({bmptopnm, file.string()}, dir / "netpbm.pnm"), 0) << what;
    EXPECT_EQ(testing::maxDiff(ours, testing::readPnm(dir / "netpbm.pnm")), 0) << what << " vs bmptopnm";
  }
  // The depth is forced to 8 bits so that the samples can be compared one to one with ours.
  ASSERT_EQ(testing::runToFile({convert, file.string(), "-depth", "8", "ppm:-"}, dir / "magick.ppm"), 0) << what;
  EXPECT_EQ(testing::maxDiff(ours, testing::readPnm(dir / "magick.ppm")), 0) << what << " vs ImageMagick";
}

// The width of 37 makes rows need padding at each depth: 5 bytes of pixels grow to 8 at 1 bit, 19
// to 20 at 4 bits, 37 to 40 at 8 bits and 111 to 112 at 24 bits. A reader that ignored the padding
// would skew the picture.
TEST(ImagekitBmpOracle, ReadsFilesOfNetpbm) {
  REQUIRE_TOOL(ppmtobmp, "ppmtobmp");
  TempDir dir;
  struct Case {
    int colours;
    const char* bpp;
    const char* header;
  } cases[] = {{2, "1", "-windows"}, {16, "4", "-windows"}, {200, "8", "-windows"}, {0, "24", "-windows"},
               {2, "1", "-os2"},     {16, "4", "-os2"},     {200, "8", "-os2"},     {0, "24", "-os2"}};
  for (const auto& c : cases) {
    // A colour count of 0 selects the full-colour picture for the 24-bit cases. The others stay
    // within the palette size of their depth, so ppmtobmp loses nothing and the result can be
    // compared with pic itself.
    const testing::Rgb pic = c.colours ? testing::makePaletted(37, 23, c.colours) : testing::makePicture(37, 23);
    testing::writePpm(dir / "in.ppm", pic);
    const fs::path bmp = dir / "in.bmp";
    ASSERT_EQ(testing::runToFile({ppmtobmp, c.header, "-bpp", c.bpp, (dir / "in.ppm").string()}, bmp), 0);
    const std::string what = std::string(c.header) + " " + c.bpp + " bits";
    EXPECT_EQ(testing::maxDiff(loadRgb(bmp), pic), 0) << what;
    expectSameAsOracles(dir, bmp, what);
  }
}

// ImageMagick reduces the colours in most of these cases, so the source picture is no reference.
// The tools' reading of the same file is used instead.
TEST(ImagekitBmpOracle, ReadsFilesOfImageMagick) {
  REQUIRE_TOOL(convert, "convert");
  TempDir dir;
  testing::writePpm(dir / "in.ppm", testing::makePicture(41, 19));
  struct Case {
    std::vector<std::string> args;
    const char* what;
    bool rle;
  } cases[] = {
      {{"-colors", "2", "-compress", "None", "BMP3:"}, "1 bit", false},
      {{"-colors", "16", "-compress", "None", "BMP3:"}, "4 bits", false},
      {{"-colors", "200", "-compress", "None", "BMP3:"}, "8 bits", false},
      {{"-colors", "200", "-compress", "RLE", "BMP3:"}, "RLE8", true},
      {{"-colors", "12", "-compress", "RLE", "BMP3:"}, "RLE8 of few colours", true},
      {{"-colors", "16", "BMP2:"}, "core header", false},
      {{"-type", "TrueColor", "BMP3:"}, "24 bits", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{convert, (dir / "in.ppm").string()};
    // The last argument is a format prefix, not an option of its own. It has to be joined to the
    // output path, as in BMP3:<dir>/im.bmp, so it is held back here and added below.
    argv.insert(argv.end(), c.args.begin(), c.args.end() - 1);
    argv.push_back(c.args.back() + (dir / "im.bmp").string());
    ASSERT_EQ(platform::testing::runTool(argv), 0) << c.what;
    expectSameAsOracles(dir, dir / "im.bmp", c.what, !c.rle);
  }
}

// Turns a bottom-up uncompressed BMP into the same picture stored top-down.
void flipToTopDown(const fs::path& from, const fs::path& to) {
  auto b = readFile(from);
  const std::uint32_t off = b[10] | b[11] << 8 | b[12] << 16;
  std::int32_t w, h;
  std::memcpy(&w, &b[18], 4);
  std::memcpy(&h, &b[22], 4);
  const std::uint16_t bits = b[28] | b[29] << 8;
  // Rows are padded to four bytes. At 30 pixels and 24 bits, 720 bits round up to 23 words, which
  // is 92 bytes: 90 of pixels and 2 of padding. At 8 bits the row is 32 bytes.
  const std::size_t row = ((std::size_t(w) * bits + 31) / 32) * 4;
  // Headers and palette are copied unchanged up to the pixel offset; after them just the order of
  // the rows differs, with each row keeping its padding.
  std::vector<std::uint8_t> out(b.begin(), b.begin() + off);
  for (std::int32_t r = h - 1; r >= 0; --r)
    out.insert(out.end(), b.begin() + off + r * row, b.begin() + off + (r + 1) * row);
  // A negative height is how a BMP says that its first stored row is the top one. Without it the
  // reordered rows would show upside down.
  const std::int32_t neg = -h;
  std::memcpy(&out[22], &neg, 4);
  writeFile(to, out);
}

TEST(ImagekitBmpOracle, ReadsTopDownFiles) {
  REQUIRE_TOOL(ppmtobmp, "ppmtobmp");
  TempDir dir;
  for (const char* bpp : {"8", "24"}) {
    // The 100 colours fit an 8-bit palette, so both depths can be checked against the source
    // exactly.
    const testing::Rgb pic =
        std::string(bpp) == "8" ? testing::makePaletted(30, 17, 100) : testing::makePicture(30, 17);
    testing::writePpm(dir / "in.ppm", pic);
    ASSERT_EQ(testing::runToFile({ppmtobmp, "-bpp", bpp, (dir / "in.ppm").string()}, dir / "up.bmp"), 0);
    flipToTopDown(dir / "up.bmp", dir / "down.bmp");
    EXPECT_EQ(testing::maxDiff(loadRgb(dir / "down.bmp"), pic), 0) << bpp;
    expectSameAsOracles(dir, dir / "down.bmp", std::string("top-down ") + bpp);
  }
}

// RLE4 as the format defines it (no tool at hand writes it): runs of up to 6 pixels, literal
// groups of 3 pixels, end of line and end of bitmap codes.
std::vector<std::uint8_t> rle4File(const std::vector<std::vector<std::uint8_t>>& rows, const std::uint8_t pal[16][3]) {
  const std::uint32_t w = static_cast<std::uint32_t>(rows[0].size()), h = static_cast<std::uint32_t>(rows.size());
  std::vector<std::uint8_t> data;
  // Rows are stored bottom-up, so encoding starts with the last one. The test comes before the
  // decrement, which lets the unsigned counter stop after row 0.
  for (std::uint32_t r = h; r-- > 0;) {
    const auto& row = rows[r];
    std::size_t x = 0;
    while (x < w) {
      std::size_t run = 1;
      while (x + run < w && run < 6 && row[x + run] == row[x]) ++run;
      // A single pixel starts a literal group if at least three pixels are left; otherwise it
      // becomes a run of one. The row 5 5 5 7 8 9 gives 03 55 for the run, then 00 03 78 90 for
      // the literals.
      if (run >= 2 || w - x < 3) {
        data.push_back(static_cast<std::uint8_t>(run));
        // A run alternates between the high and the low half of this byte, so both halves hold the
        // same colour.
        data.push_back(static_cast<std::uint8_t>(row[x] << 4 | row[x]));
        x += run;
      } else {
        data.insert(data.end(), {0, 3, static_cast<std::uint8_t>(row[x] << 4 | row[x + 1]),
                                 static_cast<std::uint8_t>(row[x + 2] << 4), 0});
        data.pop_back();  // two bytes: even, no pad
        x += 3;
      }
    }
    // The pair 0, 0 ends a line, and 0, 1 after the last row ends the bitmap.
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  // The 14-byte file header and the 40-byte info header make 54, and 16 palette entries of four
  // bytes make 64. Pixel data therefore starts at 118, the value stored at offset 10.
  std::vector<std::uint8_t> f(54 + 64);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = std::uint8_t(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, static_cast<std::uint32_t>(f.size() + data.size()));
  put32(10, 54 + 64), put32(14, 40), put32(18, w), put32(22, h);
  // One plane, 4 bits per pixel, compression 2 (RLE4), the size of the compressed data and 16
  // palette colours.
  f[26] = 1, f[28] = 4, put32(30, 2), put32(34, static_cast<std::uint32_t>(data.size())), put32(46, 16);
  // BMP palettes are ordered blue, green, red and a fourth byte, which stays 0, while pal is in
  // red, green, blue order.
  for (int i = 0; i < 16; ++i) f[54 + 4 * i] = pal[i][2], f[55 + 4 * i] = pal[i][1], f[56 + 4 * i] = pal[i][0];
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(ImagekitBmpOracle, ReadsRle4) {
  TempDir dir;
  std::uint8_t pal[16][3];
  for (int i = 0; i < 16; ++i)
    pal[i][0] = static_cast<std::uint8_t>(i * 16), pal[i][1] = static_cast<std::uint8_t>(255 - i * 9),
    pal[i][2] = static_cast<std::uint8_t>(i * i);
  std::vector<std::vector<std::uint8_t>> rows(11, std::vector<std::uint8_t>(29));
  // The pattern makes the encoder use both of its forms. Row 0 has runs of four and a single last
  // pixel, which becomes a run of one; row 1 begins 3, 4, 5 and gives a literal group.
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < 29; ++x) rows[y][x] = static_cast<std::uint8_t>((x / 4 + y * 3 + (x * y) % 3) % 16);
  writeFile(dir / "rle4.bmp", rle4File(rows, pal));
  const testing::Rgb ours = loadRgb(dir / "rle4.bmp");
  // The expected colours are known here, so this check needs no outside tool and comes before the
  // one that does.
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < 29; ++x) ASSERT_EQ(std::memcmp(ours.at(x, y), pal[rows[y][x]], 3), 0) << x << "," << y;
  expectSameAsOracles(dir, dir / "rle4.bmp", "RLE4");
}

TEST(ImagekitBmpOracle, FilesWrittenHereAreReadByOthers) {
  REQUIRE_TOOL(bmptopnm, "bmptopnm");
  REQUIRE_TOOL(convert, "convert");
  TempDir dir;
  for (std::uint16_t bits : {1, 4, 8, 24}) {
    Image img(bits, 45, 21, bits == 24 ? IMG_BGR | IMG_BOTTOMUP : IMG_PALETTE);
    // Filling bytes rather than pixels lets one loop serve every depth: a byte is eight pixels at
    // 1 bit, two at 4 bits and a third of a pixel at 24 bits.
    for (std::uint32_t y = 0; y < img.height; ++y)
      for (std::uint32_t i = 0; i < img.rowBytes; ++i)
        img.RowPointer(y)[i] = static_cast<std::uint8_t>(y * 53 + i * 29 + (i * y) % 7);
    for (int i = 0; i < 256; ++i)
      img.palette[i][0] = static_cast<std::uint8_t>(i), img.palette[i][1] = static_cast<std::uint8_t>(i * 7),
      img.palette[i][2] = static_cast<std::uint8_t>(255 - i);
    const fs::path out = dir / ("w" + std::to_string(bits) + ".bmp");
    ASSERT_EQ(img.Write_BMP(out.c_str(), nullptr), 0);
    // The reference is the image in memory, not the file read back, so a mistake shared by our
    // writer and reader cannot cancel itself out.
    const testing::Rgb ours = testing::toRgb(img);
    ASSERT_EQ(testing::runToFile({bmptopnm, out.string()}, dir / "n.pnm"), 0) << bits;
    EXPECT_EQ(testing::maxDiff(ours, testing::readPnm(dir / "n.pnm")), 0) << bits << " bits, bmptopnm";
    ASSERT_EQ(testing::runToFile({convert, out.string(), "-depth", "8", "ppm:-"}, dir / "m.ppm"), 0) << bits;
    EXPECT_EQ(testing::maxDiff(ours, testing::readPnm(dir / "m.ppm")), 0) << bits << " bits, ImageMagick";
  }
}

// PCX has no reader here to make a round trip with, so pcxtoppm is the check on the header, the
// run-length coding and the palette at the end.
TEST(ImagekitPcxOracle, EightBitPcxReadByPcxtoppm) {
  REQUIRE_TOOL(pcxtoppm, "pcxtoppm");
  TempDir dir;
  Image img(8, 67, 33, IMG_PALETTE);
  // The pattern mixes runs with lone bytes of 0xC0 and above, which need a count byte of their
  // own. Row 0 starts with nine times 0xC3, coded C9 C3; row 5 starts C3 C4 C5, coded C1 C3 C1 C4
  // C1 C5.
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x)
      img.RowPointer(y)[x] =
          static_cast<std::uint8_t>((x / 9) * 40 + (y % 5 == 0 ? 0xC3 : y) + (x * y % 3 == 0 ? 0 : x));
  for (int i = 0; i < 256; ++i)
    img.palette[i][0] = static_cast<std::uint8_t>(i * 3), img.palette[i][1] = static_cast<std::uint8_t>(i),
    img.palette[i][2] = static_cast<std::uint8_t>(200 - i);
  ASSERT_EQ(img.Write_PCX((dir / "a.pcx").c_str(), nullptr), 0);
  ASSERT_EQ(testing::runToFile({pcxtoppm, (dir / "a.pcx").string()}, dir / "a.ppm"), 0);
  EXPECT_EQ(testing::maxDiff(testing::toRgb(img), testing::readPnm(dir / "a.ppm")), 0);
}

}  // namespace
}  // namespace imagekit
