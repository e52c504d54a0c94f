// JPEG against libjpeg-turbo's cjpeg/djpeg, ImageMagick and tiffdump.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures.h"
#include "formats/imagekit/image.h"
#include "platform/core/testing/test_env.h"

namespace imagekit {
namespace {

using platform::testing::TempDir;
namespace fs = std::filesystem;

// Each case has cjpeg compress the same smooth picture, then lets djpeg and Image::Load decode the
// same c.jpg, so any difference comes from the two decoders and not from the loss of the encoder.
// Both files are overwritten from case to case.
TEST(ImagekitJpegOracle, DecodesCjpegFilesLikeDjpeg) {
  // The first argument names a variable that later serves as the program in each command line, so
  // renaming it here means renaming it in the argument lists below.
  REQUIRE_TOOL(cjpeg, "cjpeg");
  REQUIRE_TOOL(djpeg, "djpeg");
  TempDir dir;
  // Neither side is a multiple of 8 or 16: 211 = 13 * 16 + 3 and 97 = 6 * 16 + 1, so the last
  // column and row of MCUs are partly padding that the decoder has to crop.
  testing::writePpm(dir / "in.ppm", testing::makeSmooth(211, 97));
  struct Case {
    std::vector<std::string> args;
    const char* what;
  } cases[] = {
      {{"-sample", "1x1"}, "4:4:4"},
      {{"-sample", "2x2"}, "4:2:0"},
      {{"-sample", "2x1"}, "4:2:2"},
      {{"-grayscale"}, "gray"},
      {{"-sample", "2x2", "-restart", "1"}, "4:2:0, restart every MCU row"},
      {{"-sample", "1x1", "-restart", "3B"}, "4:4:4, restart every 3 MCUs"},
      {{"-grayscale", "-restart", "2B"}, "gray with restarts"},
      {{"-sample", "2x2", "-optimize", "-quality", "95"}, "optimised tables, quality 95"},
      {{"-sample", "1x1", "-quality", "20"}, "quality 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // At quality 20 libjpeg scales its tables by 5000 / 20 = 250 percent, which would turn a luma
    // step of 121 into 303. The -baseline switch caps steps at 255, so the tables stay 8-bit and
    // the frame stays baseline.
    std::vector<std::string> argv{cjpeg, "-baseline"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back((dir / "in.ppm").string());
    ASSERT_EQ(testing::runToFile(argv, dir / "c.jpg"), 0);
    // The switches pin down how djpeg decodes: -dct int picks the accurate integer transform, and
    // -nosmooth repeats chroma samples instead of interpolating them. With smooth upsampling the
    // 4:2:0 and 4:2:2 references would differ by more than rounding.
    ASSERT_EQ(
        testing::runToFile({djpeg, "-dct", "int", "-nosmooth", "-pnm", (dir / "c.jpg").string()}, dir / "ref.pnm"), 0);
    Image img;
    ASSERT_EQ(img.Load((dir / "c.jpg").c_str(), 0), 0);
    // A starts-with test on the label: it holds for "gray" and "gray with restarts". The label
    // therefore selects the expectations as well as the trace text, and a new one-component case
    // must begin with "gray".
    const bool gray = std::string(c.what).rfind("gray", 0) == 0;
    if (gray) {
      EXPECT_EQ(img.bitsPerPixel, 8);
      // Both bits of the mask must be set; a plain test for nonzero would accept either one alone.
      EXPECT_EQ(img.flags & 0x06, 0x06);
    }
    // Colour keeps seven bits a channel: one more step than the transforms' rounding.
    EXPECT_LE(testing::maxDiff(testing::toRgb(img), testing::readPnm(dir / "ref.pnm")), gray ? 2 : 3);
  }
}

// Flat 8 x 8 blocks of grey at quality 100 decode exactly in djpeg. A colour picture comes out
// with seven bits per channel: djpeg's sample with its lowest bit cleared, and 255 only on
// overflow; a one-component picture keeps all eight.
TEST(ImagekitJpegOracle, ColourHasSevenBitsAndGrayEight) {
  REQUIRE_TOOL(cjpeg, "cjpeg");
  REQUIRE_TOOL(djpeg, "djpeg");
  TempDir dir;
  // The pairs 0/1, 128/129 and 254/255 differ only in the lowest bit, so each pair must collapse
  // to one value in colour and stay apart in gray.
  const std::uint8_t greys[] = {0, 1, 127, 128, 129, 200, 254, 255};
  testing::Rgb in;
  // One 8 x 8 block for each value gives a picture of 64 x 8, and x / 8 below selects the value,
  // so every block is flat and aligned with the JPEG grid.
  in.width = 8 * std::size(greys), in.height = 8;
  in.px.resize(std::size_t(in.width) * in.height * 3);
  for (std::uint32_t y = 0; y < in.height; ++y)
    for (std::uint32_t x = 0; x < in.width; ++x)
      for (int c = 0; c < 3; ++c) in.at(x, y)[c] = greys[x / 8];
  testing::writePpm(dir / "in.ppm", in);
  struct Case {
    std::vector<std::string> args;
    bool colour;
  } cases[] = {{{"-sample", "1x1"}, true}, {{"-grayscale"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour ? "colour" : "gray");
    // Quality 100 makes every quantiser step 1. A flat block of value v has the single coefficient
    // 8 * (v - 128), for example 8 for 129, which is a whole number and so loses nothing.
    std::vector<std::string> argv{cjpeg, "-baseline", "-quality", "100"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back((dir / "in.ppm").string());
    ASSERT_EQ(testing::runToFile(argv, dir / "c.jpg"), 0);
    ASSERT_EQ(
        testing::runToFile({djpeg, "-dct", "int", "-nosmooth", "-pnm", (dir / "c.jpg").string()}, dir / "ref.pnm"), 0);
    const testing::Rgb ref = testing::readPnm(dir / "ref.pnm");
    Image img;
    ASSERT_EQ(img.Load((dir / "c.jpg").c_str(), 0), 0);
    const testing::Rgb got = testing::toRgb(img);
    ASSERT_EQ(got.width, in.width);
    for (std::size_t b = 0; b < std::size(greys); ++b) {
      // Column 3 of row 4 lies inside the block, at x = 59 for the last one. A reference of
      // another width yields a null pointer, which the next assertion stops on before it can be
      // read.
      const std::uint8_t* r = ref.width == in.width ? ref.at(std::uint32_t(8 * b + 3), 4) : nullptr;
      ASSERT_TRUE(r);
      ASSERT_EQ(r[0], greys[b]) << "djpeg's block " << b;  // the block survives quality 100 whole
      const std::uint8_t* g = got.at(std::uint32_t(8 * b + 3), 4);
      // Clearing the lowest bit turns 1 into 0, 129 into 128 and 255 into 254 for the colour file;
      // the gray file must return 129 and 255 unchanged.
      const int want = c.colour ? greys[b] & ~1 : greys[b];
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(g[ch], want) << "block " << b << " channel " << ch;
    }
  }
}

// Checks that a restart interval read before the frame header still applies to the scan. At 2x2
// sampling an MCU covers 16 x 16 pixels, so 17 x 23 needs 2 x 2 MCUs, and "1B" asks for a restart
// after each one. A decoder that dropped the early interval would lose its place at the first
// restart marker.
TEST(ImagekitJpegOracle, DecodesOddWidthsAndRestartBeforeFrame) {
  REQUIRE_TOOL(cjpeg, "cjpeg");
  REQUIRE_TOOL(djpeg, "djpeg");
  TempDir dir;
  testing::writePpm(dir / "in.ppm", testing::makeSmooth(17, 23));
  ASSERT_EQ(testing::runToFile({cjpeg, "-sample", "2x2", "-restart", "1B", (dir / "in.ppm").string()}, dir / "c.jpg"),
            0);
  // Move the restart segment in front of the frame header.
  auto b = platform::testing::readFile(dir / "c.jpg");
  std::size_t dri = 0, sof = 0;
  // Keeps the first match of each marker. Zero can stand for "not found" because offset 0 holds
  // the start-of-image marker.
  for (std::size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xDD && !dri) dri = i;
    if (b[i] == 0xFF && b[i + 1] == 0xC0 && !sof) sof = i;
  }
  // The frame must come first for the edit below: bytes are erased at the later offset, which
  // leaves sof valid for the insertion. In the other order sof would be six bytes off after the
  // erase.
  ASSERT_TRUE(dri && sof && sof < dri);
  // The segment has six bytes: two of marker, two of length and two of interval.
  std::vector<std::uint8_t> seg(b.begin() + static_cast<long>(dri), b.begin() + static_cast<long>(dri) + 6);
  b.erase(b.begin() + static_cast<long>(dri), b.begin() + static_cast<long>(dri) + 6);
  b.insert(b.begin() + static_cast<long>(sof), seg.begin(), seg.end());
  platform::testing::writeFile(dir / "moved.jpg", b);
  // The reference comes from the file as cjpeg wrote it; moving the segment changes no
  // coefficient, so both files must show the same picture.
  ASSERT_EQ(testing::runToFile({djpeg, "-dct", "int", "-nosmooth", "-pnm", (dir / "c.jpg").string()}, dir / "ref.pnm"),
            0);
  Image img;
  ASSERT_EQ(img.Load((dir / "moved.jpg").c_str(), 0), 0);
  EXPECT_EQ(img.width, 17u);
  EXPECT_LE(testing::maxDiff(testing::toRgb(img), testing::readPnm(dir / "ref.pnm")), 3);  // seven bits of colour
}

// Two valid files of kinds the reader does not take: p.jpg has a progressive frame and k.jpg has
// four components. Both must give the "unsupported" status rather than a read error, and leave the
// Image empty.
TEST(ImagekitJpegOracle, RefusesProgressiveAndCmyk) {
  REQUIRE_TOOL(cjpeg, "cjpeg");
  REQUIRE_TOOL(convert, "convert");
  TempDir dir;
  testing::writePpm(dir / "in.ppm", testing::makeSmooth(40, 30));
  ASSERT_EQ(testing::runToFile({cjpeg, "-progressive", (dir / "in.ppm").string()}, dir / "p.jpg"), 0);
  ASSERT_EQ(
      platform::testing::runTool({convert, (dir / "in.ppm").string(), "-colorspace", "CMYK", (dir / "k.jpg").string()}),
      0);
  for (const char* name : {"p.jpg", "k.jpg"}) {
    Image img;
    EXPECT_EQ(img.Load((dir / name).c_str(), 0), kImgErrUnsupported) << name;
    EXPECT_TRUE(img.empty()) << name;
  }
}

TEST(ImagekitJpegOracle, EncodedFilesDecodeElsewhere) {
  REQUIRE_TOOL(djpeg, "djpeg");
  REQUIRE_TOOL(compare, "compare");
  TempDir dir;
  const testing::Rgb p = testing::makeSmooth(320, 200);
  testing::writePpm(dir / "src.ppm", p);
  Image img;
  testing::fromRgb(p, img, IMG_BGR | IMG_BOTTOMUP);
  // The same Image is written once per mode, so a Write_JPEG that altered its source pixels would
  // show up in the later modes.
  for (int mode : {1, 3, 5}) {
    SCOPED_TRACE(mode);
    const fs::path out = dir / ("m" + std::to_string(mode) + ".jpg");
    ASSERT_EQ(img.Write_JPEG(out.c_str(), nullptr, 50, static_cast<std::uint16_t>(mode)), 0);
    ASSERT_EQ(testing::runToFile({djpeg, "-ppm", out.string()}, dir / "d.ppm"), 0);
    // A loose limit on the worst single sample; the PSNR below limits the average error, so a few
    // bad blocks and a general drift are both caught.
    EXPECT_EQ(testing::maxDiff(testing::readPnm(dir / "d.ppm"), p) < 80, true);
    std::string report;
    // The exit status is ignored on purpose: ImageMagick's compare returns 1 whenever the pictures
    // differ, as they do after lossy coding. The verdict comes from the number at the start of the
    // report, and std::stod throws if there is none, which fails the test.
    platform::testing::runTool({compare, "-metric", "PSNR", (dir / "src.ppm").string(), out.string(), "null:"},
                               &report);
    EXPECT_GE(std::stod(report), 30.0) << report;
  }
}

// Photographs (ImageMagick's built-in rose and a 640 x 480 crop of its wizard picture, scaled
// smooth) written at three scales and in both samplings: ImageMagick decodes each and measures its
// PSNR against the source; finer tables give a better picture, and none falls below its floor.
TEST(ImagekitJpegOracle, PhotographsKeepTheirPsnrAtEachScale) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(compare, "compare");
  TempDir dir;
  struct Photo {
    const char* name;
    std::vector<std::string> make;
  };
  // The "^" makes 640x480 a minimum size instead of a maximum, so the picture covers the whole
  // area, and -extent then cuts the centre out of it.
  const Photo photos[] = {{"rose", {"rose:", "-resize", "400%"}},
                          {"wizard", {"wizard:", "-resize", "640x480^", "-gravity", "center", "-extent", "640x480"}}};
  struct Setting {
    int scale, mode;
    double floor;  // dB
  };
  // Floors a little under what the example tables give these pictures.
  const Setting settings[] = {{25, 5, 37.0}, {50, 5, 34.5}, {100, 5, 32.0}, {50, 3, 33.0}};
  for (const Photo& photo : photos) {
    const fs::path src = dir / (std::string(photo.name) + ".bmp");
    std::vector<std::string> command{convert};
    command.insert(command.end(), photo.make.begin(), photo.make.end());
    // TrueColor keeps ImageMagick from choosing a palette, and the BMP3: prefix fixes the header
    // version. The 24-bit assertion after loading depends on the former.
    command.insert(command.end(), {"-type", "TrueColor", "BMP3:" + src.string()});
    std::string log;
    ASSERT_EQ(platform::testing::runTool(command, &log), 0) << log;
    Image img(src.c_str(), IMG_BGR | IMG_BOTTOMUP);
    // The loading constructor returns no status, so this check also stops the test when the load
    // failed.
    ASSERT_EQ(img.bitsPerPixel, 24) << photo.name;
    // Higher than a real result, so the first setting passes the comparison with its predecessor.
    double previous = 1000;
    for (const Setting& s : settings) {
      SCOPED_TRACE(std::string(photo.name) + " scale " + std::to_string(s.scale) + " mode " + std::to_string(s.mode));
      const fs::path out = dir / "out.jpg";
      ASSERT_EQ(
          img.Write_JPEG(out.c_str(), nullptr, static_cast<std::uint16_t>(s.scale), static_cast<std::uint16_t>(s.mode)),
          0);
      std::string report;
      platform::testing::runTool({compare, "-metric", "PSNR", src.string(), out.string(), "null:"}, &report);
      const double db = std::stod(report);
      std::printf("%s scale %d mode %d: %.2f dB\n", photo.name, s.scale, s.mode, db);
      EXPECT_GE(db, s.floor) << report;
      // The mode 5 settings must stay first and in rising scale, because each is compared with the
      // one before it. Mode 3 is left out: it follows scale 100 but uses the finer scale 50, so
      // its PSNR may well rise.
      if (s.mode == 5) {
        EXPECT_LT(db, previous) << "coarser tables, yet no worse a picture";
      }
      previous = db;
    }
  }
}

// Mode 4 wraps the JPEG data in a TIFF file. The tags are checked through tiffdump's text,
// independently of this library's reader, and only then is the file loaded back.
TEST(ImagekitJpegOracle, TiffTagsInOrder) {
  REQUIRE_TOOL(tiffdump, "tiffdump");
  TempDir dir;
  const testing::Rgb p = testing::makeSmooth(100, 60);
  Image img;
  testing::fromRgb(p, img, IMG_BGR);
  const fs::path out = dir / "t.tif";
  ASSERT_EQ(img.Write_JPEG(out.c_str(), nullptr, 50, 4), 0);
  std::string dump;
  ASSERT_EQ(platform::testing::runTool({tiffdump, out.string()}, &dump), 0);
  // TIFF requires directory entries in ascending tag order. Comparing whole vectors catches a
  // missing, extra or repeated tag as well as a misplaced one.
  const std::vector<int> order = {254, 256, 257, 258, 259, 262, 274, 277, 282, 283, 284, 296,
                                  322, 323, 324, 325, 512, 515, 519, 520, 521, 528, 530, 532};
  std::vector<int> seen;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    // "Name (tag) TYPE (n) count<values>", or "tag (0xhex) TYPE ..." for tags without a name
    if (line.find(" SHORT (3)") == std::string::npos && line.find(" LONG (4)") == std::string::npos &&
        line.find(" RATIONAL (5)") == std::string::npos)
      continue;
    // std::stoi stops at the first character that is no digit, so "512 (0x200) SHORT" gives 512,
    // and "ImageWidth (256) LONG", cut after " (", gives 256. Blank lines never get here, since
    // the type filter has already skipped them, so line[0] exists.
    if (std::isdigit(static_cast<unsigned char>(line[0])))
      seen.push_back(std::stoi(line));
    else
      seen.push_back(std::stoi(line.substr(line.find(" (") + 2)));
  }
  EXPECT_EQ(seen, order) << dump;
  EXPECT_NE(dump.find("YCbCrSubsampling (530) SHORT (3) 2<2 2>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("ImageWidth (256) LONG (4) 1<100>"), std::string::npos);
  Image back;
  ASSERT_EQ(back.Load(out.c_str(), 0), 0);
  EXPECT_GT(testing::psnr(testing::toRgb(back), p), 30.0);
}

}  // namespace
}  // namespace imagekit
