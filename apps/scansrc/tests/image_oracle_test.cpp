// Scan files, transforms and saved DIBs judged by ImageMagick and netpbm.
#include <gtest/gtest.h>

#include "apps/scansrc/dib_util.h"
#include "apps/scansrc/tests/image_testing.h"
#include "platform/core/testing/test_env.h"

namespace scansrc::testing {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;

// The pattern as a plain PPM/PGM/PBM text, the form bmptopnm's output is compared in.
std::string pnmOf(const std::string& bmp) {
  // EXPECT is used because an ASSERT cannot leave a function that returns a value. If the tool is
  // missing the run goes on, and the pipeline below fails as well.
  const std::string tool = platform::testing::findTool("bmptopnm");
  EXPECT_FALSE(tool.empty()) << "outside tool 'bmptopnm' is not installed";
  std::string out;
  // The shell reports the status of the last command in the pipe, so a bmptopnm failure shows
  // through pnmtoplainpnm's status or through the text the caller compares. The single quotes keep
  // a path with spaces in one piece.
  EXPECT_EQ(runTool({"/bin/sh", "-c", tool + " '" + bmp + "' 2>/dev/null | pnmtoplainpnm"}, &out), 0);
  return out;
}

// Builds the text from PixelByte alone, without CImage or CCDIBUtil, so an error in the code under
// test cannot creep into the expected value. Rows go from the top down, as PNM wants them.
std::string expectedPnm(std::uint32_t w, std::uint32_t h, std::uint16_t bpp) {
  std::string s = bpp == 24 ? "P3\n" : bpp == 8 ? "P2\n" : "P1\n";
  s += std::to_string(w) + " " + std::to_string(h) + "\n";
  // A PBM header has no line for the greatest value; PGM and PPM need one.
  if (bpp != 1) s += "255\n";
  for (std::uint32_t y = 0; y < h; ++y) {
    std::string line;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (bpp == 24) {
        // Component 0 is blue in stored order but PPM wants red first, so c counts down: pixel (1,
        // 2) has blue 17, green 102 and red 187 and is written "187 102 17".
        for (int c = 2; c >= 0; --c) line += std::to_string(PixelByte(x, y, static_cast<std::uint32_t>(c), 24)) + " ";
      } else if (bpp == 8) {
        line += std::to_string(PixelByte(x, y, 0, 8)) + " ";
      } else {
        line += PixelByte(x, y, 0, 1) ? "0" : "1";  // PBM: 1 is black, the scan's entry 0
      }
    }
    s += line + "\n";
  }
  return s;
}

// Whitespace-insensitive comparison of two PNM texts.
std::string squeeze(const std::string& s) {
  // A run of blanks becomes one space instead of vanishing, so numbers stay apart and, at 1 bit,
  // where the digits of a row stand together, the row breaks still count.
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = true;
      continue;
    }
    // The space is written only when a visible character follows, which drops blanks at both ends
    // of the text.
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

TEST(ScanImageOracle, IdentifyAndBmptopnmReadTheScanFile) {
  REQUIRE_TOOL(identify, "identify");
  TempDir dir;
  for (std::uint16_t bpp : {1, 8, 24}) {
    const std::string path = (dir / ("s" + std::to_string(bpp) + ".bmp")).string();
    // At 24 bits a colour line has 13 bytes, so a 30-byte piece holds two of them and 4 bytes of
    // the third. CImage has to carry the partial line over to the next Append.
    WriteScan(path, 13, 5, bpp, 2, bpp == 24 ? Interleaved(13, 5, 2) : TopDownLines(13, 5, bpp, false), 30);
    std::string out;
    ASSERT_EQ(runTool({identify, "-units", "PixelsPerInch", "-format", "%w %h %x", path}, &out), 0) << out;
    // Six characters cover the width, the height and the first digit of the resolution, so its
    // decimals do not matter.
    EXPECT_EQ(out.substr(0, 6), "13 5 3") << out;  // 300 dpi, as ImageMagick rounds 11811 px/m
    EXPECT_EQ(squeeze(pnmOf(path)), squeeze(expectedPnm(13, 5, bpp))) << bpp;
  }
}

TEST(ScanImageOracle, TransformsEqualImageMagick) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(compare, "compare");
  TempDir dir;
  // The low seven bits are the rotation and 0x80 is the mirror, which acts first: a flop followed
  // by a turn of 270 degrees is a transpose, as 0x81 expects. The other order would give the
  // transverse.
  const struct {
    std::uint16_t code;
    std::vector<std::string> op;
  } codes[] = {{1, {"-rotate", "270"}}, {2, {"-rotate", "180"}}, {4, {"-rotate", "90"}}, {0x80, {"-flop"}},
               {0x81, {"-transpose"}},  {0x82, {"-flip"}},       {0x84, {"-transverse"}}};
  for (std::uint16_t bpp : {1, 8, 24}) {
    const std::uint32_t w = 13, h = 6;  // 13: a 1-bit width not a multiple of 8
    const std::string src = (dir / ("src" + std::to_string(bpp) + ".bmp")).string();
    WriteScan(src, w, h, bpp, 1, TopDownLines(w, h, bpp, false));
    for (const auto& c : codes) {
      const std::string tag = std::to_string(bpp) + "_" + std::to_string(c.code);
      const std::string ref = (dir / ("ref" + tag + ".png")).string();
      std::vector<std::string> argv{convert, src};
      argv.insert(argv.end(), c.op.begin(), c.op.end());
      argv.push_back(ref);
      ASSERT_EQ(runTool(argv), 0);
      CImage img(nullptr);
      img.OpenForRead(src);
      img.SetRotation(c.code & 0x7F);
      img.SetMirror(c.code & 0x80);
      const std::string file = (dir / ("file" + tag + ".bmp")).string();
      img.TransformToFile(file);
      CCDIBUtil dib;
      // The memory result is saved through CCDIBUtil so that compare can open it like the file
      // result. Both must equal the same reference.
      dib.Attach(img.TransformToMemory());
      const std::string mem = (dir / ("mem" + tag + ".bmp")).string();
      dib.SaveBMP(mem);
      // Without Close the destructor would delete src, and the next code in the table would have
      // nothing to read.
      img.Close();
      for (const std::string& got : {file, mem}) {
        std::string out;
        // AE counts the pixels that differ, so "0" means an exact match; null: throws the
        // difference picture away.
        const int rc = runTool({compare, "-metric", "AE", got, ref, "null:"}, &out);
        EXPECT_EQ(rc, 0) << tag << " " << got << ": " << out;
        EXPECT_EQ(out, "0") << tag << " " << got;
      }
    }
  }
}

TEST(ScanImageOracle, ReducedFilesReadAsTheCube) {
  TempDir dir;
  const std::string src = (dir / "c.bmp").string();
  WriteScan(src, 9, 4, 24, 1, TopDownLines(9, 4, 24, false));
  CImage img(nullptr);
  img.OpenForRead(src);
  const std::string out = (dir / "d.bmp").string();
  img.DitherToFile(out, 0);
  CCDIBUtil dib;
  dib.Attach(img.DitherToMemory(0));
  const std::string mem = (dir / "m.bmp").string();
  dib.SaveBMP(mem);
  img.Close();
  // Every pixel is its cube colour: component / 51 * 51.
  std::string want = "P3 9 4 255";
  // Division drops the remainder, so 128 becomes 2 * 51 = 102 and 215, the largest component here,
  // becomes 204. The text is built with single spaces and needs no squeeze.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 9; ++x)
      for (int c = 2; c >= 0; --c)
        want += " " + std::to_string(PixelByte(x, y, static_cast<std::uint32_t>(c), 24) / 51 * 51);
  EXPECT_EQ(squeeze(pnmOf(out)), want);
  EXPECT_EQ(squeeze(pnmOf(mem)), want);
}

TEST(ScanImageOracle, SaveBmpOfBuiltDibs) {
  TempDir dir;
  for (std::uint16_t bpp : {1, 8, 24}) {
    CCDIBUtil dib;
    dib.SetResolution(200, 200);
    dib.Create(13, 5, bpp);
    if (bpp == 1) dib.SetBlackWhiteColorTable();
    if (bpp == 8) dib.SetGreyColorTable();
    // Packed top-down rows spread and flipped into place, as a native transfer does.
    const std::vector<std::uint8_t> rows = TopDownLines(13, 5, bpp, false, bpp == 24);
    std::copy(rows.begin(), rows.end(), dib.BitsPointer());
    const auto packed = static_cast<std::uint32_t>(PackedLine(13, bpp));
    const auto padded = static_cast<std::uint32_t>(PaddedLine(13, bpp));
    // Spreading comes first because the flip works on padded rows. At 24 bits five rows of 39
    // bytes become five of 40. These rows were made red first, so that depth also needs its
    // colours exchanged.
    dib.SpreadRows(packed, padded);
    if (bpp == 24)
      dib.FlipRowsExchangeRedBlue(padded);
    else
      dib.FlipRows(padded);
    const std::string path = (dir / ("d" + std::to_string(bpp) + ".bmp")).string();
    dib.SaveBMP(path);
    const std::string want = expectedPnm(13, 5, bpp);
    EXPECT_EQ(squeeze(pnmOf(path)), squeeze(want)) << bpp;
  }
}

}  // namespace
}  // namespace scansrc::testing
