// The MPEG header reader and the video adapter judged by ffmpeg and ffprobe: streams made with
// ffmpeg's Video CD targets, a plain MPEG-1 video stream and a Video CD track as the system hands
// it out (RIFF CDXA over raw sectors, cut from a vcdimager image).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/core/testing/test_env.h"
#include "platform/media/mpeg_info.h"
#include "platform/media/video.h"

namespace platform::media {
namespace {

namespace pt = platform::testing;

// Gives each test a temporary folder and the steps that fill it: makeTarget has ffmpeg write a
// clip, probe has ffprobe describe a file, and the tests hold the readers under test against those
// answers. gtest builds a new fixture for each test, so each makes its own clips.
class VideoOracle : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return (dir / name).string(); }
  void run(const std::vector<std::string>& argv) {
    std::string out;
    // A failed ASSERT returns from run alone: the test is marked failed, with the tool's output,
    // but the caller goes on to its next line.
    ASSERT_EQ(pt::runTool(argv, &out), 0) << argv[0] << ": " << out;
  }
  // A clip of `seconds` with a moving pattern and a tone, through an ffmpeg Video CD target.
  void makeTarget(const std::string& target, const std::string& size, const std::string& rate, const std::string& out,
                  const std::string& seconds = "2") {
    REQUIRE_TOOL(ffmpeg, "ffmpeg");
    // Both lavfi sources are endless, so `-t`, placed after the inputs as an output option, is
    // what ends the clip. `-target` picks codecs, bit rates and container.
    run({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate, "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100", "-t", seconds, "-target", target, out});
  }
  // ffprobe's view of each stream: "video.nb_read_frames" and the like.
  std::map<std::string, std::string> probe(const std::string& file) {
    std::map<std::string, std::string> facts;
    const std::string ffprobe = pt::findTool("ffprobe");
    EXPECT_FALSE(ffprobe.empty());
    std::string out;
    // `-count_frames` decodes the file, so nb_read_frames is a real count and not a header's
    // claim.
    EXPECT_EQ(pt::runTool({ffprobe, "-v", "error", "-count_frames", "-show_entries",
                           "stream=codec_type,nb_read_frames,bit_rate,width,height", "-of", "default=nw=1", file},
                          &out),
              0)
        << out;
    std::istringstream lines(out);
    std::string line, kind;
    while (std::getline(lines, line)) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      // ffprobe prints codec_type ahead of a stream's other fields, so `kind` is set when they
      // arrive: after codec_type=video, width=352 is stored as video.width. A second stream of the
      // same kind would overwrite the first.
      if (key == "codec_type") kind = value;
      else facts[kind + "." + key] = value;
    }
    return facts;
  }
  pt::TempDir dir;
};

// A Video CD track as a data file: RIFF "CDXA", the XA attributes, then the track's raw sectors.
void writeCdxaTrack(const std::string& mpg, const std::string& work, const std::string& out) {
  const std::string vcdimager = pt::findTool("vcdimager");
  ASSERT_FALSE(vcdimager.empty()) << "outside tool 'vcdimager' is not installed";
  std::string log;
  ASSERT_EQ(pt::runTool({vcdimager, "-t", "vcd2", "-c", work + ".cue", "-b", work + ".bin", mpg}, &log), 0) << log;
  std::ifstream cue(work + ".cue");
  std::stringstream text;
  text << cue.rdbuf();
  const std::string cueText = text.str();
  // The index wanted is the second track's, where vcdimager puts the MPEG stream. Without a TRACK
  // 02 the inner find gives npos, the outer one then does too, and the check below catches both.
  const auto index = cueText.find("INDEX 01 ", cueText.find("TRACK 02"));
  ASSERT_NE(index, std::string::npos) << cueText;
  unsigned mm = 0, ss = 0, ff = 0;
  ASSERT_EQ(std::sscanf(cueText.c_str() + index, "INDEX 01 %u:%u:%u", &mm, &ss, &ff), 3);
  // A cue time is minutes, seconds and frames of 1/75 second, one sector each: 00:05:10 is sector
  // 5 * 75 + 10 = 385, which at 2352 bytes a raw sector starts at byte 905520.
  const std::size_t first = (mm * 60 + ss) * 75 + ff;
  const auto image = pt::readFile(work + ".bin");
  ASSERT_GT(image.size(), first * 2352);
  std::vector<std::uint8_t> sectors(image.begin() + static_cast<std::ptrdiff_t>(first * 2352), image.end());
  auto le32 = [](std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  std::vector<std::uint8_t> file{'R', 'I', 'F', 'F'};
  // A RIFF size leaves out its own eight-byte head: 4 for CDXA, 8 + 16 for the fmt chunk and 8 for
  // the data chunk's head make 36, then the sectors.
  le32(file, static_cast<std::uint32_t>(36 + sectors.size()));
  file.insert(file.end(), {'C', 'D', 'X', 'A', 'f', 'm', 't', ' '});
  le32(file, 16);
  file.insert(file.end(), {0, 0, 0, 0, 0x15, 0x55, 'X', 'A', 1, 0, 0, 0, 0, 0, 0, 0});
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  le32(file, static_cast<std::uint32_t>(sectors.size()));
  file.insert(file.end(), sectors.begin(), sectors.end());
  pt::writeFile(out, file);
}

TEST_F(VideoOracle, HeaderReaderAgreesWithFfprobe) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  struct Case {
    const char* target;
    const char* size;
    const char* rate;
    std::uint32_t frameRate;
  } cases[] = {{"ntsc-vcd", "352x240", "30000/1001", 29970},
               {"pal-vcd", "352x288", "25", 25000},
               {"film-vcd", "352x240", "24000/1001", 23976}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string mpg = at(std::string(c.target) + ".mpg");
    makeTarget(c.target, c.size, c.rate, mpg);
    auto facts = probe(mpg);
    MpegInfo info;
    std::string error;
    ASSERT_TRUE(ReadMpegInfo(mpg, info, &error)) << error;
    EXPECT_TRUE(info.system);
    EXPECT_EQ(info.frameRate, c.frameRate);
    EXPECT_NEAR(double(info.pictures), std::stod(facts["video.nb_read_frames"]), 1.0);
    EXPECT_EQ(std::to_string(info.width) + "x" + std::to_string(info.height), c.size);
    EXPECT_EQ(std::to_string(info.videoBitRate), facts["video.bit_rate"]);
    EXPECT_EQ(std::to_string(info.audioBitRate), facts["audio.bit_rate"]);
    EXPECT_EQ(info.audioChannelMode, 2);
    EXPECT_EQ(info.streamCount, 2);
    // frameRate is in thousandths of a frame a second, hence the factor 1e6: 50 pictures at 25000
    // last 50 * 1e6 / 25000 = 2000 ms.
    EXPECT_NEAR(double(info.durationMs), info.pictures * 1e6 / c.frameRate, 1.0);
  }

  // A video elementary stream, and the PAL stream as a Video CD track.
  run({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "1.5", "-c:v",
       "mpeg1video", "-b:v", "1000k", "-f", "mpeg1video", at("raw.m1v")});
  MpegInfo raw;
  ASSERT_TRUE(ReadMpegInfo(at("raw.m1v"), raw));
  auto rawFacts = probe(at("raw.m1v"));
  EXPECT_FALSE(raw.system);
  EXPECT_NEAR(double(raw.pictures), std::stod(rawFacts["video.nb_read_frames"]), 1.0);
  EXPECT_EQ(raw.audioBitRate, 0u);
  EXPECT_EQ(raw.streamCount, 1);
  EXPECT_EQ(raw.frameRate, 25000u);

  // Needs pal-vcd.mpg, which the loop's second case left in the folder. The track wraps that same
  // stream, so both files must read alike.
  writeCdxaTrack(at("pal-vcd.mpg"), at("vcd"), at("AVSEQ01.DAT"));
  MpegInfo track;
  ASSERT_TRUE(ReadMpegInfo(at("AVSEQ01.DAT"), track));
  MpegInfo plain;
  ASSERT_TRUE(ReadMpegInfo(at("pal-vcd.mpg"), plain));
  EXPECT_TRUE(track.cdxa);
  EXPECT_NEAR(double(track.pictures), double(plain.pictures), 1.0);
  EXPECT_EQ(track.frameRate, 25000u);
  EXPECT_EQ(track.videoBitRate, plain.videoBitRate);
  EXPECT_EQ(track.audioBitRate, plain.audioBitRate);
}

TEST_F(VideoOracle, RefusesWhatIsNotMpeg) {
  MpegInfo info;
  std::string error;
  const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  EXPECT_FALSE(ParseMpegInfo(text, info, &error));
  EXPECT_FALSE(error.empty());
  // A sequence header with a forbidden rate code is no sequence header.
  const std::vector<std::uint8_t> badRate{0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x10, 0xFF, 0xFF, 0xE0, 0x18};
  EXPECT_FALSE(ParseMpegInfo(badRate, info));
  EXPECT_FALSE(ReadMpegInfo(at("missing.mpg"), info, &error));
}

// Likeness in decibels, higher is closer. A picture of the wrong size scores 0 and so fails the
// caller's limit of 30; equal pictures score 99 instead of dividing by zero. The limit itself is a
// mean square error of 65025 / 1000, about 65.
double psnr(const VideoPicture& ours, const std::vector<std::uint8_t>& topDownBgr) {
  const std::size_t row = std::size_t(ours.width) * 3;
  if (topDownBgr.size() != row * std::size_t(ours.height)) return 0;
  double sum = 0;
  for (int y = 0; y < ours.height; ++y) {
    // Our picture is stored bottom row first, ffmpeg's top row first: at height 288, y = 0 pairs
    // our row 287 with its row 0. Rows step by stride() but are compared for width * 3 bytes, so
    // padding is left out.
    const std::uint8_t* a = ours.bits.data() + std::size_t(ours.height - 1 - y) * ours.stride();
    const std::uint8_t* b = topDownBgr.data() + std::size_t(y) * row;
    for (std::size_t i = 0; i < row; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  const double mse = sum / double(row * std::size_t(ours.height));
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(VideoOracle, FramesMatchFfmpegsSelection) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  const std::string mpg = at("pal.mpg");
  makeTarget("pal-vcd", "352x288", "25", mpg);
  auto file = VideoFile::Open(mpg);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->canDecode());
  EXPECT_EQ(file->frameRate(), 25000u);
  const std::int64_t count = file->CountFrames();
  EXPECT_EQ(count, 50);
  // Forward, backward and past the end (the last frame).
  for (std::int64_t n : {7, 31, 2, 49, 80}) {
    SCOPED_TRACE(n);
    VideoPicture pic;
    std::int64_t got = -1;
    ASSERT_TRUE(file->Frame(n, pic, &got));
    // Request 80 runs past the 50 frames and must give the last, 49. The start value -1 fails the
    // check if Frame leaves `got` unset.
    const std::int64_t expect = std::min<std::int64_t>(n, count - 1);
    EXPECT_EQ(got, expect);
    // The backslash keeps the comma inside eq() from ending the filter; `n` counts frames from 0,
    // as Frame does.
    run({ffmpeg, "-v", "error", "-y", "-i", mpg, "-vf", "select=eq(n\\," + std::to_string(expect) + ")", "-frames:v",
         "1", "-f", "rawvideo", "-pix_fmt", "bgr24", at("frame.bgr")});
    EXPECT_GT(psnr(pic, pt::readFile(at("frame.bgr"))), 30.0);
  }
}

// Playback pauses itself on frame 10 and is resumed from the test. The clock must end at 49 *
// 40000 = 1960000 microseconds, not 50 periods, because frame 49 is due 49 periods after frame 0;
// the pause must add nothing.
TEST_F(VideoOracle, PlayerDeliversFramesInOrderOnAFakeClock) {
  const std::string mpg = at("clip.mpg");
  makeTarget("pal-vcd", "352x288", "25", mpg, "2");
  auto clock = std::make_shared<ImmediatePlayClock>();
  VideoPlayer player(VideoFile::Open(mpg), clock);
  std::vector<std::int64_t> frames;
  int ends = 0;
  bool completed = false;
  std::mutex m;
  ASSERT_TRUE(player.Play(
      0,
      [&](const VideoPicture& p, std::int64_t n) {
        EXPECT_EQ(p.width, 352);
        std::lock_guard g(m);
        frames.push_back(n);
        // Pause is called from inside the frame callback with `m` held. Frames 0 to 10 have
        // arrived by then, hence the 11 checked below.
        if (n == 10) player.Pause();
      },
      [&](bool done) {
        std::lock_guard g(m);
        ++ends;
        completed = done;
      }));
  // Paused at frame 10: the position holds while real time passes.
  for (int i = 0; i < 200 && !player.paused(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(player.position(), 10);
  {
    // The inner block gives `m` back before Resume: the callbacks take it too, so holding it
    // through WaitForEnd would block the next frame until the timeout.
    std::lock_guard g(m);
    EXPECT_EQ(frames.size(), 11u);
  }
  player.Resume();
  ASSERT_TRUE(player.WaitForEnd(std::chrono::seconds(30)));
  std::lock_guard g(m);
  ASSERT_EQ(frames.size(), 50u);
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], std::int64_t(i));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(completed);
  // Two seconds at 25 frames a second, by the fake clock.
  EXPECT_NEAR(double(clock->now().count()), 49 * 40000.0, 1.0);
}

}  // namespace
}  // namespace platform::media
