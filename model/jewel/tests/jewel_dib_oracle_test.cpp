// Bitmap files of the insert's pictures against netpbm and ImageMagick.
#include <gtest/gtest.h>

#include "formats/imagekit/tests/fixtures.h"
#include "model/jewel/jewel_dib.h"
#include "platform/core/testing/test_env.h"

namespace discforge::jewel {
namespace {

using platform::testing::TempDir;
namespace ik = imagekit::testing;
namespace fs = std::filesystem;

// The DIB's pixels as red, green, blue, top row first.
ik::Rgb dibToRgb(const Dib& dib) {
  // An invalid DIB yields this empty picture, so nothing is read through a header that does not
  // fit its data.
  ik::Rgb out;
  if (!DibIsValid(dib)) return out;
  const int bits = DibBitCount(dib);
  const std::int32_t h = DibHeight(dib);
  out.width = static_cast<std::uint32_t>(DibWidth(dib));
  out.height = static_cast<std::uint32_t>(h < 0 ? -h : h);
  out.px.resize(std::size_t(out.width) * out.height * 3);
  const std::uint8_t* table = dib.data() + DibHeaderSize(dib);
  const std::uint8_t* rows = dib.data() + FindDibBits(dib);
  // Rows are padded to whole 32-bit words: 37 pixels at 1 bit take 8 bytes, at 24 bits 112.
  const std::size_t row = (std::size_t(out.width) * bits + 31) / 32 * 4;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // A positive height stores the bottom row first, so y is turned round; a negative one is
    // already top down.
    const std::uint8_t* r = rows + (h > 0 ? out.height - 1 - y : y) * row;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint8_t* o = out.at(x, y);
      if (bits == 24) {
        o[0] = r[3 * x + 2], o[1] = r[3 * x + 1], o[2] = r[3 * x];
        continue;
      }
      // The leftmost pixel sits in the highest bits: at 4 bits, pixel 0 is the upper half of byte
      // 0 and pixel 1 the lower; at 1 bit, pixel 0 is bit 7.
      int index = bits == 8 ? r[x] : bits == 4 ? (r[x / 2] >> ((x & 1) ? 0 : 4)) & 15 : (r[x / 8] >> (7 - x % 8)) & 1;
      const std::uint8_t* e = table + 4 * index;
      // Table entries are blue, green, red and a spare byte, hence the reversed order.
      o[0] = e[2], o[1] = e[1], o[2] = e[0];
    }
  }
  return out;
}

ik::Rgb readWithBmptopnm(const TempDir& dir, const fs::path& bmp) {
  const std::string tool = platform::testing::findTool("bmptopnm");
  // EXPECT and not ASSERT, which gtest allows only in functions returning void. The output file is
  // overwritten by each call, so it is read back at once.
  EXPECT_EQ(ik::runToFile({tool, bmp.string()}, dir / "oracle.pnm"), 0) << bmp;
  return ik::readPnm(dir / "oracle.pnm");
}

TEST(JewelDibOracle, FilesWrittenHereReadInBmptopnm) {
  REQUIRE_TOOL(bmptopnm, "bmptopnm");
  TempDir dir;
  for (int bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    // Width 37 leaves padding at each depth tested: 3 bytes at 1 and 8 bits, 1 byte at 4 and 24. A
    // mistake in the row length would therefore shift the rows.
    HDIB dib = CreateDib(37, 11, bits);
    ASSERT_TRUE(dib);
    const std::uint32_t colours = DibNumColors(*dib);
    for (std::uint32_t i = 0; i < colours; ++i) {
      std::uint8_t* e = dib->data() + 40 + 4 * i;
      // Green alone differs for each index, so a wrong index shows up, and the three channels
      // follow different rules, so swapped ones do too. Entry 1 is blue 7, green 254, red 4.
      e[0] = static_cast<std::uint8_t>(i * 7), e[1] = static_cast<std::uint8_t>(255 - i),
      e[2] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    std::uint8_t* rows = dib->data() + FindDibBits(*dib);
    const std::size_t bytes = dib->size() - FindDibBits(*dib);
    // The shifted term keeps the pattern from simply repeating every 256 bytes.
    for (std::size_t i = 0; i < bytes; ++i) rows[i] = static_cast<std::uint8_t>(i * 131 + (i >> 3));
    // Padding bytes stay zero, as a DIB made here has them.
    const std::size_t row = (37 * std::size_t(bits) + 31) / 32 * 4, used = (37 * std::size_t(bits) + 7) / 8;
    for (std::size_t r = 0; r < 11; ++r) std::fill(rows + r * row + used, rows + (r + 1) * row, 0);
    if (bits == 1) rows[0] = 0xFF;  // some ink in every depth
    const fs::path out = dir / ("w" + std::to_string(bits) + ".bmp");
    ASSERT_EQ(WriteDibFile(dib.get(), out.string()), 0);
    // A difference of 0 asks for the exact same pixels, with no tolerance.
    EXPECT_EQ(ik::maxDiff(readWithBmptopnm(dir, out), dibToRgb(*dib)), 0);
  }
}

TEST(JewelDibOracle, ReadsFilesOfNetpbmAndImageMagickAsBmptopnmDoes) {
  REQUIRE_TOOL(ppmtobmp, "ppmtobmp");
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(bmptopnm, "bmptopnm");
  TempDir dir;
  // Colour counts are chosen to fit the depths: 2 for 1 bit, 14 for 4 bits, 180 for 8 bits. The
  // width of 29 again leaves rows that need padding.
  ik::writePpm(dir / "few.ppm", ik::makePaletted(29, 13, 2));
  ik::writePpm(dir / "some.ppm", ik::makePaletted(29, 13, 14));
  ik::writePpm(dir / "many.ppm", ik::makePaletted(29, 13, 180));
  ik::writePpm(dir / "rgb.ppm", ik::makePicture(29, 13));
  // REQUIRE_TOOL provides the variables that begin these command lines. The BMP3 prefix asks
  // ImageMagick for the version 3 layout, whose 40-byte header is expected below.
  struct Case {
    std::vector<std::string> argv;  // writes to stdout
    std::string what;
  } cases[] = {
      {{ppmtobmp, "-windows", "-bpp", "1", (dir / "few.ppm").string()}, "netpbm 1 bit"},
      {{ppmtobmp, "-windows", "-bpp", "4", (dir / "some.ppm").string()}, "netpbm 4 bits"},
      {{ppmtobmp, "-windows", "-bpp", "8", (dir / "many.ppm").string()}, "netpbm 8 bits"},
      {{ppmtobmp, "-windows", "-bpp", "24", (dir / "rgb.ppm").string()}, "netpbm 24 bits"},
      {{convert, (dir / "few.ppm").string(), "-type", "Palette", "-colors", "2", "-compress", "None", "BMP3:-"},
       "ImageMagick 1 bit"},
      {{convert, (dir / "some.ppm").string(), "-colors", "14", "-compress", "None", "BMP3:-"}, "ImageMagick 4 bits"},
      {{convert, (dir / "many.ppm").string(), "-colors", "180", "-compress", "None", "BMP3:-"}, "ImageMagick 8 bits"},
      {{convert, (dir / "rgb.ppm").string(), "-type", "TrueColor", "BMP3:-"}, "ImageMagick 24 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path bmp = dir / "in.bmp";
    // Stops the test on failure, since in.bmp is shared by the cases and a stale one could be
    // compared instead.
    ASSERT_EQ(ik::runToFile(c.argv, bmp), 0);
    HDIB dib = ReadDibFile(bmp.string());
    ASSERT_TRUE(dib);
    EXPECT_TRUE(DibIsValid(*dib));
    EXPECT_EQ(DibHeaderSize(*dib), 40u);
    EXPECT_EQ(ik::maxDiff(dibToRgb(*dib), readWithBmptopnm(dir, bmp)), 0);
  }
  // A core header is refused, whatever its depth.
  for (const char* bpp : {"1", "8", "24"}) {
    // The os2 option writes the older 12-byte header. The picture is picked by depth so that its
    // colours fit.
    ASSERT_EQ(ik::runToFile({ppmtobmp, "-os2", "-bpp", bpp,
                             (dir / (std::string(bpp) == "1"   ? "few.ppm"
                                     : std::string(bpp) == "8" ? "many.ppm"
                                                               : "rgb.ppm"))
                                 .string()},
                            dir / "os2.bmp"),
              0);
    EXPECT_FALSE(ReadDibFile((dir / "os2.bmp").string())) << bpp;
  }
}

}  // namespace
}  // namespace discforge::jewel
