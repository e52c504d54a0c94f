// The jacket's AVI judged by ffprobe and ffmpeg, its JPEG by djpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/jacket_pictures.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;

// Judges the jacket's AVI and JPEG by external decoders. pattern() derives a packed picture and
// its plain RGB bytes from one formula, so the first test can send the packed form through the AVI
// writer and ffmpeg and compare the result with the RGB form. The second test installs a stub
// renderer and server, runs the whole jacket production and decodes the JPEG alone. The services
// hold pointers to those stubs, so they are cleared once the run is over.
struct Picture {
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> rgb;  // what the picture shows, top-down
};

// An odd width, so rows carry padding.
Picture pattern(int w, int h, int bits) {
  Picture p;
  std::vector<std::uint32_t> palette;
  std::vector<std::uint8_t> rows;
  // The bits test in the loop condition leaves the palette empty for 24-bit pictures. Entries are
  // 0x00RRGGBB: index 100 gives red 100, green 155 and blue 300 % 256 = 44, so 0x00649B2C.
  for (int i = 0; bits == 8 && i < 256; ++i)
    palette.push_back(std::uint32_t(i) << 16 | std::uint32_t(255 - i) << 8 | std::uint32_t(i * 3 % 256));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (bits == 8) {
        // The cast wraps modulo 256, so the index stays inside the palette: x = 60, y = 36 gives
        // 888, stored as 120.
        const std::uint8_t index = std::uint8_t(x * 7 + y * 13);
        rows.push_back(index);
        const std::uint32_t c = palette[index];
        p.rgb.insert(p.rgb.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
      } else {
        const std::uint8_t b = std::uint8_t(x * 5), g = std::uint8_t(y * 3), r = std::uint8_t((x ^ y) * 11);
        // Blue comes first in the rows and red first in the expected bytes. Rows are passed
        // without padding, 183 bytes for 61 pixels, which leaves alignment to MakePackedPicture.
        rows.insert(rows.end(), {b, g, r});
        p.rgb.insert(p.rgb.end(), {r, g, b});
      }
    }
  p.packed = MakePackedPicture(w, h, bits, palette, rows);
  return p;
}

TEST(JacketAviOracle, OneFrameAt30FpsThatFfmpegDecodesPixelForPixel) {
  REQUIRE_TOOL(ffprobe, "ffprobe");
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  TempDir dir;
  struct Case {
    int bits;
    std::size_t paletteBytes;
    const char* pixFmt;
  } cases[] = {{24, 0, "bgr24"}, {8, 1024, "pal8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const Picture pic = pattern(61, 37, c.bits);
    const std::string avi = (dir / ("JACKET" + std::to_string(c.bits) + ".AVI")).string();
    ASSERT_TRUE(WriteJacketAvi(pic.packed, c.paletteBytes, avi));
    std::string out;
    ASSERT_EQ(runTool({ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=codec_type,width,height,r_frame_rate,nb_read_frames,pix_fmt", "-of",
                       "default=noprint_wrappers=1", avi},
                      &out),
              0)
        << out;
    EXPECT_NE(out.find("codec_type=video"), std::string::npos) << out;
    // The newline ends the match, so a width of 610 would not pass for 61.
    EXPECT_NE(out.find("width=61\n"), std::string::npos) << out;
    EXPECT_NE(out.find("height=37\n"), std::string::npos) << out;
    EXPECT_NE(out.find("r_frame_rate=30/1"), std::string::npos) << out;
    EXPECT_NE(out.find("nb_read_frames=1"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("pix_fmt=") + c.pixFmt), std::string::npos) << out;

    const std::string png = (dir / ("x" + std::to_string(c.bits) + ".png")).string();
    ASSERT_EQ(runTool({ffmpeg, "-v", "error", "-y", "-i", avi, "-frames:v", "1", png}), 0);
    const std::string raw = (dir / "x.rgb").string();
    // The PNG becomes bare top-down RGB triples, the layout of pic.rgb: 61 * 37 * 3 = 6771 bytes.
    // Both cases write x.rgb, and -y lets the second replace the first.
    ASSERT_EQ(runTool({ffmpeg, "-v", "error", "-y", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", raw}), 0);
    EXPECT_TRUE(readFile(raw) == pic.rgb);

    // The stream format: the picture's header, then the palette on a palettised picture.
    const std::vector<std::uint8_t> bytes = readFile(avi);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t strf = text.find("strf");
    ASSERT_NE(strf, std::string::npos);
    // A RIFF chunk's size is the little-endian 32-bit number after its four-character tag.
    // Expected are 40 for the 24-bit picture and 40 + 1024 = 1064 for the 8-bit one.
    const std::uint32_t size = bytes[strf + 4] | bytes[strf + 5] << 8 | bytes[strf + 6] << 16 | bytes[strf + 7] << 24;
    EXPECT_EQ(size, 40 + c.paletteBytes);
  }
}

class PageRenderer : public JacketRenderer {
 public:
  std::vector<std::uint8_t> RenderFrontPage() override {
    return pattern(kJacketPageWidth, kJacketPageHeight, 24).packed;
  }
};

// Writes the output file before handing back the job number and calls any job finished. The zero
// bytes are no real MPEG stream, which is enough because the test decodes only the JPEG.
class StillServer : public MpegServer {
 public:
  bool Connect() override { return true; }
  std::int32_t SubmitConversion(std::int32_t, const std::string&, const std::string& out) override {
    platform::testing::writeFile(out, std::vector<std::uint8_t>(100, 0));
    return ++job;
  }
  std::int32_t SubmitScript(const std::string&, const std::string& out) override {
    platform::testing::writeFile(out, std::vector<std::uint8_t>(3000, 0));
    return ++job;
  }
  std::string GetJobStatus(std::int32_t) override { return "finished"; }
  void Release() override {}
  int job = 0;
};

TEST(JacketJpegOracle, DjpegDecodesTheJpegAtThePageSize) {
  REQUIRE_TOOL(djpeg, "djpeg");
  setenv("DISCFORGE_LIBDIR", DISCFORGE_BINARY_DIR "/lib", 1);
  ScopedEnvironment env;
  PageRenderer renderer;
  StillServer server;
  JacketServices s;
  s.renderer = &renderer;
  s.server = &server;
  SetJacketServices(s);
  DiscDescriptor disc;
  ASSERT_TRUE(disc.MakeJacketPictures());
  SetJacketServices({});
  TempDir dir;
  const std::string ppm = (dir / "j.ppm").string();
  ASSERT_EQ(runTool({djpeg, "-outfile", ppm, disc.jacketPaths[0]}), 0);
  const std::vector<std::uint8_t> bytes = readFile(ppm);
  const std::string head(bytes.begin(), bytes.begin() + 20);
  // rfind with position 0 matches only at the start, so this is a prefix test on the binary PPM
  // header.
  EXPECT_EQ(head.rfind("P6\n" + std::to_string(kJacketPageWidth) + " " + std::to_string(kJacketPageHeight) + "\n", 0),
            0u)
      << head;
  for (const std::string& p : disc.jacketPaths) fs::remove(p);
}

}  // namespace
}  // namespace engine::testing
