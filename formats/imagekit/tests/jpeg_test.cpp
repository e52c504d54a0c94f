// JPEG encoder and decoder on pictures made here: header bytes, tables, modes, statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "fixtures.h"
#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"
#include "platform/core/testing/test_env.h"

namespace imagekit {
namespace {

using testing::Rgb;

// Fills a local Image and returns a copy constructed from it, so pictures in these tests have also
// been through that constructor. Passing 0 as flags stores red-green-blue triplets.
Image bgrImage(const Rgb& p, std::uint16_t flags = IMG_BGR) {
  Image img;
  testing::fromRgb(p, img, flags);
  return Image(img);
}

// Encodes to memory by passing a null path and a stream. Without a status pointer, success is
// expected here; with one, the caller judges the result. The bytes are returned either way, so a
// caller can check that a refused call wrote nothing.
std::vector<std::uint8_t> jpegOf(Image& img, int scale = 50, int mode = 5, int* status = nullptr) {
  tMemoryStream out;
  const int s = img.Write_JPEG(nullptr, &out, static_cast<std::uint16_t>(scale), static_cast<std::uint16_t>(mode));
  if (status)
    *status = s;
  else
    EXPECT_EQ(s, 0);
  return out.bytes;
}

// Counterpart of jpegOf with the same status convention. The conversion runs even after a failed
// load, so a caller that takes the status should assert on it before using the pixels.
Rgb decode(const std::vector<std::uint8_t>& bytes, int* status = nullptr) {
  Image img;
  const int s = img.LoadMemory(bytes.data(), bytes.size(), 0);
  if (status)
    *status = s;
  else
    EXPECT_EQ(s, 0);
  return testing::toRgb(img);
}

// Searches raw bytes without following segment lengths, so a pattern has to be long enough to be
// distinctive. Comparing i + pat.size() with the size, rather than subtracting, keeps the unsigned
// arithmetic from wrapping when the buffer is shorter than the pattern.
std::size_t find(const std::vector<std::uint8_t>& b, std::initializer_list<std::uint8_t> pat, std::size_t from = 0) {
  for (std::size_t i = from; i + pat.size() <= b.size(); ++i)
    if (std::equal(pat.begin(), pat.end(), b.begin() + static_cast<long>(i))) return i;
  return std::string::npos;
}

TEST(ImagekitJpegWriter, JfifHeaderBytes) {
  Image img = bgrImage(testing::makeSmooth(24, 16));
  const auto b = jpegOf(img);
  const std::vector<std::uint8_t> head = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01,
                                          0x00, 0x01, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x0C,
                                          0x4A, 0x50, 0x45, 0x47, 0x20, 0x4A, 0x46, 0x49, 0x46, 0x00, 0xFF, 0xFE,
                                          0x00, 0x0C, 0x4A, 0x50, 0x45, 0x47, 0x20, 0x4A, 0x46, 0x49, 0x46, 0x00,
                                          0xFF, 0xDB, 0x00, 0x84, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A};
  ASSERT_GT(b.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
  // The length 0x01A2 = 418 shows that one segment holds all four Huffman tables: 2 for the length
  // itself, two DC tables of 17 + 12 bytes and two AC tables of 17 + 162.
  EXPECT_NE(find(b, {0xFF, 0xC4, 0x01, 0xA2, 0x00}), std::string::npos);
  // The height comes before the width: 0x0010 = 16, then 0x0018 = 24. All three components have
  // sampling 0x11; luma uses quantisation table 0 and both chroma components use table 1.
  EXPECT_NE(find(b, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x18, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01,
                     0x03, 0x11, 0x01}),
            std::string::npos);
  EXPECT_NE(find(b, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00}),
            std::string::npos);
  EXPECT_EQ(find(b, {0xFF, 0xDD}), std::string::npos);  // no restart interval
  EXPECT_EQ(b[b.size() - 2], 0xFF);
  EXPECT_EQ(b[b.size() - 1], 0xD9);
  // Mode 3 differs in the luma sampling byte, 0x22 in place of 0x11, which halves chroma both
  // ways.
  const auto m3 = jpegOf(img, 50, 3);
  EXPECT_NE(find(m3, {0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01}), std::string::npos);
}

// The expected steps follow base * scale / 50, truncated and then held within 2 to 255. From base
// 16 and 99, scale 25 gives 8 and 49 (from 49.5), scale 2 gives 2 (raised from 0) and 3, and scale
// 255 gives 81 and 255 (cut from 504).
TEST(ImagekitJpegWriter, ScaleShapesTheTables) {
  Image img = bgrImage(testing::makeSmooth(8, 8));
  struct Case {
    int scale;
    std::uint8_t lumaFirst, chromaLast;
  } cases[] = {{50, 16, 99}, {25, 8, 49}, {100, 32, 198}, {2, 2, 3}, {255, 81, 255}};
  for (const auto& c : cases) {
    const auto b = jpegOf(img, c.scale);
    // Both tables share one segment of 0x84 = 132 bytes after the marker: 2 of length and twice 1
    // + 64. The first step is thus at offset 5 and the last step of the second table at 5 + 64 + 1
    // + 63 = 133.
    const std::size_t dqt = find(b, {0xFF, 0xDB, 0x00, 0x84});
    ASSERT_NE(dqt, std::string::npos);
    EXPECT_EQ(b[dqt + 5], c.lumaFirst) << c.scale;
    EXPECT_EQ(b[dqt + 5 + 64 + 1 + 63], c.chromaLast) << c.scale;
    for (int i = 0; i < 64; ++i) EXPECT_GE(b[dqt + 5 + i], 2) << c.scale;
  }
}

// Modes 0 and 7 lie just outside the valid 1 to 6, and scale 1 just below the lowest scale
// accepted, 2. The parameters have to be checked before any output starts: the stream stays empty
// and no file is created.
TEST(ImagekitJpegWriter, BadParametersWriteNoPicture) {
  Image img = bgrImage(testing::makeSmooth(8, 8));
  int status = 0;
  EXPECT_TRUE(jpegOf(img, 50, 7, &status).empty());
  EXPECT_EQ(status, kImgErrUnsupported);
  EXPECT_TRUE(jpegOf(img, 1, 5, &status).empty());
  EXPECT_EQ(status, kImgErrScale);
  EXPECT_TRUE(jpegOf(img, 50, 0, &status).empty());
  EXPECT_EQ(status, kImgErrUnsupported);
  platform::testing::TempDir dir;
  EXPECT_EQ(img.Write_JPEG((dir / "x.jpg").c_str(), nullptr, 1, 5), kImgErrScale);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.jpg"));
  Image empty;
  EXPECT_LT(empty.Write_JPEG((dir / "x.jpg").c_str(), nullptr, 50, 5), 0);
}

// One picture in three memory layouts must encode to identical bytes. The YCbCr input is compared
// by PSNR only, because its conversion is done here with its own rounding.
TEST(ImagekitJpegWriter, RowOrderAndTripletOrderDoNotChangeTheFile) {
  const Rgb p = testing::makeSmooth(37, 29);
  Image topDown = bgrImage(p);
  Image bottomUp = bgrImage(p, IMG_BGR | IMG_BOTTOMUP);
  Image rgb = bgrImage(p, 0);  // red-green-blue triplets are reordered before encoding
  const auto a = jpegOf(topDown), b = jpegOf(bottomUp), c = jpegOf(rgb);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  Image ycc(24, 37, 29, IMG_YCBCR);
  for (std::uint32_t y = 0; y < 29; ++y)
    for (std::uint32_t x = 0; x < 37; ++x) {
      const auto* s = p.at(x, y);
      std::uint8_t* d = ycc.RowPointer(y) + 3 * x;
      // Fixed-point conversion scaled by 1024. The luma weights add up to 1024, so white stays
      // 255, and 512 rounds to nearest. The chroma weights add up to 0, so grey gives exactly
      // 131072 >> 10 = 128. The extremes fit a byte without clamping: pure blue gives 261632 >> 10
      // = 255 in d[1].
      d[0] = static_cast<std::uint8_t>((306 * s[0] + 601 * s[1] + 117 * s[2] + 512) >> 10);
      d[1] = static_cast<std::uint8_t>((-173 * s[0] - 339 * s[1] + 512 * s[2] + 131072) >> 10);
      d[2] = static_cast<std::uint8_t>((512 * s[0] - 429 * s[1] - 83 * s[2] + 131072) >> 10);
    }
  EXPECT_GT(testing::psnr(decode(jpegOf(ycc)), p), 30.0);
  // A pure red picture shows a swap that equal files cannot: if red and blue changed places in
  // every layout, the comparisons above would still pass, but here blue would come back high.
  Rgb red{8, 8, std::vector<std::uint8_t>(192)};
  for (std::size_t i = 0; i < 192; i += 3) red.px[i] = 255;
  Image redRgb = bgrImage(red, 0);
  const Rgb back = decode(jpegOf(redRgb));
  EXPECT_GT(back.at(3, 3)[0], 240);
  EXPECT_LT(back.at(3, 3)[2], 15);
}

// Odd modes write a bare JPEG stream, which starts with 0xFF, and even modes a little-endian TIFF,
// which starts with 0x49. Both kinds go through the same LoadMemory call, so the reader must tell
// them apart by content.
TEST(ImagekitJpegCodec, EveryModeRoundTrips) {
  const Rgb p = testing::makeSmooth(123, 77);
  Image img = bgrImage(p);
  for (int mode = 1; mode <= 6; ++mode) {
    const auto b = jpegOf(img, 50, mode);
    EXPECT_EQ(b[0], mode % 2 ? 0xFF : 0x49) << mode;
    int status = 0;
    const Rgb back = decode(b, &status);
    ASSERT_EQ(status, 0) << mode;
    EXPECT_GT(testing::psnr(back, p), 30.0) << mode;
  }
}

// The sizes leave partial blocks at the edges: 17 is one past 16, 9 one past 8 and 33 one past 32,
// while the one-pixel sides make nearly the whole block padding.
TEST(ImagekitJpegCodec, SmallAndOddSizes) {
  for (auto [w, h] : {std::pair{1u, 1u}, {17u, 9u}, {300u, 1u}, {1u, 40u}, {17u, 33u}}) {
    const Rgb p = testing::makeSmooth(w, h);
    Image img = bgrImage(p);
    for (int mode : {1, 3, 4}) {
      const Rgb back = decode(jpegOf(img, 50, mode));
      ASSERT_EQ(back.width, w);
      EXPECT_GT(testing::psnr(back, p), mode == 1 ? 25.0 : 20.0)
          << w << "x" << h << " mode " << mode;  // tiny pictures lose much to 2 x 2 chroma
    }
  }
}

TEST(ImagekitJpegCodec, PalettedAndGrayPictures) {
  // Each quarter of the picture is one flat 8 x 8 block with its own index: x / 8 + 2 * (y / 8)
  // gives 3 at (12, 12). No block mixes colours, so hardly anything is lost beyond rounding and
  // quantisation.
  Image pal(8, 16, 16, IMG_PALETTE);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) pal.RowPointer(y)[x] = static_cast<std::uint8_t>(x / 8 + 2 * (y / 8));
  const std::uint8_t colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 220}};
  for (int i = 0; i < 4; ++i) std::memcpy(pal.palette[i], colours[i], 3);
  const auto b = jpegOf(pal);
  EXPECT_NE(find(b, {0xFF, 0xC0, 0x00, 0x11}), std::string::npos);  // three components
  const Rgb back = decode(b);
  EXPECT_LE(testing::maxDiff(back, testing::toRgb(pal)), 40);
  EXPECT_NEAR(back.at(3, 3)[0], 200, 6);
  EXPECT_NEAR(back.at(12, 12)[2], 220, 6);
}

// Each case damages one spot in a copy of a good stream. The offsets were measured in the good
// stream, so f must be reset from it before each edit, or the previous damage would decide the
// status.
TEST(ImagekitJpegDecoder, RefusesBrokenStreams) {
  Image src = bgrImage(testing::makeSmooth(40, 24));
  const auto good = jpegOf(src);
  const std::size_t dqt = find(good, {0xFF, 0xDB}), dht = find(good, {0xFF, 0xC4}), sof = find(good, {0xFF, 0xC0}),
                    sos = find(good, {0xFF, 0xDA});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    int status;
  };
  std::vector<Case> cases;
  auto f = good;
  f[sof + 1] = 0xC2;
  cases.push_back({"progressive frame", f, kImgErrUnsupported});
  // Counted from the marker, the frame header has the precision at +4, the component count at +9,
  // and from +10 three bytes per component: identifier, sampling and table number.
  f = good, f[sof + 9] = 4;
  cases.push_back({"four components", f, kImgErrUnsupported});
  f = good, f[sof + 4] = 12;
  cases.push_back({"12-bit precision", f, kImgErrUnsupported});
  // A sampling factor out of range has a status of its own, unlike the other malformed headers,
  // which share kImgErrUnsupported.
  f = good, f[sof + 11] = 0x33;
  cases.push_back({"sampling 3", f, kImgErrSampling});
  f = good, f[sof + 12] = 4;
  cases.push_back({"quantisation table 4", f, kImgErrUnsupported});
  // Number 2 is legal, but the stream defines only tables 0 and 1, so the reader must track which
  // tables it has seen and not just check the range.
  f = good, f[sof + 15] = 2;
  cases.push_back({"quantisation table 2 not defined", f, kImgErrUnsupported});
  f = good, f[dqt + 4] = 4;
  cases.push_back({"DQT number 4", f, kImgErrUnsupported});
  f = good, f[dht + 4] = 0x02;
  cases.push_back({"DHT class and number", f, kImgErrUnsupported});
  f = good, f[dht + 5 + 15] = 200;
  cases.push_back({"Huffman counts above 256", f, kImgErrUnsupported});
  // The second count is for codes of two bits. Three of them use up three of the four two-bit
  // prefixes, leaving one for all longer codes, too few for the counts that follow.
  f = good, f[dht + 5 + 1] = 3;
  cases.push_back({"more codes than lengths allow", f, kImgErrUnsupported});
  f = good, f[sos + 5] = 9;
  cases.push_back({"unknown component selector", f, kImgErrUnsupported});
  f = good, f[sos + 6] = 0x22;
  cases.push_back({"Huffman table 2", f, kImgErrUnsupported});
  f = good, f.insert(f.begin() + static_cast<long>(sof), {0xFF, 0xDD, 0x00, 0x05, 0, 1, 0});
  cases.push_back({"restart segment of 5 bytes", f, kImgErrUnsupported});
  // The scan header takes 14 bytes, marker included, so 26 bytes of coded data remain. Data that
  // runs out is a read error, in contrast to a malformed header.
  f = good, f.resize(sos + 40);
  cases.push_back({"entropy data cut short", f, kImgErrRead});
  f = good, f.resize(sos);
  cases.push_back({"no scan", f, kImgErrRead});
  f = good, f.resize(dht + 30);
  cases.push_back({"segment cut short", f, kImgErrRead});
  f = good;
  // Coded data begins at sos + 14, and the loop stops short of the end marker. A 0xFF not followed
  // by a zero byte reads as a marker, so the decoder soon meets one inside the data.
  for (std::size_t i = sos + 14; i < f.size() - 2; i += 3) f[i] = 0xFF;  // markers all through the data
  cases.push_back({"garbage data", f, kImgErrRead});
  f = good, f[0] = 0x40;
  cases.push_back({"not a stream this reader knows", f, kImgErrUnsupported});
  for (const auto& c : cases) {
    Image img;
    EXPECT_EQ(img.LoadMemory(c.file.data(), c.file.size(), 0), c.status) << c.what;
    EXPECT_TRUE(img.empty()) << c.what;
  }
}

TEST(ImagekitJpegDecoder, TiffDirectoryIsChecked) {
  Image src = bgrImage(testing::makeSmooth(40, 24));
  const auto good = jpegOf(src, 50, 6);
  // Finds a directory entry by walking the file in steps of 12 from offset 10, which is the 8-byte
  // header plus the 2-byte entry count. Tags are compared low byte first, and an entry's value or
  // offset field starts 8 bytes in. A missing tag gives 0.
  auto entry = [&](std::uint16_t tag) {
    for (std::size_t i = 10; i + 12 <= good.size(); i += 12)
      if (good[i] == (tag & 0xFF) && good[i + 1] == tag >> 8) return i;
    return std::size_t(0);
  };
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {
      {"first directory elsewhere", 4, 9},
      {"compression 1", entry(259) + 8, 1},
      {"tile offset beyond the file", entry(324) + 11, 0x7F},
      {"tile byte count beyond the file", entry(325) + 10, 0x7F},
      {"table offsets beyond the file", entry(519) + 11, 0x7F},
      {"refused tag 529", entry(274), 0x11},
      {"reference black and white", good.size() - 1, 0},
      {"five samples", entry(277) + 8, 5},
  };
  for (const auto& c : cases) {
    auto f = good;
    // Two cases need more than the single byte the table describes. Tag 274 becomes 529 = 0x0211,
    // which takes two bytes, low byte first.
    if (std::string(c.what) == "refused tag 529")
      f[c.at] = 0x11, f[c.at + 1] = 0x02;
    else if (std::string(c.what) == "reference black and white") {
      // The entry holds only the offset of its values, so the edit follows it. Rationals take 8
      // bytes, which puts off + 16 at the low numerator byte of the third one. The position given
      // in the case table is not used on this path.
      const std::uint32_t off = f[entry(532) + 8] | f[entry(532) + 9] << 8;
      f[off + 16] = 7;
    } else
      f[c.at] = c.value;
    Image img;
    EXPECT_LT(img.LoadMemory(f.data(), f.size(), 0), 0) << c.what;
    EXPECT_TRUE(img.empty()) << c.what;
  }
}

// Four threads encode one shared Image and decode one shared buffer, so neither operation may
// write to its input or to common state. The expected results are made before the threads start,
// and outputs must match them exactly.
TEST(ImagekitJpegCodec, ThreadsShareNoCoderState) {
  const Rgb p = testing::makeSmooth(200, 120);
  Image img = bgrImage(p);
  const auto reference = jpegOf(img);
  const Rgb decoded = decode(reference);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        tMemoryStream out;
        // Failures are counted in an atomic and asserted once after the join, which keeps test
        // assertions out of the worker threads.
        if (img.Write_JPEG(nullptr, &out, 50, 5) != 0 || out.bytes != reference) ++mismatches;
        Image back;
        if (back.LoadMemory(reference.data(), reference.size(), 0) != 0 ||
            testing::maxDiff(testing::toRgb(back), decoded) != 0)
          ++mismatches;
        // Adds the gray conversion and the GIF writer to the concurrent load; of these only the
        // status is checked.
        Image gray(back, IMG_PALETTE | IMG_GRAY, 8, 50, 30);
        tMemoryStream g;
        if (gray.Write_GIF(nullptr, &g) != 0) ++mismatches;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace imagekit
