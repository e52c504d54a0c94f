// The Photo CD library on files the tests write: the disc information record, dithering, formats,
// progress, and packs that lie about their sizes.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/photocd/photocd.h"
#include "platform/core/testing/test_env.h"

using namespace photocd;

namespace {

// Builds a 64-byte disc information file by hand, with its numbers stored high byte first. Exactly
// 8 bytes are copied from `sig`, so a caller must pass at least that many characters.
std::vector<std::uint8_t> infoFile(const char* sig = "PHOTO_CD") {
  std::vector<std::uint8_t> f(64, 0);
  std::memcpy(f.data(), sig, 8);
  f[8] = 1, f[9] = 0;
  std::memcpy(&f[10], "123456789012", 12);
  f[22] = 0x12, f[23] = 0x34, f[24] = 0x56, f[25] = 0x78;  // creation
  f[26] = 0x01, f[27] = 0x02, f[28] = 0x03, f[29] = 0x04;  // modification
  // High byte first: 0x01 * 256 + 0x2C = 256 + 44 = 300.
  f[30] = 0x01, f[31] = 0x2C;                              // 300 images
  return f;
}

TEST(PhotoCdDiscInfo, MapsTheFileIntoTheRecord) {
  platform::testing::TempDir dir;
  const auto path = dir / "INFO.PCD";
  platform::testing::writeFile(path, infoFile());
  DiscInfoRecord r;
  ASSERT_EQ(ReadDiscInfo(path.string(), &r), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()), 8), "PHOTO_CD");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[10]), 12), "123456789012");
  // The record keeps the times low byte first and from offset 24, where the file has them high
  // byte first from offset 22, so the bytes 12 34 56 78 must arrive reversed.
  EXPECT_EQ(r[24] | r[25] << 8 | r[26] << 16 | std::uint32_t(r[27]) << 24, 0x12345678u);
  EXPECT_EQ(r[28] | r[29] << 8 | r[30] << 16 | std::uint32_t(r[31]) << 24, 0x01020304u);
  EXPECT_EQ(r[32] | r[33] << 8, 300);
  // Bytes 22 and 23 lie between the serial number and the first time, 34 and 39 behind the count.
  // ORing them shows a stray bit in any of the four.
  EXPECT_EQ(r[22] | r[23] | r[34] | r[39], 0);
}

TEST(PhotoCdDiscInfo, RefusesWhatIsNotOne) {
  platform::testing::TempDir dir;
  DiscInfoRecord r;
  EXPECT_EQ(ReadDiscInfo((dir / "missing").string(), &r), kErrOpen);
  const auto bad = infoFile("PHOTO_XX");
  EXPECT_EQ(ParseDiscInfo(bad.data(), bad.size(), &r), kErrFormat);
  const auto good = infoFile();
  // The count takes bytes 30 and 31, so a length of 31 ends in the middle of it although the
  // signature is good.
  EXPECT_EQ(ParseDiscInfo(good.data(), 31, &r), kErrFormat);  // cut before the count
  // After the refusals the record must not hold the start of a signature.
  EXPECT_EQ(r[0], 0);
}

// Colours are passed as blue, green, red. A cube index is 36 * blue step + 6 * green step + red
// step, with steps of 51: white is 5 * 36 + 5 * 6 + 5 = 215. The greys follow from 216. Blue 52
// lies just above step 1, so it becomes step 2 (72) at threshold 0 and stays at step 1 (36) at
// threshold 21.
TEST(PhotoCdDither, Cases) {
  struct Case {
    int b, g, r, x, y, want;
  } cases[] = {
      {255, 255, 255, 3, 5, 215},                              // white
      {0, 0, 0, 1, 1, 0},                                      // black
      {13, 13, 13, 0, 0, 217},                                 // an exact grey step
      {250, 250, 250, 0, 0, 235},                              // no grey above the last
      {250, 250, 250, 7, 7, 235}, {51, 0, 255, 0, 0, 36 + 5},  // exact cube colour, threshold 0
      {52, 0, 0, 0, 0, 72},                                    // a little above 51 rounds up where the threshold is 0
      {52, 0, 0, 7, 7, 36},                                    // but not where it is 21
  };
  for (const auto& c : cases)
    EXPECT_EQ(DitherIndex(c.b, c.g, c.r, c.x, c.y), c.want) << c.b << "," << c.g << "," << c.r;
  // `t` runs through the 64 cells of an 8 by 8 threshold pattern, for each grey level. An index
  // above 235 would point past the 236 palette entries.
  for (int v = 0; v < 256; ++v)
    for (int t = 0; t < 64; ++t) EXPECT_LE(DitherIndex(v, v, v, t % 8, t / 8), 235);
}

// Spot checks of the order the dither relies on: red moves the index by 1, blue by 36, and the
// grey ramp ends at 235 with 255. Entry 219 is the fourth grey, 3 * 255 / 19 = 40.
TEST(PhotoCdDither, Palette) {
  const auto& p = Palette236();
  EXPECT_EQ(p[0].red + p[0].green + p[0].blue, 0);
  EXPECT_EQ(p[215].red, 255);
  EXPECT_EQ(p[1].red, 51);
  EXPECT_EQ(p[36].blue, 51);
  EXPECT_EQ(p[219].red, 40);
  EXPECT_EQ(p[235].green, 255);
}

// A pack of one flat colour at every stored resolution.
std::vector<std::uint8_t> flatPack(std::uint8_t y, std::uint8_t c1, std::uint8_t c2, int orientation = 0) {
  // The largest picture starts at sector 96 and takes 768 * 512 * 3 / 2 bytes, which is 288
  // sectors, so it ends at sector 384 and one more sector follows.
  std::vector<std::uint8_t> b(385 * 0x800, 0);
  std::memcpy(&b[0x800], "PCD_IPI", 7);
  b[0xE02] = static_cast<std::uint8_t>(orientation);
  const std::size_t sectors[3] = {4, 23, 96};
  for (int r = 0; r < 3; ++r) {
    const std::size_t w = 192u << r, h = 128u << r;
    std::uint8_t* p = &b[sectors[r] * 0x800];
    // Two rows of luma share one half-width row of each chroma plane, so a round writes 3 * w
    // bytes. At the smallest size that is 64 * 576 = 36864 bytes, or 18 sectors, which ends before
    // sector 23.
    for (std::size_t row = 0; row < h; row += 2) {
      std::memset(p, y, 2 * w), p += 2 * w;
      std::memset(p, c1, w / 2), p += w / 2;
      std::memset(p, c2, w / 2), p += w / 2;
    }
  }
  return b;
}

TEST(PhotoCdFormats, PaletteFormatIsTheDitherOfTheTrueColourOne) {
  std::unique_ptr<ImagePack> pack;
  ASSERT_EQ(ImagePack::FromBytes(flatPack(120, 120, 160), &pack), kOk);
  ASSERT_EQ(pack->SetResolution(1), kOk);
  std::vector<std::uint8_t> rgb, pal;
  ASSERT_EQ(pack->Decode(&rgb), kOk);
  ASSERT_EQ(pack->SetFormat(kFormatPalette), kOk);
  ASSERT_EQ(pack->Decode(&pal), kOk);
  // Offset 14 of the bitmap header is the bit count.
  EXPECT_EQ(rgb[14], 24);
  EXPECT_EQ(pal[14], 8);
  // A 40-byte header, 256 palette entries of 4 bytes, then one byte per pixel. Rows of 192 need no
  // padding.
  ASSERT_EQ(pal.size(), 40u + 1024 + 192 * 128);
  EXPECT_EQ(pal[40 + 4 * 215], 255);  // the white entry
  int wrong = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 192; ++x) {
      const std::uint8_t* c = &rgb[40 + y * 576 + 3 * x];
      // Both pictures are indexed by the same stored row, so the dither pattern has to be anchored
      // to the order of rows in memory.
      if (pal[40 + 1024 + y * 192 + x] != DitherIndex(c[0], c[1], c[2], x, y)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(pack->SetFormat(14), kErrArgs);
}

TEST(PhotoCdFormats, RowsArePaddedAndSizesFollowOrientation) {
  std::unique_ptr<ImagePack> pack;
  ASSERT_EQ(ImagePack::FromBytes(flatPack(100, 156, 137, 3), &pack), kOk);
  ASSERT_EQ(pack->SetResolution(2), kOk);
  // Resolution 2 is stored as 384 by 256. Orientation 3 turns it on its side, which swaps width
  // and height.
  EXPECT_EQ(pack->GetArea().width(), 256);
  EXPECT_EQ(pack->GetArea().height(), 384);
  std::vector<std::uint8_t> dib;
  ASSERT_EQ(pack->Decode(&dib), kOk);
  EXPECT_EQ(dib[4] | dib[5] << 8, 256);
  EXPECT_EQ(dib[8] | dib[9] << 8, 384);
  // A row takes 256 * 3 = 768 bytes, already a multiple of 4.
  EXPECT_EQ(dib.size(), 40u + 256 * 3 * 384);
  EXPECT_EQ(dib[40], 100);  // grey stays grey
}

TEST(PhotoCdProgress, ReportsRowsUpToTheTotal) {
  std::unique_ptr<ImagePack> pack;
  ASSERT_EQ(ImagePack::FromBytes(flatPack(1, 2, 3), &pack), kOk);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
  // The lambda captures nothing and reaches the vector through the context pointer, so `calls` has
  // to outlive the decoding.
  pack->SetProgress(
      [](std::uint32_t d, std::uint32_t t, void* c) {
        static_cast<decltype(calls)*>(c)->push_back({d, t});
      },
      &calls);
  std::vector<std::uint8_t> dib;
  ASSERT_EQ(pack->Decode(&dib), kOk);
  ASSERT_FALSE(calls.empty());
  // No resolution was chosen, and the total is the 512 rows of the 768 by 512 picture.
  EXPECT_EQ(calls.back(), std::make_pair(512u, 512u));
}

TEST(PhotoCdHostile, PacksThatLieAboutTheirSize) {
  std::unique_ptr<ImagePack> pack;
  EXPECT_EQ(ImagePack::FromBytes({}, &pack), kErrFormat);
  auto wrongMagic = flatPack(1, 2, 3);
  wrongMagic[0x800] = 'X';
  EXPECT_EQ(ImagePack::FromBytes(wrongMagic, &pack), kErrFormat);
  // Cut inside Base: the small sizes still decode, Base and 4Base do not.
  auto cut = flatPack(1, 2, 3);
  // 200 sectors keep the pictures at sectors 4 and 23 whole, but Base would need the file to reach
  // sector 384.
  cut.resize(200 * 0x800);
  ASSERT_EQ(ImagePack::FromBytes(cut, &pack), kOk);
  std::vector<std::uint8_t> dib;
  ASSERT_EQ(pack->SetResolution(2), kOk);
  EXPECT_EQ(pack->Decode(&dib), kOk);
  for (int r : {3, 4}) {
    ASSERT_EQ(pack->SetResolution(r), kOk);
    EXPECT_EQ(pack->Decode(&dib), kErrFormat);
  }
  EXPECT_EQ(pack->SetResolution(5), kErrArgs);
  // No residuals, a table with a code longer than 16 bits, and garbage after a good table.
  auto full = flatPack(1, 2, 3);
  ASSERT_EQ(ImagePack::FromBytes(full, &pack), kOk);
  ASSERT_EQ(pack->SetResolution(4), kOk);
  EXPECT_EQ(pack->Decode(&dib), kErrFormat);
  // Zeros fill the file up to sector 388, so the bytes appended below start exactly on that
  // sector.
  full.resize(388 * 0x800, 0);
  auto longCode = full;
  longCode.insert(longCode.end(), {0, 16, 0, 0, 5});
  ASSERT_EQ(ImagePack::FromBytes(longCode, &pack), kOk);
  ASSERT_EQ(pack->SetResolution(4), kOk);
  EXPECT_EQ(pack->Decode(&dib), kErrCorrupt);
  auto garbage = full;
  garbage.insert(garbage.end(), {0, 0, 0x80, 0, 1, 0xFF, 0xFF, 0xFE, 0x3F, 0xFF, 0xFF});
  for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<std::uint8_t>(i * 37));
  ASSERT_EQ(ImagePack::FromBytes(garbage, &pack), kOk);
  ASSERT_EQ(pack->SetResolution(4), kOk);
  // Only a failure is asked for, since which error the garbage leads to is not fixed here.
  EXPECT_NE(pack->Decode(&dib), kOk);
}

TEST(PhotoCdHostile, OverviewCountIsBoundedByTheFile) {
  // Room for two pictures of 36864 bytes behind the first five sectors. The 100 bytes left over
  // must not count as a third, whatever the count field of 65535 claims.
  std::vector<std::uint8_t> ov(5 * 0x800 + 2 * 36864 + 100, 0);
  std::memcpy(ov.data(), "PCD_OPA", 7);
  ov[10] = 0xFF, ov[11] = 0xFF;
  std::unique_ptr<OverviewPack> pack;
  ASSERT_EQ(OverviewPack::FromBytes(ov, &pack), kOk);
  EXPECT_EQ(pack->ImageCount(), 2);
  // Images are numbered from 1, so with two of them both 3 and 0 are out of range.
  EXPECT_EQ(pack->SelectImage(3), kErrArgs);
  EXPECT_EQ(pack->SelectImage(0), kErrArgs);
  ASSERT_EQ(pack->SelectImage(2), kOk);
  ASSERT_EQ(pack->SetResolution(0), kOk);
  std::vector<std::uint8_t> dib;
  ASSERT_EQ(pack->Read(&dib), kOk);
  EXPECT_EQ(dib.size(), 40u + 96 * 3 * 64);
  EXPECT_EQ(OverviewPack::FromBytes({'P', 'C', 'D'}, &pack), kErrFormat);
}

}  // namespace

// Each path from the helper must fail like a missing file, with the open error rather than a
// format error. The kind is printed because one loop covers them all.
TEST(PhotoCdDiscInfo, WhatIsNoFileIsRefused) {
  platform::testing::TempDir dir;
  for (const auto& [kind, path] : platform::testing::notFiles(dir.path())) {
    DiscInfoRecord rec{};
    EXPECT_EQ(ReadDiscInfo(path.string(), &rec), kErrOpen) << kind << " " << path;
  }
}
