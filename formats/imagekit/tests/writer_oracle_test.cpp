// Pictures written here in every stored order and depth, judged by netpbm, libjpeg-turbo, libtiff
// and ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "fixtures.h"
#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"
#include "platform/core/testing/test_env.h"

namespace imagekit {
namespace {

using platform::testing::TempDir;
namespace fs = std::filesystem;

// A function that returns a value cannot use ASSERT, so a failed tool is recorded with EXPECT and
// the read still goes ahead. The calls share one name, tool.pnm, so the picture is taken into
// memory before the next tool runs in the same directory.
testing::Rgb toolRead(const TempDir& dir, const std::vector<std::string>& argv) {
  const fs::path out = dir / "tool.pnm";
  EXPECT_EQ(testing::runToFile(argv, out), 0) << argv[0];
  return testing::readPnm(out);
}

TEST(ImagekitWriterOracle, BmpRoundTripInEveryStoredOrder) {
  REQUIRE_TOOL(ppmtobmp, "ppmtobmp");
  REQUIRE_TOOL(bmptopnm, "bmptopnm");
  REQUIRE_TOOL(cjpeg, "cjpeg");
  REQUIRE_TOOL(djpeg, "djpeg");
  TempDir dir;
  // An odd width makes row padding matter: 37 pixels of 3 bytes are 111, and a BMP row is padded
  // to 112.
  const testing::Rgb pic = testing::makePicture(37, 21);
  testing::writePpm(dir / "in.ppm", pic);
  ASSERT_EQ(testing::runToFile({ppmtobmp, "-bpp", "24", (dir / "in.ppm").string()}, dir / "in.bmp"), 0);
  // Each flag gives the order it names: rows with 0x10, triplets with 0x20.
  for (std::uint16_t flags : {0, 0x10, 0x20, 0x30}) {
    SCOPED_TRACE(flags);
    Image img;
    ASSERT_EQ(img.Load((dir / "in.bmp").c_str(), flags), 0);
    const std::uint8_t* first = img.pixels;  // the stored first row's first pixel
    // With IMG_BOTTOMUP the first stored row is the picture's last, y = 20 here, so the expected
    // pixel comes from there.
    const std::uint8_t* px = (flags & IMG_BOTTOMUP) ? pic.at(0, pic.height - 1) : pic.at(0, 0);
    if (flags & IMG_BGR)
      EXPECT_EQ((std::vector<int>{first[0], first[1], first[2]}), (std::vector<int>{px[2], px[1], px[0]}));
    else
      EXPECT_EQ((std::vector<int>{first[0], first[1], first[2]}), (std::vector<int>{px[0], px[1], px[2]}));
    ASSERT_EQ(img.Write_BMP((dir / "out.bmp").c_str(), nullptr), 0);
    // The stored order must not show in the file. 24 bits lose nothing, so the four flag values
    // have to give back exactly the same picture.
    EXPECT_EQ(testing::maxDiff(toolRead(dir, {bmptopnm, (dir / "out.bmp").string()}), pic), 0);
  }
  // A JPEG held as Y, Cb, Cr is written as the colours djpeg shows.
  ASSERT_EQ(testing::runToFile({cjpeg, "-sample", "1x1", (dir / "in.ppm").string()}, dir / "in.jpg"), 0);
  // The reference is djpeg's reading and not pic, as the JPEG step has already changed the
  // colours. Sampling 1x1 keeps chroma at full size, so no upsampling method enters the
  // comparison.
  const testing::Rgb ref = toolRead(dir, {djpeg, "-dct", "int", "-nosmooth", "-pnm", (dir / "in.jpg").string()});
  Image ycc;
  ASSERT_EQ(ycc.Load((dir / "in.jpg").c_str(), IMG_YCBCR), 0);
  // Without this check an image loaded as plain RGB would pass the rest without the writer ever
  // converting from Y, Cb, Cr.
  ASSERT_TRUE(ycc.flags & IMG_YCBCR);
  ASSERT_EQ(ycc.Write_BMP((dir / "ycc.bmp").c_str(), nullptr), 0);
  // Seven bits a channel: one step more than the transforms' rounding.
  EXPECT_LE(testing::maxDiff(toolRead(dir, {bmptopnm, (dir / "ycc.bmp").string()}), ref), 3);
}

TEST(ImagekitWriterOracle, TwoColourGifBecomesJpeg) {
  REQUIRE_TOOL(ppmtogif, "ppmtogif");
  REQUIRE_TOOL(djpeg, "djpeg");
  TempDir dir;
  // Two colours in shapes on the 8 x 8 grid, as a logo or a line drawing would be.
  testing::Rgb two;
  two.width = 64, two.height = 40;
  two.px.resize(64 * 40 * 3);
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      // Diagonal cells plus a bar over x 16 to 47, y 16 to 23. At (8, 16) the sum is 1 + 2 = 3, so
      // it is ink; at (32, 16) it is 4 + 2 = 6, ink by both terms. The edges fall on multiples of
      // 8, so no 8 x 8 block mixes the colours.
      const bool ink = (x / 8 + y / 8) % 3 == 0 || (x >= 16 && x < 48 && y >= 16 && y < 24);
      std::uint8_t* p = two.at(x, y);
      p[0] = ink ? 200 : 250, p[1] = ink ? 30 : 245, p[2] = ink ? 60 : 230;
    }
  testing::writePpm(dir / "in.ppm", two);
  ASSERT_EQ(testing::runToFile({ppmtogif, (dir / "in.ppm").string()}, dir / "in.gif"), 0);
  Image* img = CreateImage((dir / "in.gif").c_str());
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(img->bitsPerPixel, 1);  // a 1-bit image goes through the case conversions too
  // Copied out before DeleteImage, because the comparison comes after the image is gone.
  const testing::Rgb src = testing::toRgb(*img);
  EXPECT_EQ(WriteJPEG(img, (dir / "out.jpg").c_str()), 0);
  DeleteImage(img);
  EXPECT_GE(testing::psnr(toolRead(dir, {djpeg, "-pnm", (dir / "out.jpg").string()}), src), 30.0);
}

TEST(ImagekitWriterOracle, PcxOfOneAndTwentyFourBits) {
  REQUIRE_TOOL(pcxtoppm, "pcxtoppm");
  REQUIRE_TOOL(convert, "convert");
  TempDir dir;
  // 45 pixels at one bit fill 5 bytes and 5 bits of a sixth, so a row ends in unused bits.
  Image mono(1, 45, 13, IMG_PALETTE);
  // Whole rows are filled, unused bits included, so a writer that let those bits show as pixels
  // would be caught. The cast wraps: i = 5, y = 12 gives 185 + 132 = 317, stored as 61.
  for (std::uint32_t y = 0; y < mono.height; ++y)
    for (std::uint32_t i = 0; i < mono.rowBytes; ++i)
      mono.RowPointer(y)[i] = static_cast<std::uint8_t>(i * 37 + y * 11);
  mono.palette[0][0] = 20, mono.palette[0][1] = 40, mono.palette[0][2] = 200;
  mono.palette[1][0] = 250, mono.palette[1][1] = 240, mono.palette[1][2] = 10;
  Image bw(1, 45, 13, IMG_PALETTE);
  // The copy relies on both images having the same size and depth, hence the same byteSize. The
  // two then differ in their palettes alone.
  std::memcpy(bw.pixels, mono.pixels, mono.byteSize());
  bw.palette[1][0] = bw.palette[1][1] = bw.palette[1][2] = 255;
  Image rgb, bgr, ycc;
  testing::fromRgb(testing::makePicture(41, 17), rgb, 0);
  testing::fromRgb(testing::makePicture(41, 17), bgr, IMG_BGR | IMG_BOTTOMUP);
  Image ycc24(24, 3, 2, IMG_YCBCR);
  // 128 in Cb and Cr means no colour, so the pixels are grey. Setting the first byte to 30 darkens
  // the Y of one pixel. Greys convert without rounding, which is why an exact match can be asked
  // for below.
  std::memset(ycc24.pixels, 128, ycc24.byteSize());
  ycc24.RowPointer(0)[0] = 30;
  // ImageMagick shows a 1-bit PCX as ink on white whatever the header palette says; netpbm takes the
  // header palette, so it judges the two-colour files.
  struct Case {
    Image* img;
    const char* what;
    bool magick;
  } cases[] = {{&mono, "1 bit in two colours", false},
               {&bw, "1 bit black and white", false},
               {&rgb, "24 bits RGB", true},
               {&bgr, "24 bits BGR bottom-up", true},
               {&ycc24, "24 bits YCbCr", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path pcx = dir / "a.pcx";
    ASSERT_EQ(c.img->Write_PCX(pcx.c_str(), nullptr), 0);
    // The reference comes from the image that was written, so a fault shared by writer and fixture
    // picture cannot hide behind the order flags.
    const testing::Rgb ours = testing::toRgb(*c.img);
    EXPECT_EQ(testing::maxDiff(toolRead(dir, {pcxtoppm, pcx.string()}), ours), 0) << "pcxtoppm";
    if (c.magick) {
      EXPECT_EQ(testing::maxDiff(toolRead(dir, {convert, pcx.string(), "-depth", "8", "ppm:-"}), ours), 0)
          << "ImageMagick";
    }
  }
}

// A caller's own file stream keeps what was written without Commit.
TEST(ImagekitWriterOracle, WritersIntoCallersFileStreams) {
  REQUIRE_TOOL(bmptopnm, "bmptopnm");
  REQUIRE_TOOL(giftopnm, "giftopnm");
  REQUIRE_TOOL(pcxtoppm, "pcxtoppm");
  REQUIRE_TOOL(djpeg, "djpeg");
  TempDir dir;
  const testing::Rgb pic = testing::makePaletted(33, 19, 40);
  Image img;
  testing::fromRgb(pic, img, 0);
  Image pal(img, IMG_PALETTE, 8, 0, 0);
  ASSERT_FALSE(pal.empty());
  // The palette image is the reference, not pic, so that any change made by the conversion to 8
  // bits is not blamed on the writers.
  const testing::Rgb palPic = testing::toRgb(pal);
  const testing::Rgb smooth = testing::makeSmooth(64, 48);
  Image photo;
  testing::fromRgb(smooth, photo, 0);
  struct Case {
    const char* name;
    std::vector<std::string> reader;
    bool handle;
  } cases[] = {{"a.bmp", {bmptopnm}, true},
               {"b.bmp", {bmptopnm}, false},
               {"a.gif", {giftopnm}, false},
               {"a.pcx", {pcxtoppm}, true},
               {"a.jpg", {djpeg, "-pnm"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.handle ? " handle" : " file"));
    const fs::path out = dir / c.name;
    {
      // The inner block ends the stream's life before the outside reader opens the file.
      std::unique_ptr<tStreamAble> s;
      if (c.handle)
        s = std::make_unique<tHandleStream>(out.c_str());
      else
        s = std::make_unique<tFileStream>(out.c_str());
      ASSERT_TRUE(s->IsOpen());
      // The extension picks the writer, and anything but the three named goes to JPEG. A null path
      // sends the output to the stream.
      const std::string ext = out.extension();
      int st = ext == ".bmp"   ? pal.Write_BMP(nullptr, s.get())
               : ext == ".gif" ? pal.Write_GIF(nullptr, s.get())
               : ext == ".pcx" ? pal.Write_PCX(nullptr, s.get())
                               : photo.Write_JPEG(nullptr, s.get(), 50, 5);
      ASSERT_EQ(st, 0);
    }
    // Copied because the cases are const and the file name has to be added at the end.
    std::vector<std::string> argv = c.reader;
    argv.push_back(out.string());
    const testing::Rgb back = toolRead(dir, argv);
    if (out.extension() == ".jpg")
      EXPECT_GE(testing::psnr(back, smooth), 30.0);
    else
      EXPECT_EQ(testing::maxDiff(back, palPic), 0);
  }
  // MIC has no outside reader: our reader judges it.
  const fs::path mic = dir / "a.mic";
  {
    // Scoped like the streams above, so that the file is closed before Load opens it.
    tFileStream s(mic.c_str());
    ASSERT_EQ(pal.Write_MIC(nullptr, &s), 0);
  }
  Image back;
  ASSERT_EQ(back.Load(mic.c_str(), 0), 0);
  EXPECT_EQ(back.width, pal.width);
}

// ImageMagick's own reading of old-style JPEG in TIFF garbles even files libtiff decodes right, so
// libtiff decodes (tiff2rgba) and ImageMagick reads the plain result.
TEST(ImagekitWriterOracle, JpegInTiffReadByLibtiffAndImageMagick) {
  REQUIRE_TOOL(tiffinfo, "tiffinfo");
  REQUIRE_TOOL(tiff2rgba, "tiff2rgba");
  REQUIRE_TOOL(convert, "convert");
  TempDir dir;
  const testing::Rgb p = testing::makeSmooth(120, 72);
  Image img;
  testing::fromRgb(p, img, 0);
  for (int mode : {2, 4, 6}) {
    SCOPED_TRACE(mode);
    const fs::path out = dir / (std::to_string(mode) + ".tif");
    ASSERT_EQ(img.Write_JPEG(out.c_str(), nullptr, 50, static_cast<std::uint16_t>(mode)), 0);
    std::string report;
    ASSERT_EQ(platform::testing::runTool({tiffinfo, out.string()}, &report), 0) << report;
    // TIFF wants directory entries sorted by tag, and libtiff warns about "ascending order" when
    // they are not. The tool can still exit with 0 then, so the text itself is searched.
    EXPECT_EQ(report.find("ascending order"), std::string::npos) << report;
    EXPECT_NE(report.find("Old-style JPEG"), std::string::npos) << report;
    const fs::path plain = dir / "plain.tif";
    ASSERT_EQ(platform::testing::runTool({tiff2rgba, out.string(), plain.string()}), 0);
    // The JPEG data is lossy, so likeness to the source is measured with a floor of 30 dB instead
    // of equality.
    EXPECT_GE(testing::psnr(toolRead(dir, {convert, plain.string(), "-depth", "8", "ppm:-"}), p), 30.0);
  }
}

}  // namespace
}  // namespace imagekit
