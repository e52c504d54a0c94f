// Pictures judged by outside readers: python3-PIL reads the bitmap files written here, and netpbm's
// bmptopnm gives the pixels a picture loaded through imagekit must hold.
#include <sstream>

#include <gtest/gtest.h>

#include "apps/vcdforge/model/dib.h"
#include "formats/imagekit/image.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;

// PIL's view of a bitmap file: its size and its pixels as RGB, top row first.
struct PilPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

PilPicture readWithPil(const std::string& path) {
  static const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "print(im.size[0], im.size[1])\n"
      "print(im.convert('RGB').tobytes().hex())\n";
  std::string out;
  PilPicture p;
  if (pt::runTool({"/usr/bin/python3", "-c", script, path}, &out) != 0) {
    ADD_FAILURE() << out;
    return p;
  }
  std::istringstream in(out);
  std::string hex;
  in >> p.width >> p.height >> hex;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    p.rgb.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return p;
}

// Our picture's pixels as RGB, top row first, each component masked to what the depth keeps.
std::vector<std::uint8_t> rgbOf(const CDib& d, std::uint8_t mask) {
  CDib wide;
  const CDib* src = &d;
  if (d.BitCount() != 24) {
    EXPECT_TRUE(wide.Create(d.Width(), d.Height(), 24));
    EXPECT_TRUE(wide.ConvertTo24(d));
    src = &wide;
  }
  std::vector<std::uint8_t> out;
  for (int y = 0; y < std::abs(src->Height()); ++y)
    for (int x = 0; x < src->Width(); ++x) {
      const std::uint8_t* p = src->Row(y) + 3 * x;
      out.insert(out.end(), {static_cast<std::uint8_t>(p[2] & mask), static_cast<std::uint8_t>(p[1] & mask),
                             static_cast<std::uint8_t>(p[0] & mask)});
    }
  return out;
}

TEST(DibOracle, BitmapFilesReadByPil) {
  pt::TempDir dir;
  RgbQuad table[256];
  for (int i = 0; i < 256; ++i)
    table[i] =
        RgbQuad{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7), 0};
  struct Case {
    int bits;
    std::int32_t height;
  } cases[] = {{8, 7}, {16, 7}, {24, 7}, {24, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    CDib d;
    ASSERT_TRUE(d.Create(13, c.height, c.bits, c.bits == 8 ? table : nullptr));
    const int rows = std::abs(c.height);
    const int rowBytes = 13 * c.bits / 8;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < rowBytes; ++x) d.Row(y)[x] = static_cast<std::uint8_t>(x * 31 + y * 17 + (x % 3) * 90);
    const auto path = dir / ("pic" + std::to_string(c.bits) + ".bmp");
    ASSERT_TRUE(d.WriteBmpFile(path).isOk());
    const PilPicture pil = readWithPil(path.string());
    EXPECT_EQ(pil.width, 13);
    EXPECT_EQ(pil.height, rows);
    // PIL widens 5-bit components by its own rule; the five bits kept must agree.
    const std::uint8_t mask = c.bits == 16 ? 0xF8 : 0xFF;
    std::vector<std::uint8_t> theirs = pil.rgb;
    for (auto& v : theirs) v &= mask;
    EXPECT_EQ(theirs, rgbOf(d, mask));
  }
}

TEST(DibOracle, PictureLoadedThroughImagekitEqualsBmptopnm) {
  REQUIRE_TOOL(convert, "convert");
  REQUIRE_TOOL(bmptopnm, "bmptopnm");
  pt::TempDir dir;
  const std::string src = (dir / "source.bmp").string();
  ASSERT_EQ(
      pt::runTool({convert, "-size", "13x7", "gradient:red-blue", "-swirl", "90", "-type", "TrueColor", "BMP3:" + src}),
      0);
  std::string ppm;
  ASSERT_EQ(pt::runTool({bmptopnm, "-quiet", src}, &ppm), 0);
  // "P6\n13 7\n255\n" then top-down RGB.
  const std::string header = "P6\n13 7\n255\n";
  ASSERT_EQ(ppm.compare(0, header.size(), header), 0) << ppm.substr(0, 40);
  const std::string rgb = ppm.substr(header.size());
  ASSERT_EQ(rgb.size(), 13u * 7 * 3);

  imagekit::Image image(src.c_str(), imagekit::IMG_BOTTOMUP | imagekit::IMG_BGR);
  ASSERT_FALSE(image.empty());
  CDib d;
  ASSERT_TRUE(d.CreateFromImage(image));
  EXPECT_EQ(d.BitCount(), 24);
  ASSERT_GT(d.Height(), 0);  // bottom-up, as a bitmap file stores it
  // Memory row r is picture row 6 - r, in blue-green-red order.
  for (int r = 0; r < 7; ++r)
    for (int x = 0; x < 13; ++x) {
      const std::uint8_t* p = d.Bits() + r * d.Stride() + 3 * x;
      const auto* q = reinterpret_cast<const std::uint8_t*>(rgb.data()) + ((6 - r) * 13 + x) * 3;
      ASSERT_EQ(p[0], q[2]) << x << "," << r;
      ASSERT_EQ(p[1], q[1]);
      ASSERT_EQ(p[2], q[0]);
    }
  // The same pixels whatever order imagekit was asked for.
  imagekit::Image topDown(src.c_str(), 0);
  CDib d2;
  ASSERT_TRUE(d2.CreateFromImage(topDown));
  EXPECT_EQ(d2.Packed(), d.Packed());
}

}  // namespace
}  // namespace vcdforge
