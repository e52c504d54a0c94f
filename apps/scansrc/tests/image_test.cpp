/*
 * Drives CImage through whole scans and compares the resulting bytes, error codes and Mode()
 * values with expected ones. Pictures are mostly written with WriteScan, then read as raw bytes or
 * opened again with OpenForRead, and codeOf turns a thrown CCException into a number to compare. A
 * write goes OpenForWrite, settings, Create, Append, Close, and Mode() is 1 once the data is
 * complete. Close matters even for reading, since an image destroyed while open takes its file
 * with it. Tests that need files work in a temporary directory of their own.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "apps/scansrc/image_errors.h"
#include "apps/scansrc/tests/image_testing.h"
#include "platform/core/byte_order.h"
#include "platform/core/testing/test_env.h"

namespace scansrc::testing {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
namespace le = platform::le;

// Gives 0 when nothing is thrown, so a missing refusal shows up as a wrong code. Other exception
// types pass through and fail the test.
std::uint32_t codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CCException& e) {
    return e.GetCode();
  }
  return 0;
}

TEST(ScanImage, EveryInterleaveGivesTheSameFile) {
  TempDir dir;
  const std::uint32_t w = 11, h = 9;  // 33-byte lines: every stored line is padded
  const std::string ref = (dir / "ref.bmp").string();
  // Pieces of 50 bytes against 33-byte lines: even the reference is written with lines cut in the
  // middle.
  WriteScan(ref, w, h, 24, 1, TopDownLines(w, h, 24, false), 50);
  const std::vector<std::uint8_t> want = readFile(ref);
  struct Case {
    std::uint16_t code;
    std::vector<std::uint8_t> data;
    std::size_t piece;
  };
  // Codes with 0x80 come with padded 36-byte lines, the others with packed data, except 0x10,
  // which is padded and bottom line first. The pieces cut at different places: 40 bytes of code 8
  // end one byte into the fourteenth pixel, while 72 bytes of 0x81 are exactly two lines.
  const Case cases[] = {
      {0x81, TopDownLines(w, h, 24, true), 72},
      {8, TopDownLines(w, h, 24, false, true), 40},
      {0x88, TopDownLines(w, h, 24, true, true), 0},
      {2, Interleaved(w, h, 2), 11 * 4},      // ends after one colour of the second line
      {2, Interleaved(w, h, 2), 11 * 5 + 3},  // and inside colour lines
      {4, Interleaved(w, h, 4), 11 * 4},
      {0x20, Interleaved(w, h, 0x20), 11 * 2 + 5},
      {0x10, Interleaved(w, h, 0x10), 36 * 2},
  };
  for (const Case& c : cases) {
    // The two code 2 cases share a path, so the second one also writes over an existing file.
    const std::string path = (dir / ("c" + std::to_string(c.code) + ".bmp")).string();
    WriteScan(path, w, h, 24, c.code, c.data, c.piece);
    EXPECT_EQ(readFile(path), want) << "code 0x" << std::hex << c.code << " piece " << std::dec << c.piece;
  }
  // The header is the one of a plain bottom-up file.
  EXPECT_EQ(want.size(), 54u + 36u * h);
  // Offset 10 holds the start of the pixel data, 38 and 42 the pixels per metre across and down.
  // WriteScan sets 300 by 150 dpi, giving 11811 and 5905, so exchanged axes would be noticed.
  EXPECT_EQ(le::get32(want.data() + 10), 54u);
  EXPECT_EQ(le::get32(want.data() + 38), 300u * 3937 / 100);
  EXPECT_EQ(le::get32(want.data() + 42), 150u * 3937 / 100);
}

TEST(ScanImage, FillRefusesAnInterleaveWithoutHandler) {
  TempDir dir;
  CImage img(nullptr);
  img.OpenForWrite((dir / "x.bmp").string());
  // SetInterleave and Create accept the unknown code; the refusal comes with the first Append.
  img.SetInterleave(3, 0x40);
  img.Create(4, 4, 24);
  const std::uint8_t data[48] = {};
  EXPECT_EQ(codeOf([&] { img.Append(data, sizeof data); }), EX_BAD_DATA_TYPE);
  // Grey data is taken line by line whatever the code says.
  CImage grey(nullptr);
  grey.OpenForWrite((dir / "g.bmp").string());
  grey.SetInterleave(1, 0x40);
  grey.Create(4, 4, 8);
  // Four lines of four bytes need no padding, so 16 bytes complete the picture and Mode() returns
  // to 1.
  grey.Append(data, 16);
  EXPECT_EQ(grey.Mode(), 1);
}

TEST(ScanImage, ReadBackLinesTopFirst) {
  TempDir dir;
  const std::string path = (dir / "r.bmp").string();
  WriteScan(path, 1, 3, 24, 1, TopDownLines(1, 3, 24, false));
  CImage img(nullptr);
  img.OpenForRead(path);
  EXPECT_EQ(img.Cpp(), 3);
  std::uint8_t line[8] = {};
  // A 1-pixel line of 3 bytes is stored as 4. GetBytes hands out whole padded lines, so room for 3
  // bytes yields none.
  EXPECT_EQ(img.GetBytes(line, 3), 0u);  // less than a line: nothing, but the pass has started
  EXPECT_EQ(img.Mode(), 2);
  std::vector<std::uint8_t> all(12);
  // Asking for more than is left gives the three remaining lines, 3 * 4 = 12 bytes, and ends the
  // pass.
  EXPECT_EQ(img.GetBytes(all.data(), 100), 12u);
  EXPECT_EQ(img.Mode(), 1);
  EXPECT_EQ(all, TopDownLines(1, 3, 24, true));
  img.Close();
  EXPECT_EQ(codeOf([&] { img.Close(); }), EX_OUT_OF_SEQ);
  // Destroying an open image deletes its file.
  {
    CImage open(nullptr);
    open.OpenForRead(path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ScanImage, GreyPaletteGivesOneComponent) {
  TempDir dir;
  const std::string path = (dir / "g.bmp").string();
  WriteScan(path, 5, 2, 8, 1, TopDownLines(5, 2, 8, false));
  CImage img(nullptr);
  img.OpenForRead(path);
  EXPECT_EQ(img.Cpp(), 1);
  img.Close();
  std::vector<std::uint8_t> bytes = readFile(path);
  // The palette starts at byte 54 with four bytes an entry, so this is the blue of entry 7. A
  // single entry that is not grey makes the whole file count as three components, though its
  // pixels still take 8 bits.
  bytes[54 + 4 * 7] = 1;  // one coloured entry
  platform::testing::writeFile(path, bytes);
  img.OpenForRead(path);
  EXPECT_EQ(img.Cpp(), 3);
}

TEST(ScanImage, HostileFilesAreRefused) {
  TempDir dir;
  const std::string good = (dir / "good.bmp").string();
  WriteScan(good, 6, 4, 8, 1, TopDownLines(6, 4, 8, false));
  const std::vector<std::uint8_t> base = readFile(good);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::size_t keep;  // bytes kept; 0: all
  };
  // The good file has 54 + 1024 + 4 * 8 = 1110 bytes, so 600 cuts the palette. An offset of 0
  // means no patch and 0xFFFF drops the last byte. The wrapping width is chosen to look harmless:
  // 0x40000001 * 8 bits is 0x200000008, which 32 bits cut to 8. The height 0xFFFFFFFC is -4, the
  // BMP sign for top-down rows.
  const Case cases[] = {
      {"empty", 0, 0, 1},
      {"header only", 0, 0, 54},
      {"palette cut", 0, 0, 600},
      {"last line cut", 0, 0, 0xFFFF},
      {"data offset far beyond", 10, 0x7FFFFFF0u, 0},
      {"data offset inside the header", 10, 20, 0},
      {"header size 12", 14, 12, 0},
      {"header size 124", 14, 124, 0},
      {"height wraps", 22, 0x7FFFFFFFu, 0},
      {"width wraps", 18, 0x40000001u, 0},
      {"top-down", 22, 0xFFFFFFFCu, 0},
      {"16 bits", 28, 16, 0},
      {"RLE", 30, 1, 0},
      {"colours used 5000", 46, 5000, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = base;
    // Four bytes are written even where the field has two: at offset 28 the upper half falls on
    // the compression field and leaves it 0.
    if (c.at) le::put32(b.data() + c.at, c.value);
    if (c.keep == 0xFFFF)
      b.resize(b.size() - 1);
    else if (c.keep)
      b.resize(c.keep);
    const std::string path = (dir / "bad.bmp").string();
    platform::testing::writeFile(path, b);
    CImage img(nullptr);
    EXPECT_EQ(codeOf([&] { img.OpenForRead(path); }), EX_FILE) << c.what;
    // A failed open leaves the image in mode 3, not in the mode of a complete picture.
    EXPECT_EQ(img.Mode(), 3) << c.what;
  }
}

TEST(ScanImage, SizesBeyondWhatABmpHoldsAreRefused) {
  TempDir dir;
  CImage img(nullptr);
  img.OpenForWrite((dir / "big.bmp").string());
  img.SetInterleave(3, 1);
  // 70000 x 70000 at 24 bits: 14.7 GB, which wraps in 32 bits to a small number.
  EXPECT_EQ(codeOf([&] { img.Create(70000, 70000, 24); }), EX_ILLEGAL_SIZE);
  EXPECT_EQ(codeOf([&] { img.Create(0, 5, 24); }), EX_ILLEGAL_SIZE);
  // The same image still accepts a valid size after two refusals. Lines of 6 bytes are padded to
  // 8, hence 16 bytes of data behind the header.
  img.Create(2, 2, 24);
  EXPECT_EQ(img.End(), 54u + 16u);
}

TEST(ScanImage, ColourReductionWhileStoring) {
  TempDir dir;
  CImage img(nullptr);
  const std::string path = (dir / "r.bmp").string();
  img.OpenForWrite(path);
  // The reduction is set before Create, which then lays the file out at 8 bits with a palette of
  // 256 entries, even though 24 bits are asked for.
  img.SetColorReduction(true, 0);
  img.SetInterleave(3, 8);  // red, green, blue
  img.Create(2, 1, 24);
  EXPECT_EQ(img.Bpp(), 8);
  EXPECT_EQ(img.Begin(), 54u + 1024u);
  const std::uint8_t rgb[6] = {255, 0, 0, 0, 0, 255};
  img.Append(rgb, 6);
  img.Close();
  const std::vector<std::uint8_t> b = readFile(path);
  // The index is 36 * blue + 6 * green + red, with each component divided by 51. Pure blue is 36 *
  // 5 = 180 and white is 180 + 30 + 5 = 215.
  EXPECT_EQ(b[1078], 5);              // red is cube entry c = 5
  EXPECT_EQ(b[1079], 180);            // blue is a = 5
  EXPECT_EQ(b[54 + 4 * 5 + 2], 255);  // entry 5 has red 255
  EXPECT_EQ(b[54 + 4 * 215], 255);
  EXPECT_EQ(b[54 + 4 * 235 + 1], 255);
  EXPECT_EQ(b[54 + 4 * 236], 0);
}

TEST(ScanImage, ReduceLineMapsAndDithers) {
  std::uint8_t out[8];
  const std::uint8_t bgr[3] = {255, 0, 0};
  // The last argument tells the byte order: with false the first byte is blue, with true it is
  // red. The same three bytes therefore give 180 and then 5.
  ReduceLine(out, bgr, 1, 0, 0, false);
  EXPECT_EQ(out[0], 180);
  ReduceLine(out, bgr, 1, 0, 0, true);
  EXPECT_EQ(out[0], 5);
  // Black and white must come out alike with and without dithering, since both lie exactly on the
  // cube.
  for (int mode = 0; mode < 2; ++mode) {
    const std::uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    ReduceLine(out, black, 1, static_cast<std::uint16_t>(mode), 0, false);
    EXPECT_EQ(out[0], 0);
    ReduceLine(out, white, 1, static_cast<std::uint16_t>(mode), 0, true);
    EXPECT_EQ(out[0], 215);
  }
  // Grey 128 dithers to 225 or 226: 226 where the matrix entry is at most 53.
  std::uint8_t grey[24];
  std::fill(std::begin(grey), std::end(grey), 128);
  // These are the matrix lines for rows 0 and 3. In row 0 no entry is above 53, so all eight
  // pixels become 226; in row 3 the entries 60, 62 and 54 give 225 at x = 0, 4 and 6.
  const std::uint8_t m[2][8] = {{0, 32, 8, 40, 2, 34, 10, 42}, {60, 28, 52, 20, 62, 30, 54, 22}};
  for (std::uint32_t row : {0u, 3u}) {
    ReduceLine(out, grey, 8, 1, row, false);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out[x], m[row == 3][x] <= 53 ? 226 : 225) << row << "," << x;
  }
}

TEST(ScanImage, TransformCodeOutsideTheTableFails) {
  TempDir dir;
  const std::string path = (dir / "t.bmp").string();
  WriteScan(path, 3, 2, 24, 1, TopDownLines(3, 2, 24, false));
  CImage img(nullptr);
  img.OpenForRead(path);
  // SetRotation takes the code without complaint; the transform itself refuses it, and no output
  // file is left behind.
  img.SetRotation(3);
  EXPECT_EQ(codeOf([&] { img.TransformToFile((dir / "o.bmp").string()); }), EX_BAD_TRANSFORM);
  EXPECT_EQ(codeOf([&] { img.TransformToMemory(); }), EX_BAD_TRANSFORM);
  EXPECT_FALSE(std::filesystem::exists(dir / "o.bmp"));
}

TEST(ScanImage, SmallRotationsByTheTable) {
  // 3 x 2: code 1 gives 2 x 3 whose top row is the right column read downwards; code 4 the left
  // column read upwards.
  TempDir dir;
  const std::string path = (dir / "s.bmp").string();
  WriteScan(path, 3, 2, 8, 1, TopDownLines(3, 2, 8, false));
  for (std::uint16_t code : {1, 4}) {
    CImage img(nullptr);
    img.OpenForRead(path);
    img.SetRotation(code);
    const auto h = img.GetImage();
    const std::vector<std::uint8_t> dib = platform::twain::TwainTake(h);
    ASSERT_EQ(le::get32(dib.data() + 4), 2u);
    ASSERT_EQ(le::get32(dib.data() + 8), 3u);
    // A DIB in memory has no file header, so the pixels follow the 40-byte header and the palette.
    // Lines of 2 pixels are padded to 4 bytes and stored bottom first, which puts the top one
    // after two others.
    const std::uint8_t* top = dib.data() + 40 + 1024 + 2 * 4;  // stored last
    if (code == 1) {
      EXPECT_EQ(top[0], PixelByte(2, 0, 0, 8));
      EXPECT_EQ(top[1], PixelByte(2, 1, 0, 8));
    } else {
      EXPECT_EQ(top[0], PixelByte(0, 1, 0, 8));
      EXPECT_EQ(top[1], PixelByte(0, 0, 0, 8));
    }
    // Closing keeps the source file for the second code; destroying the open image would remove
    // it.
    img.Close();
  }
}

}  // namespace
}  // namespace scansrc::testing
