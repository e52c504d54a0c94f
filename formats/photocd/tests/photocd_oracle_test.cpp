// Image and overview packs judged against ImageMagick (which writes and reads .pcd) and ffmpeg.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/photocd/photocd.h"
#include "platform/core/testing/test_env.h"

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;

namespace {

// A colourful P6 picture: gradients plus a block pattern so rotations and offsets show.
void writePpm(const fs::path& p, int w, int h, bool grey = false) {
  // The P6 header is text and the pixels follow at once as raw RGB bytes, 255 being the highest
  // level.
  std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A left-to-right ramp with 40 added in every other 37 x 29 block, wrapped to a byte. At x
      // 37, y 0 and width 768 this is 12 + 40 = 52.
      const int v = (x * 255 / w + ((x / 37 + y / 29) % 2) * 40) % 256;
      if (grey) {
        s += char(v), s += char(v), s += char(v);
      } else {
        s += char(v), s += char(y * 255 / h), s += char((x + 2 * y) % 256);
      }
    }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // tool opens it.
  std::ofstream(p, std::ios::binary) << s;
}

// ImageMagick's raw planes (the YCC bytes as they are) of a .pcd scene, all frames in a row.
std::vector<std::uint8_t> magickRaw(const std::string& convert, const std::string& spec, const fs::path& out,
                                    bool rawYcc = true) {
  // Setting the colourspace only relabels the pixels, so the YCC bytes come out unconverted. With
  // `rawYcc` false, ImageMagick converts to RGB itself.
  std::vector<std::string> argv{convert, spec};
  if (rawYcc) argv.insert(argv.end(), {"-set", "colorspace", "sRGB"});
  argv.insert(argv.end(), {"-depth", "8", "rgb:" + out.string()});
  std::string log;
  // A function that returns a value cannot use the ASSERT macros, so a failed tool run is recorded
  // here and the caller goes on with whatever was written.
  EXPECT_EQ(runTool(argv, &log), 0) << log;
  return readFile(out);
}

// Luma has to match exactly, while chroma keeps its largest deviation so that each test can set
// its own tolerance.
struct PlaneDiff {
  bool lumaEqual = true;
  int chromaMax = 0;
};

// `raw` holds three interleaved bytes per pixel in the order y, c1, c2, and `frameOffset` counts
// bytes. Data beyond the first w x h pixels is ignored.
PlaneDiff compare(const photocd::YccPlanes& p, const std::vector<std::uint8_t>& raw, std::size_t frameOffset = 0) {
  PlaneDiff d;
  const std::size_t n = static_cast<std::size_t>(p.width) * p.height;
  EXPECT_GE(raw.size(), frameOffset + 3 * n);
  // EXPECT_GE does not stop the function, so short data must leave here before the loop indexes
  // past its end. The values returned also fail the caller's checks.
  if (raw.size() < frameOffset + 3 * n) return {false, 255};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* m = &raw[frameOffset + 3 * i];
    if (m[0] != p.y[i]) d.lumaEqual = false;
    d.chromaMax = std::max({d.chromaMax, std::abs(m[1] - p.c1[i]), std::abs(m[2] - p.c2[i])});
  }
  return d;
}

class PhotoCdOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing converter fails the tests rather than skipping them; a fatal failure in SetUp
    // keeps the test body from running.
    convert_ = platform::testing::findTool("convert");
    ASSERT_FALSE(convert_.empty()) << "outside tool 'convert' is not installed";
  }
  // The file extension tells the converter to write a Photo CD pack. Names must differ within a
  // test, or a later pack replaces an earlier one.
  fs::path makePack(const std::string& name, int w, int h, bool grey = false) {
    const fs::path ppm = dir_ / (name + ".ppm"), pcd = dir_ / (name + ".pcd");
    writePpm(ppm, w, h, grey);
    std::string log;
    EXPECT_EQ(runTool({convert_, ppm.string(), pcd.string()}, &log), 0) << log;
    return pcd;
  }
  TempDir dir_;
  std::string convert_;
};

TEST_F(PhotoCdOracle, StoredResolutionsMatchImageMagick) {
  struct Case {
    const char* name;
    int w, h;
    int orientation;
  } cases[] = {{"land", 768, 512, 0}, {"port", 512, 768, 1}};
  for (const auto& c : cases) {
    const fs::path pcd = makePack(c.name, c.w, c.h);
    std::unique_ptr<photocd::ImagePack> pack;
    ASSERT_EQ(photocd::ImagePack::Open(pcd.string(), &pack), photocd::kOk);
    EXPECT_EQ(pack->Orientation(), c.orientation) << c.name;
    for (int res = 1; res <= 3; ++res) {
      SCOPED_TRACE(std::string(c.name) + " resolution " + std::to_string(res));
      ASSERT_EQ(pack->SetResolution(res), photocd::kOk);
      photocd::YccPlanes p;
      ASSERT_EQ(pack->DecodeYcc(&p), photocd::kOk);
      const auto area = pack->GetArea();
      EXPECT_EQ(area.width(), p.width);
      EXPECT_EQ(area.height(), p.height);
      // Checks that the turn was applied: the upright picture must come out taller than wide
      // although its planes are stored lying down.
      EXPECT_EQ(p.width > p.height, c.w > c.h);
      // The scene number in brackets is the same as our resolution number.
      const auto raw = magickRaw(convert_, pcd.string() + "[" + std::to_string(res) + "]", dir_ / "out.rgb");
      const PlaneDiff d = compare(p, raw);
      EXPECT_TRUE(d.lumaEqual);
      EXPECT_LE(d.chromaMax, 2);
    }
  }
}

TEST_F(PhotoCdOracle, GreyDecodesToTheRgbOfImageMagickAndFfmpeg) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  const fs::path pcd = makePack("grey", 768, 512, true);
  std::unique_ptr<photocd::ImagePack> pack;
  ASSERT_EQ(photocd::ImagePack::Open(pcd.string(), &pack), photocd::kOk);
  ASSERT_EQ(pack->SetResolution(3), photocd::kOk);
  std::vector<std::uint8_t> dib;
  ASSERT_EQ(pack->Decode(&dib), photocd::kOk);
  // Passing false asks for finished RGB, to be compared with our converted bitmap rather than with
  // planes.
  const auto im = magickRaw(convert_, pcd.string() + "[3]", dir_ / "im.rgb", false);
  std::string log;
  ASSERT_EQ(runTool({ffmpeg, "-v", "error", "-y", "-i", pcd.string(), "-f", "rawvideo", "-pix_fmt", "rgb24",
                     (dir_ / "ff.rgb").string()},
                    &log),
            0)
      << log;
  const auto ff = readFile(dir_ / "ff.rgb");
  const int w = 768, h = 512, stride = w * 3;
  // 768 pixels take 2304 bytes, already a multiple of four, so rows have no padding and the size
  // is exact.
  ASSERT_EQ(dib.size(), 40u + std::size_t(stride) * h);
  ASSERT_EQ(im.size(), std::size_t(w) * h * 3);
  ASSERT_EQ(ff.size(), im.size());
  // ffmpeg keeps grey levels as they are; ImageMagick's transfer curve lifts a few light levels
  // by one, so ours must equal ffmpeg and be within one of ImageMagick.
  int offFfmpeg = 0, offMagick = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bitmap rows run bottom up, so picture row y is stored as row h - 1 - y.
      const std::uint8_t* ours = &dib[40 + std::size_t(h - 1 - y) * stride + 3 * x];  // B G R
      const std::size_t i = (std::size_t(y) * w + x) * 3;
      for (int k = 0; k < 3; ++k) {
        // The bitmap holds blue first and the raw files red first, hence the mirrored index: k = 0
        // compares red with ours[2].
        if (ours[2 - k] != ff[i + k]) ++offFfmpeg;
        if (std::abs(ours[2 - k] - im[i + k]) > 1) ++offMagick;
      }
    }
  EXPECT_EQ(offFfmpeg, 0);
  EXPECT_EQ(offMagick, 0);
}

// Appends 4Base luma residuals to an ImageMagick pack: one table of three 2-bit codes (0, +10,
// -10; none is 11, so no run of ones can look like a sync), then per row a sync, the row header
// and 1536 codes, and the closing header of row 1024.
void appendResiduals(std::vector<std::uint8_t>* b) {
  // Pads or trims the pack to exactly 388 sectors, so that the bytes appended below start where
  // the decoder looks for the table.
  b->resize(388 * 0x800, 0);
  std::vector<std::uint8_t> bits;
  // Collects one bit per element, highest bit first, the order in which the decoder consumes them.
  auto put = [&bits](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
  };
  // Entry count and code lengths are stored less one, so 2 stands for three entries and 1 for two
  // bits.
  put(2, 8);  // three entries
  const std::uint8_t keys[3] = {0, 10, 246};
  const std::uint32_t codes[3] = {0x0, 0x1, 0x2};
  for (int i = 0; i < 3; ++i) {
    put(1, 8);                // length 2
    // The code fills the top of a 16-bit field: 01 becomes 0x4000.
    put(codes[i] << 14, 16);  // left aligned
    put(keys[i], 8);
  }
  // 40 bits: the 24-bit sync, plane 0 for luma, the row number and one closing bit.
  auto header = [&put](int row) {
    put(0xFFFFFE, 24);
    put(0, 2);
    put(static_cast<std::uint32_t>(row), 13);
    put(0, 1);
  };
  for (int row = 0; row < 1024; ++row) {
    header(row);
    // Corrections change every three pixels and shift with the row: row 0 begins with three 0s,
    // three +10s and three -10s, while row 1 begins with +10. A row misplaced by one would
    // therefore show.
    for (int x = 0; x < 1536; ++x) put(codes[(x / 3 + row) % 3], 2);
  }
  header(1024);
  while (bits.size() % 8) bits.push_back(0);
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t v = 0;
    for (int k = 0; k < 8; ++k) v = static_cast<std::uint8_t>((v << 1) | bits[i + k]);
    b->push_back(v);
  }
  b->resize(b->size() + 0x1000, 0);
}

TEST_F(PhotoCdOracle, FourBaseResidualsDecodeAsImageMagick) {
  const fs::path pcd = makePack("hi", 768, 512);
  auto bytes = readFile(pcd);
  appendResiduals(&bytes);
  // The same bytes go to disk for ImageMagick and straight from memory into our decoder, so both
  // work on identical data.
  writeFile(pcd, bytes);
  std::unique_ptr<photocd::ImagePack> pack;
  ASSERT_EQ(photocd::ImagePack::FromBytes(bytes, &pack), photocd::kOk);
  ASSERT_EQ(pack->SetResolution(4), photocd::kOk);
  photocd::YccPlanes p;
  ASSERT_EQ(pack->DecodeYcc(&p), photocd::kOk);
  ASSERT_EQ(p.width, 1536);
  ASSERT_EQ(p.height, 1024);
  const PlaneDiff d = compare(p, magickRaw(convert_, pcd.string() + "[4]", dir_ / "hi.rgb"));
  EXPECT_TRUE(d.lumaEqual);
  // No chroma residuals were appended, so this compares the two chroma doublings alone.
  EXPECT_EQ(d.chromaMax, 0);
}

// ImageMagick shows an overview pack only as a montage, so each thumbnail is judged as ImageMagick
// reads the same planes at resolution 1 from the pack they were taken from (orientation cleared,
// since an overview holds the thumbnails as stored).
TEST_F(PhotoCdOracle, OverviewReadsImageForImageAsImageMagick) {
  // Five empty sectors precede the first thumbnail; only the signature and the big-endian count at
  // bytes 10 and 11 are filled in.
  std::vector<std::uint8_t> ov(5 * 0x800, 0);
  std::memcpy(ov.data(), "PCD_OPA", 7);
  const int n = 3;
  ov[10] = 0, ov[11] = n;
  const std::pair<int, int> sizes[n] = {{768, 512}, {512, 768}, {300, 200}};
  std::vector<std::vector<std::uint8_t>> expected;
  for (int i = 0; i < n; ++i) {
    const fs::path pcd = makePack("t" + std::to_string(i), sizes[i].first, sizes[i].second);
    auto b = readFile(pcd);
    // Sector 4 holds the 192 x 128 plane set of an image pack, 36864 bytes in the layout an
    // overview uses, so it can be copied unchanged.
    ov.insert(ov.end(), b.begin() + 4 * 0x800, b.begin() + 4 * 0x800 + 192 * 128 * 3 / 2);
    // Without this the 512 x 768 picture would come back from ImageMagick turned, and no longer
    // match the stored thumbnail.
    b[0xE02] = 0;
    writeFile(pcd, b);
    expected.push_back(magickRaw(convert_, pcd.string() + "[1]", dir_ / "t.rgb"));
  }
  const fs::path path = dir_ / "overview.pcd";
  writeFile(path, ov);
  std::unique_ptr<photocd::OverviewPack> pack;
  ASSERT_EQ(photocd::OverviewPack::Open(path.string(), &pack), photocd::kOk);
  ASSERT_EQ(pack->ImageCount(), n);
  for (int i = 1; i <= n; ++i) {
    SCOPED_TRACE(i);
    const auto& raw = expected[i - 1];
    ASSERT_EQ(pack->SelectImage(i), photocd::kOk);
    ASSERT_EQ(pack->SetResolution(1), photocd::kOk);
    photocd::YccPlanes full;
    ASSERT_EQ(pack->DecodeYcc(&full), photocd::kOk);
    const PlaneDiff d = compare(full, raw);
    EXPECT_TRUE(d.lumaEqual);
    EXPECT_EQ(d.chromaMax, 0);
    // Resolution 0: each 2 x 2 block of ImageMagick's picture, averaged.
    ASSERT_EQ(pack->SetResolution(0), photocd::kOk);
    photocd::YccPlanes half;
    ASSERT_EQ(pack->DecodeYcc(&half), photocd::kOk);
    ASSERT_EQ(half.width, 96);
    ASSERT_EQ(half.height, 64);
    int worst = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        // Picks the first of three bytes per pixel, so at this size only luma is compared.
        auto at = [&](int yy, int xx) { return raw[(std::size_t(yy) * 192 + xx) * 3]; };
        // Uses the decoder's own rounding, the sum plus 2 divided by 4, which is why no deviation
        // is allowed.
        const int avg =
            (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1) + 2) / 4;
        worst = std::max(worst, std::abs(avg - half.y[std::size_t(y) * 96 + x]));
      }
    EXPECT_EQ(worst, 0);
  }
}

}  // namespace
