// Bitmap files the picture writes, read by ImageMagick's identify and by python3-PIL.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "apps/pcdforge/picture/dib.h"
#include "platform/core/testing/test_env.h"

using platform::testing::runTool;

// Two independent decoders judge the file, so an error shared by the picture's own reader and
// writer can't hide.
TEST(PictureWriteOracle, BitmapFilesAreReadByIdentifyAndPil) {
  REQUIRE_TOOL(identify, "identify");
  // The Debian interpreter, which python3-pil installs into.
  REQUIRE_TOOL(python, "/usr/bin/python3");
  platform::testing::TempDir dir;
  struct Case {
    // Each row needs padding: 9 bytes become 12, 183 become 184 and 10 become 12. The widths also
    // name the files, so they must differ.
    int w, h, bits;
  } cases[] = {{3, 5, 24}, {61, 7, 24}, {10, 4, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    photocd::CDib d(c.w, c.h, c.bits, nullptr, false);
    for (std::uint32_t i = 0; i < d.Length() - d.BitsOffset(); ++i) d.Bits()[i] = static_cast<std::uint8_t>(i * 7);
    const auto path = dir / ("p" + std::to_string(c.w) + ".bmp");
    {
      // The inner scope closes the file, flushing it before the tools read it.
      std::ofstream f(path, std::ios::binary);
      ASSERT_TRUE(d.WriteToFile(f, true));
    }
    std::string out;
    ASSERT_EQ(runTool({identify, "-format", "%w %h %m", path.string()}, &out), 0) << out;
    // Only the start is compared, since identify may add a version digit to BMP.
    EXPECT_EQ(out.rfind(std::to_string(c.w) + " " + std::to_string(c.h) + " BMP", 0), 0u) << out;
    // Image.open is lazy; load() forces the pixels to be decoded.
    const std::string script =
        "import sys,os,struct\nfrom PIL import Image\np=sys.argv[1]\nim=Image.open(p)\nim.load()\n"
        "b=open(p,'rb').read()\nprint(im.size[0],im.size[1],struct.unpack('<I',b[2:6])[0]==os.path.getsize(p))";
    out.clear();
    ASSERT_EQ(runTool({python, "-c", script, path.string()}, &out), 0) << out;
    EXPECT_EQ(out, std::to_string(c.w) + " " + std::to_string(c.h) + " True\n");
  }
}
