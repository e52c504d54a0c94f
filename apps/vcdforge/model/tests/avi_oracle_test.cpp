// AVI resources on files made by ffmpeg and by the test (so that damaged headers can be made on
// purpose), frames judged by ffmpeg; still pictures and their one-frame AVI judged by ffprobe.
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/vcdforge/model/resource.h"
#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/dib_psnr.h"
#include "platform/core/testing/media_oracles.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;
using Bytes = std::vector<std::uint8_t>;

// Stands in for a window of 200 by 100 and records what it is told: every picture and end code is
// appended, so tests count draws by the size of `shown`, while `stretched` keeps only the last
// call's flag.
class Surface : public MediaWindow {
 public:
  int ClientWidth() const override { return 200; }
  int ClientHeight() const override { return 100; }
  void ShowPicture(const CDib& picture, bool stretch) override {
    shown.push_back(picture);
    stretched = stretch;
  }
  void PlayEnded(int code) override { ends.push_back(code); }
  std::vector<CDib> shown;
  std::vector<int> ends;
  bool stretched = false;
};

// RIFF numbers are little-endian, so the low byte goes first. Bits above 16 are dropped, which
// lets put32 pass its whole value for the low half: 0x01020304 becomes 04 03 02 01.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
// Data of odd length gets a zero byte that the size field leaves out, as RIFF requires: a 39-byte
// format says 39 and takes 40. A sizeField other than 0xFFFFFFFF is written as given over
// unchanged data, which is how a header can claim more than it has.
Bytes chunk(const char* id, const Bytes& data, std::uint32_t sizeField = 0xFFFFFFFFu) {
  Bytes b(id, id + 4);
  put32(b, sizeField == 0xFFFFFFFFu ? std::uint32_t(data.size()) : sizeField);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}
Bytes list(const char* head, const char* type, const std::vector<Bytes>& parts) {
  Bytes data(type, type + 4);
  for (const Bytes& p : parts) data.insert(data.end(), p.begin(), p.end());
  return chunk(head, data);
}

// One stream as the test writes it; the numbers are what a fault case changes.
struct StreamSpec {
  // The defaults make a valid 96 by 64 video stream of three frames at rate / scale = 25 per
  // second; a case names just the fields it changes, so the rest stays valid.
  bool video = true;
  std::uint32_t handler = 0;
  std::uint32_t scale = 1, rate = 25, length = 3;
  std::int32_t width = 96, height = 64;
  std::uint16_t channels = 2;
  std::uint32_t sampleRate = 44100;
  std::size_t formatBytes = 0;  // 0: the full format
  std::uint32_t strhSizeField = 0xFFFFFFFFu;
};

Bytes streamList(const StreamSpec& s) {
  Bytes strh;
  strh.insert(strh.end(), s.video ? "vids" : "auds", (s.video ? "vids" : "auds") + 4);
  put32(strh, s.handler);
  for (int i = 0; i < 3; ++i) put32(strh, 0);  // flags, priority and language, initial frames
  put32(strh, s.scale);
  put32(strh, s.rate);
  put32(strh, 0);
  put32(strh, s.length);
  put32(strh, 0);
  put32(strh, 0xFFFFFFFFu);
  put32(strh, s.video ? 0 : 4);
  for (int i = 0; i < 4; ++i) put16(strh, 0);
  Bytes strf;
  if (s.video) {
    // The first field is the header's own size: the 16 bytes up to the bit depth and six zero
    // fields make 40, so the case with formatBytes 39 is one byte short.
    put32(strf, 40);
    put32(strf, std::uint32_t(s.width));
    put32(strf, std::uint32_t(s.height));
    put16(strf, 1);
    put16(strf, 24);
    for (int i = 0; i < 6; ++i) put32(strf, 0);
  } else {
    put16(strf, 1);
    put16(strf, s.channels);
    put32(strf, s.sampleRate);
    put32(strf, s.sampleRate * 2u * s.channels);
    put16(strf, std::uint16_t(2 * s.channels));
    put16(strf, 16);
  }
  // Cut before chunk() measures it, so the chunk's size field agrees with the short data and the
  // fault lies in the format alone.
  if (s.formatBytes) strf.resize(s.formatBytes);
  return list("LIST", "strl", {chunk("strh", strh, s.strhSizeField), chunk("strf", strf)});
}

// An AVI of the streams; a video stream of the normal size gets `length` frames of bars.
Bytes buildAvi(const std::vector<StreamSpec>& streams) {
  Bytes avih;
  // Microseconds per frame, 25 a second. Apart from the stream count, the main header keeps fixed
  // values, 3 frames of 96 by 64, so the faults lie in the stream lists and not here.
  put32(avih, 40000);
  for (int i = 0; i < 3; ++i) put32(avih, 0);
  put32(avih, 3);
  put32(avih, 0);
  put32(avih, std::uint32_t(streams.size()));
  put32(avih, 0);
  put32(avih, 96);
  put32(avih, 64);
  for (int i = 0; i < 4; ++i) put32(avih, 0);
  std::vector<Bytes> hdrl{chunk("avih", avih)};
  for (const StreamSpec& s : streams) hdrl.push_back(streamList(s));
  std::vector<Bytes> movi;
  // Other sizes get an empty movi list, so a case with a width of 0x7FFFFFFF needs no frame data.
  // The height is widened to 64 bits first because the most negative 32-bit value has no positive
  // counterpart.
  if (!streams.empty() && streams[0].video && streams[0].width == 96 &&
      std::abs(std::int64_t(streams[0].height)) == 64) {
    for (std::uint32_t f = 0; f < streams[0].length; ++f) {
      // A row of 96 * 3 = 288 bytes is already a multiple of four, so the rows need no padding.
      Bytes frame(96 * 3 * 64);
      // The three bytes of a pixel get the same value, twice its column plus 60 per frame, so
      // frames differ; column 95 of frame 2 gives 310 and wraps to 54.
      for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint8_t((i / 3 % 96) * 2 + f * 60);
      movi.push_back(chunk("00db", frame));
    }
  }
  return list("RIFF", "AVI ", {list("LIST", "hdrl", hdrl), list("LIST", "movi", movi)});
}

class AviOracle : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return (dir / name).string(); }
  // The assertions end this helper, not the calling test, which goes on after a failure here.
  void ffmpeg(std::vector<std::string> args) {
    const std::string tool = pt::findTool("ffmpeg");
    ASSERT_FALSE(tool.empty()) << "outside tool 'ffmpeg' is not installed";
    args.insert(args.begin(), {tool, "-v", "error", "-y"});
    std::string out;
    ASSERT_EQ(pt::runTool(args, &out), 0) << out;
  }
  std::vector<std::uint8_t> ffmpegFrame(const std::string& file, std::int64_t n) {
    return pt::ffmpegFrame(file, n, dir / "frame.bgr");
  }
  std::map<std::string, std::string> probe(const std::string& file) {
    return pt::probeStreams(file, "stream=nb_read_frames,width,height,pix_fmt");
  }
  pt::TempDir dir;
};

using testing::psnr;

TEST_F(AviOracle, FrameSizeLimitsOnFfmpegFiles) {
  // Widths on either side of both limits: 88 and 768 open, 87 and 769 are refused.
  struct Case {
    const char* size;
    int error;  // 0: opens
  } cases[] = {{"768x576", 0}, {"769x576", IDS_FRAMES_TOO_LARGE}, {"87x64", IDS_FRAME_TOO_NARROW}, {"88x64", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string avi = at(std::string(c.size) + ".avi");
    ffmpeg({"-f", "lavfi", "-i", std::string("testsrc=size=") + c.size + ":rate=25", "-t", "0.2", "-c:v", "rawvideo",
            "-pix_fmt", "bgr24", avi});
    CAVIRes r;
    EXPECT_EQ(r.Open(avi, nullptr), c.error == 0);
    if (c.error) {
      EXPECT_EQ(r.GetErrorText(0), LoadString(c.error));
      EXPECT_EQ(OpenResource(), nullptr);
    } else {
      EXPECT_TRUE(r.Analyse());
      // 0.2 seconds at 25 frames a second are 5 frames; frameRate counts thousandths of a frame
      // per second and duration milliseconds.
      EXPECT_EQ(r.frameCount, 5u);
      EXPECT_EQ(r.frameRate, 25000u);
      EXPECT_EQ(r.duration, 200u);
      EXPECT_EQ(OpenResource(), &r);
    }
  }
}

TEST_F(AviOracle, MjpegAndRawFramesEqualFfmpegs) {
  struct Case {
    const char* name;
    std::vector<std::string> codec;
  } cases[] = {{"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "3"}}, {"raw.avi", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string avi = at(c.name);
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "1"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back(avi);
    ffmpeg(args);
    CAVIRes r;
    ASSERT_TRUE(r.Open(avi, nullptr)) << r.errorText;
    // Frame 2 after 6 asks for a step backwards, and 99 lies past the 25 frames of one second, so
    // it must answer with the last one, 24.
    for (std::uint32_t n : {6u, 2u, 24u, 99u}) {
      auto frame = r.GetFrame(n);
      ASSERT_TRUE(frame) << n;
      EXPECT_GT(psnr(*frame, ffmpegFrame(avi, std::min(n, 24u))), 40.0) << n;
    }
    // Step and Seek draw into the display window and keep to the frames there are.
    Surface surface;
    // The empty path keeps the file opened above and adds the window: the frames drawn below are
    // still compared with that file.
    ASSERT_TRUE(r.Open({}, &surface));
    EXPECT_TRUE(r.Seek(3));
    // Ten back from frame 3 stops at 1, and a seek to 1000 stops at 24. The seek to the current
    // frame draws nothing, so the four pictures at the end come from two seeks, one step and one
    // redraw.
    EXPECT_TRUE(r.Step(-10));
    EXPECT_EQ(r.CurrentFrame(), 1);
    ASSERT_EQ(surface.shown.size(), 2u);
    EXPECT_TRUE(surface.stretched);
    EXPECT_GT(psnr(surface.shown.back(), ffmpegFrame(avi, 1)), 40.0);
    EXPECT_TRUE(r.Seek(1000));
    EXPECT_EQ(r.CurrentFrame(), 24);
    EXPECT_FALSE(r.Seek(24));  // already there
    EXPECT_TRUE(r.Redraw(true));
    EXPECT_EQ(surface.shown.size(), 4u);
  }
}

TEST_F(AviOracle, AudioOnlyOpensWithoutFrames) {
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-ac", "2", "-t", "0.5", "-c:a", "pcm_s16le",
          at("sound.avi")});
  CAVIRes r;
  ASSERT_TRUE(r.Open(at("sound.avi"), nullptr)) << r.errorText;
  EXPECT_FALSE(r.HasVideoStream());
  EXPECT_TRUE(r.HasAudio());
  EXPECT_EQ(r.GetAudioText(), "Stereo 44100Hz 16bit");
  EXPECT_EQ(r.GetConformance(), 1);
  EXPECT_EQ(r.GetFrame(0), nullptr);
  // Having a window changes nothing without a video stream: stepping and seeking still answer
  // false.
  Surface surface;
  ASSERT_TRUE(r.Open({}, &surface));
  EXPECT_FALSE(r.Step(1));
  EXPECT_FALSE(r.Seek(2));

  CAVIRes mono;
  pt::writeFile(at("mono.avi"),
                buildAvi({StreamSpec{}, StreamSpec{.video = false, .channels = 1, .sampleRate = 22050}}));
  ASSERT_TRUE(mono.Open(at("mono.avi"), nullptr)) << mono.errorText;
  EXPECT_EQ(mono.GetAudioText(), "Mono 22050Hz 16bit");
  EXPECT_EQ(OpenResource(), &mono);
  EXPECT_FALSE(r.Analyse());  // closed when the other opened
}

TEST_F(AviOracle, SixtyStreamsOpenWithFifty) {
  std::vector<StreamSpec> streams(1);
  // resize keeps the one video stream in front and appends 59 sound streams, so the video survives
  // the cut to 50 and frame 1 can be read. The message is set although Open succeeds.
  streams.resize(60, StreamSpec{.video = false});
  pt::writeFile(at("many.avi"), buildAvi(streams));
  CAVIRes r;
  ASSERT_TRUE(r.Open(at("many.avi"), nullptr));
  EXPECT_EQ(r.streamCount, 50);
  EXPECT_EQ(r.errorText, "AVI file exceeded maximum allowed number of streams");
  EXPECT_TRUE(r.GetFrame(1));
}

TEST_F(AviOracle, UnknownHandlerIsNamed) {
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "0.2", "-c:v", "mjpeg", at("clip.avi")});
  auto bytes = pt::readFile(at("clip.avi"));
  int patched = 0;
  // The code stands in the stream header and again in the format, hence at least two places;
  // changing only one would let the two disagree.
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], "MJPG", 4) == 0) std::memcpy(&bytes[i], "QQZZ", 4), ++patched;
  ASSERT_GE(patched, 2);
  pt::writeFile(at("odd.avi"), bytes);
  CAVIRes r;
  EXPECT_FALSE(r.Open(at("odd.avi"), nullptr));
  EXPECT_EQ(r.GetErrorText(0), "Video not available, cannot find 'vids:QQZZ' decompressor.");
}

// Input that would divide by zero or read past a chunk is refused with a message.
TEST_F(AviOracle, DamagedHeadersAreRefused) {
  const std::string unable = "Unable to open " + at("bad.avi");
  // An empty text doubles as the expected result of Open. The sign is treated differently for the
  // two dimensions: width -96 is reported as too narrow, while height -2147483648 is reported as
  // too large.
  struct Case {
    const char* what;
    std::vector<StreamSpec> streams;
    std::string text;  // empty: opens
  } cases[] = {
      {"sound", {StreamSpec{}, StreamSpec{.video = false}}, ""},
      {"top-down rows", {StreamSpec{.height = -64}}, ""},
      {"scale 0", {StreamSpec{.scale = 0}}, unable},
      {"rate 0", {StreamSpec{.rate = 0}}, unable},
      {"no frames", {StreamSpec{.length = 0}}, unable},
      {"no channels", {StreamSpec{}, StreamSpec{.video = false, .channels = 0}}, unable},
      {"no sample rate", {StreamSpec{}, StreamSpec{.video = false, .sampleRate = 0}}, unable},
      {"short video format", {StreamSpec{.formatBytes = 39}}, unable},
      {"short audio format", {StreamSpec{}, StreamSpec{.video = false, .formatBytes = 13}}, unable},
      {"header past its list", {StreamSpec{.strhSizeField = 0x7FFFFFF0u}}, unable},
      {"negative width", {StreamSpec{.width = -96}}, LoadString(IDS_FRAME_TOO_NARROW)},
      {"huge width", {StreamSpec{.width = 0x7FFFFFFF}}, LoadString(IDS_FRAMES_TOO_LARGE)},
      {"huge height", {StreamSpec{.height = -0x7FFFFFFF - 1}}, LoadString(IDS_FRAMES_TOO_LARGE)},
      {"no streams", {}, unable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pt::writeFile(at("bad.avi"), buildAvi(c.streams));
    CAVIRes r;
    // Frame 2 is the last of the three, so a file that opens must be readable to its end.
    EXPECT_EQ(r.Open(at("bad.avi"), nullptr), c.text.empty());
    if (!c.text.empty())
      EXPECT_EQ(r.GetErrorText(0), c.text);
    else
      EXPECT_TRUE(r.GetFrame(2)) << r.errorText;
  }
  CAVIRes missing;
  EXPECT_FALSE(missing.Open(at("missing.avi"), nullptr));
  EXPECT_EQ(missing.GetErrorText(0), "Unable to open " + at("missing.avi"));
}

// ---- stills

TEST_F(AviOracle, StillsWrittenAsOneFrameAvi) {
  REQUIRE_TOOL(convert, "convert");
  std::string out;
  // Pictures that fit the format keep their size, as 320 by 240 does; larger ones take exactly the
  // format's frame, so 400 by 300 becomes 352 by 240 without keeping its proportions.
  struct Case {
    const char* source;
    const char* make;  // ImageMagick's picture
    std::vector<std::string> extra;
    int format;
    const char* size;
  } cases[] = {{"big.jpg", "640x480", {}, kStillNtsc, "352x240"},
               {"small.jpg", "320x240", {}, kStillPal, "320x240"},
               {"palette.gif", "200x120", {"-colors", "64"}, kStillPal, "200x120"},
               {"huge.jpg", "1024x768", {}, kStillPalHigh, "704x576"},
               {"film.bmp", "400x300", {"-type", "TrueColor"}, kStillFilm, "352x240"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> args{convert, "-size", c.make, "gradient:red-blue", "-swirl", "90"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The BMP3: prefix makes ImageMagick write the version 3 header instead of choosing one
    // itself.
    args.push_back(std::string(c.source).ends_with(".bmp") ? "BMP3:" + at(c.source) : at(c.source));
    ASSERT_EQ(pt::runTool(args, &out), 0) << out;
    const std::string avi = at(std::string(c.source) + ".avi");
    ASSERT_TRUE(WriteStillAsAVI(at(c.source), avi, c.format));
    auto facts = probe(avi);
    EXPECT_EQ(facts["nb_read_frames"], "1");
    EXPECT_EQ(facts["pix_fmt"], "bgr24");
    EXPECT_EQ(facts["width"] + "x" + facts["height"], c.size);
    // Our own reader takes it too.
    CAVIRes r;
    ASSERT_TRUE(r.Open(avi, nullptr)) << r.errorText;
    EXPECT_EQ(r.frameCount, 1u);
  }
  EXPECT_FALSE(WriteStillAsAVI(at("missing.jpg"), at("x.avi"), kStillPal));
  EXPECT_FALSE(std::filesystem::exists(at("x.avi")));
}

TEST_F(AviOracle, StillResourceShowsAndEnds) {
  REQUIRE_TOOL(convert, "convert");
  std::string out;
  ASSERT_EQ(pt::runTool({convert, "-size", "120x80", "gradient:green-yellow", at("still.jpg")}, &out), 0) << out;
  CStillRes r(kMediaJpeg);
  EXPECT_EQ(r.GetPosition(), 1u);
  ASSERT_TRUE(r.Open(at("still.jpg"), nullptr));
  EXPECT_TRUE(r.Analyse());
  EXPECT_EQ(r.frameCount, 1u);
  EXPECT_EQ(r.width, 120);
  EXPECT_EQ(r.height, 80);
  // A still has one picture, and it is the answer even for a frame number far beyond it.
  auto frame = r.GetFrame(7);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Width(), 120);

  // The picture goes to one surface and the end code to the other, so mixing up the first two
  // arguments of Play would show.
  Surface display, notify;
  ASSERT_EQ(r.Play(&notify, &display, 200, 100), 0);
  ASSERT_EQ(display.shown.size(), 1u);
  EXPECT_FALSE(display.stretched);
  EXPECT_EQ(display.shown[0].Width(), 200);  // scaled to the window
  // 1 means something was stopped; the second call finds nothing playing and answers 0.
  EXPECT_EQ(r.StopPlayback(), 1);
  EXPECT_EQ(notify.ends, std::vector<int>{kPlayEndAborted});
  EXPECT_EQ(r.StopPlayback(), 0);
  EXPECT_EQ(r.GetPosition(), 1u);
  EXPECT_TRUE(r.Redraw(false));  // a new display bitmap
  EXPECT_EQ(display.shown.size(), 2u);

  // A picture imagekit cannot read opens nothing and words no error of its own.
  auto bytes = pt::readFile(at("still.jpg"));
  bytes.resize(40);
  pt::writeFile(at("torn.jpg"), bytes);
  CStillRes torn(kMediaJpeg);
  EXPECT_FALSE(torn.Open(at("torn.jpg"), nullptr));
  EXPECT_EQ(torn.GetErrorText(0), "Can't allocate enough memory (5)!");
  // r is still in scope with its picture, yet the failed open leaves no current resource.
  EXPECT_EQ(OpenResource(), nullptr);
}

}  // namespace
}  // namespace vcdforge
