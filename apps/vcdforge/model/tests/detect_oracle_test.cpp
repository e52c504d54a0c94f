// Media detection over files the usual tools make: ffmpeg for MPEG and AVI, vcdimager for a Video CD
// track, ImageMagick for pictures, sox and twolame for audio; ffprobe judges the audio headers.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "apps/vcdforge/model/resource.h"
#include "platform/core/testing/media_oracles.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;

// GoogleTest builds a new fixture for each test, so each one works in its own directory and the
// same name, such as pal.mpg, can be used in two tests.
class DetectOracle : public ::testing::Test {
 protected:
  // An ASSERT in a helper returns from the helper only. After a failed tool the test body goes on,
  // so a test that needs the output in memory has to check HasFailure itself.
  void run(const std::vector<std::string>& argv) {
    std::string out;
    ASSERT_EQ(pt::runTool(argv, &out), 0) << argv[0] << ": " << out;
  }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  pt::TempDir dir;
};

TEST_F(DetectOracle, MpegAndAviFromFfmpeg) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  const std::vector<std::string> quiet{ffmpeg, "-v",    "error", "-y",
                                       "-f",   "lavfi", "-i",    "testsrc=size=352x288:rate=25"};
  // Works on a copy of the common arguments, so the calls don't affect each other. What is
  // appended lands after the video input, where ffmpeg reads it as a further input or as options
  // of the output file.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = quiet;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  run(with(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1", "-target", "pal-vcd", at("pal.mpg")}));
  // Forcing the mpeg1video format writes the bare video stream without the system layer, which is
  // what separates it from pal.mpg.
  run(with({"-t", "1", "-f", "mpeg1video", at("video.m1v")}));
  run(with({"-t", "1", "-c:v", "mjpeg", at("clip.avi")}));
  EXPECT_EQ(DetectMediaType(at("pal.mpg")), kMediaMpegSystem);
  EXPECT_EQ(DetectMediaType(at("video.m1v")), kMediaMpegVideo);
  EXPECT_EQ(DetectMediaType(at("clip.avi")), kMediaAvi);

  // The first 255 bytes of a good stream are too few to tell.
  auto bytes = pt::readFile(at("pal.mpg"));
  // Only the tail is cut: the leading start codes stay intact, so the answer turns on length
  // alone.
  bytes.resize(255);
  pt::writeFile(at("short.mpg"), bytes);
  EXPECT_EQ(DetectMediaType(at("short.mpg")), kMediaUnknown);
}

// A data file as the system hands out a Video CD track: RIFF "CDXA", the XA attributes, and the
// raw 2352-byte sectors of the track from its first index.
TEST_F(DetectOracle, VideoCdTrackAndSegmentFromVcdimager) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  REQUIRE_TOOL(vcdimager, "vcdimager");
  run({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100", "-t", "1", "-target", "pal-vcd", at("pal.mpg")});
  const auto file = pt::cdxaFile(pt::vcdTrackSectors(at("pal.mpg"), at("v")));
  // Stops here if a tool failed above, since the loop below writes at fixed offsets up to 254 and
  // needs a filled buffer.
  ASSERT_FALSE(HasFailure());
  pt::writeFile(at("AVSEQ01.DAT"), file);
  EXPECT_EQ(DetectMediaType(at("AVSEQ01.DAT")), kMediaVcdTrack);
  // Each round starts from a fresh copy, so a single changed byte at one of these offsets is
  // enough to turn a track into a segment.
  for (std::size_t i : {223u, 240u, 254u}) {
    auto segment = file;
    segment[i] = 0xFF;
    pt::writeFile(at("ITEM0001.DAT"), segment);
    EXPECT_EQ(DetectMediaType(at("ITEM0001.DAT")), kMediaVcdSegment) << i;
  }
}

TEST_F(DetectOracle, PicturesFromImageMagick) {
  REQUIRE_TOOL(convert, "convert");
  struct Case {
    const char* ext;
    std::uint16_t type;
  } cases[] = {{"jpg", kMediaJpeg}, {"pcx", kMediaPcx},   {"tif", kMediaTiff},
               {"gif", kMediaGif},  {"tga", kMediaTarga}, {"bmp", kMediaBmp}};
  for (const Case& c : cases) {
    const std::string p = at(std::string("picture.") + c.ext);
    // ImageMagick picks the encoder from the file extension, so c.ext names the file and selects
    // its format.
    run({convert, "-size", "96x64", "gradient:red-blue", "-swirl", "120", p});
    EXPECT_EQ(DetectMediaType(p), c.type) << c.ext;
    EXPECT_EQ(DetectAudioType(p, nullptr), 0) << c.ext;
  }
}

TEST_F(DetectOracle, AudioFromSoxAndTwolameJudgedByFfprobe) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(twolame, "twolame");
  REQUIRE_TOOL(ffprobe, "ffprobe");
  run({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", at("stereo.wav"), "synth", "1", "sine", "440"});
  run({sox, "-n", "-r", "44100", "-c", "1", "-b", "16", at("mono.wav"), "synth", "1", "sine", "440"});
  run({sox, "-n", "-r", "48000", "-c", "2", "-b", "16", at("stereo48.wav"), "synth", "1", "sine", "440"});
  EXPECT_EQ(DetectAudioType(at("stereo.wav"), nullptr), kAudioWave);
  // WAVE is a RIFF file like AVI and CDXA, so the RIFF tag alone must not make it a media type.
  EXPECT_EQ(DetectMediaType(at("stereo.wav")), kMediaUnknown);

  // Joint stereo reports channel mode 2 just as plain stereo does, dual channel 3 and mono 1.
  // Conformance depends on mode and rate together: mono gets 2 at 64 kbit/s but 0 at 128.
  struct Case {
    const char* input;
    const char* mode;
    const char* kbps;
    std::uint8_t channelMode;
    int conformance;
  } cases[] = {
      {"stereo.wav", "s", "192", 2, 2}, {"stereo.wav", "j", "224", 2, 1}, {"stereo.wav", "d", "384", 3, 2},
      {"mono.wav", "m", "64", 1, 2},    {"mono.wav", "m", "128", 1, 0},   {"stereo.wav", "s", "256", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + c.kbps);
    const std::string out = at(std::string("audio_") + c.mode + c.kbps + ".mp2");
    run({twolame, "-m", c.mode, "-b", c.kbps, at(c.input), out});
    MPEGAudioInfo info;
    // Fatal, because the checks below read info, which is filled by this call.
    ASSERT_EQ(DetectAudioType(out, &info), kAudioMpeg);
    EXPECT_EQ(info.bitRate, std::stoi(c.kbps));
    EXPECT_EQ(info.channelMode, c.channelMode);
    std::string probe;
    ASSERT_EQ(pt::runTool({ffprobe, "-v", "error", "-show_entries", "stream=bit_rate,channels,sample_rate", "-of",
                           "default=nw=1", out},
                          &probe),
              0);
    // info.bitRate is in kbit/s and ffprobe prints bit/s, so 192 is looked up as bit_rate=192000.
    EXPECT_NE(probe.find("bit_rate=" + std::to_string(info.bitRate * 1000)), std::string::npos) << probe;
    // Dual channel (mode 3) still counts as two channels for ffprobe.
    EXPECT_NE(probe.find(std::string("channels=") + (info.channelMode == 1 ? "1" : "2")), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_EQ(CAudioResource(out, kAudioMpeg, info).GetConformance(), c.conformance);
  }
  // Same encoder at a bit rate accepted above, but fed with 48000 Hz sound: the sampling rate is
  // what gets it refused.
  run({twolame, "-b", "192", at("stereo48.wav"), at("audio48.mp2")});
  EXPECT_EQ(DetectAudioType(at("audio48.mp2"), nullptr), 0);
}

}  // namespace
}  // namespace vcdforge
