// GIF against netpbm and ImageMagick.
#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"
#include "formats/imagekit/image.h"
#include "platform/core/testing/test_env.h"

namespace imagekit {
namespace {

using platform::testing::TempDir;
namespace fs = std::filesystem;

// Checks the GIF writer and reader against outside tools: pictures from Write_GIF go to giftopnm,
// and files made by pamtogif or convert go to both Load and giftopnm. The two results are compared
// as RGB with maxDiff, where 0 means that the channels agree exactly. Each call of giftopnmOf
// reuses g.pnm in the test's directory, and readPnm gives an empty picture for output it cannot
// read, so that also shows in the comparison.
testing::Rgb giftopnmOf(const TempDir& dir, const fs::path& gif) {
  const std::string giftopnm = platform::testing::findTool("giftopnm");
  EXPECT_FALSE(giftopnm.empty());
  EXPECT_EQ(testing::runToFile({giftopnm, gif.string()}, dir / "g.pnm"), 0) << gif;
  return testing::readPnm(dir / "g.pnm");
}

TEST(ImagekitGifOracle, NoisyPictureWrittenHereDecodesExactly) {
  REQUIRE_TOOL(giftopnm, "giftopnm");
  TempDir dir;
  Image img(8, 257, 131, IMG_PALETTE);
  std::mt19937 rng(7);
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) img.RowPointer(y)[x] = static_cast<std::uint8_t>(rng());
  // Red equals the index, so no two entries are alike and a wrongly decoded index shows as a wrong
  // colour.
  for (int i = 0; i < 256; ++i)
    img.palette[i][0] = static_cast<std::uint8_t>(i), img.palette[i][1] = static_cast<std::uint8_t>(rng()),
    img.palette[i][2] = static_cast<std::uint8_t>(255 - i);
  ASSERT_EQ(img.Write_GIF((dir / "n.gif").c_str(), nullptr), 0);
  EXPECT_EQ(testing::maxDiff(testing::toRgb(img), giftopnmOf(dir, dir / "n.gif")), 0);
  // A two-colour picture as 1-bit rows.
  Image mono(1, 70, 9, IMG_PALETTE);
  // Fills whole bytes: 70 pixels take 9 bytes, so the last 2 bits of a row are random too and must
  // not reach the picture.
  for (std::uint32_t y = 0; y < mono.height; ++y)
    for (std::uint32_t i = 0; i < mono.rowBytes; ++i) mono.RowPointer(y)[i] = static_cast<std::uint8_t>(rng());
  mono.palette[1][0] = mono.palette[1][1] = mono.palette[1][2] = 255;
  ASSERT_EQ(mono.Write_GIF((dir / "m.gif").c_str(), nullptr), 0);
  EXPECT_EQ(testing::maxDiff(testing::toRgb(mono), giftopnmOf(dir, dir / "m.gif")), 0);
}

TEST(ImagekitGifOracle, ReadsFilesOfNetpbmAndImageMagick) {
  REQUIRE_TOOL(pamtogif, "pamtogif");
  REQUIRE_TOOL(convert, "convert");
  TempDir dir;
  testing::writePpm(dir / "few.ppm", testing::makePaletted(53, 37, 200));
  testing::writePpm(dir / "two.ppm", testing::makePaletted(53, 37, 2));
  testing::writePpm(dir / "full.ppm", testing::makePicture(53, 37));
  struct Case {
    std::vector<std::string> argv;
    const char* what;
  } cases[] = {
      {{pamtogif, (dir / "few.ppm").string()}, "netpbm"},
      {{pamtogif, "-interlace", (dir / "few.ppm").string()}, "netpbm interlaced"},
      {{pamtogif, "-comment", "made by a test", (dir / "two.ppm").string()}, "netpbm two colours with a comment"},
      {{convert, (dir / "full.ppm").string(), "-interlace", "GIF", "GIF:-"}, "ImageMagick interlaced"},
      {{convert, (dir / "full.ppm").string(), "-colors", "16", "GIF:-"}, "ImageMagick 16 colours"},
      {{convert, "-delay", "10", (dir / "few.ppm").string(), (dir / "full.ppm").string(), "GIF:-"},
       "ImageMagick animation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(testing::runToFile(c.argv, dir / "in.gif"), 0);
    Image img;
    ASSERT_EQ(img.Load((dir / "in.gif").c_str(), 0), 0) << c.what;
    // Both sides decode the same GIF, so the colours convert gives up when it reduces full.ppm do
    // not count. For the animation giftopnm gives the first image, so Load must do the same.
    EXPECT_EQ(testing::maxDiff(testing::toRgb(img), giftopnmOf(dir, dir / "in.gif")), 0) << c.what;
  }
}

}  // namespace
}  // namespace imagekit
