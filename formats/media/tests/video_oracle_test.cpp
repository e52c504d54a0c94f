// The MPEG header reader and the video adapter judged by ffmpeg and ffprobe: streams made with
// ffmpeg's Video CD targets, a plain MPEG-1 video stream and a Video CD track as the system hands
// it out (RIFF CDXA over raw sectors, cut from a vcdimager image).
#include <map>

#include <gtest/gtest.h>

#include "formats/media/mpeg_info.h"
#include "formats/media/video.h"
#include "platform/core/testing/media_oracles.h"
#include "platform/core/testing/test_env.h"

namespace media {
namespace {

namespace pt = platform::testing;

class VideoOracle : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return (dir / name).string(); }
  void run(const std::vector<std::string>& argv) {
    std::string out;
    ASSERT_EQ(pt::runTool(argv, &out), 0) << argv[0] << ": " << out;
  }
  // A clip of `seconds` with a moving pattern and a tone, through an ffmpeg Video CD target.
  void makeTarget(const std::string& target, const std::string& size, const std::string& rate, const std::string& out,
                  const std::string& seconds = "2") {
    REQUIRE_TOOL(ffmpeg, "ffmpeg");
    run({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate, "-f", "lavfi",
         "-i", "sine=frequency=440:sample_rate=44100", "-t", seconds, "-target", target, out});
  }
  std::map<std::string, std::string> probe(const std::string& file) {
    return pt::probeStreams(file, "stream=codec_type,nb_read_frames,bit_rate,width,height");
  }
  pt::TempDir dir;
};

TEST_F(VideoOracle, HeaderReaderAgreesWithFfprobe) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  for (const pt::VcdTarget& c : pt::vcdTargets()) {
    SCOPED_TRACE(c.target);
    const std::string mpg = at(std::string(c.target) + ".mpg");
    pt::makeVcdClip(c, mpg);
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

  pt::writeFile(at("AVSEQ01.DAT"), pt::cdxaFile(pt::vcdTrackSectors(at("pal-vcd.mpg"), at("vcd"))));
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
  // A FIFO, a folder or a device is refused at open, never waited on or read for ever.
  pt::TempDir dir;
  for (const auto& [kind, path] : pt::notFiles(dir.path())) {
    EXPECT_FALSE(ReadMpegInfo(path, info, &error)) << kind << " " << path;
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  }
}

double psnr(const VideoPicture& ours, const std::vector<std::uint8_t>& topDown) {
  return pt::psnrBgr24(
      ours.width, ours.height,
      [&](int y) { return ours.bits.data() + std::size_t(ours.height - 1 - y) * ours.stride(); }, topDown);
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
    const std::int64_t expect = std::min<std::int64_t>(n, count - 1);
    EXPECT_EQ(got, expect);
    EXPECT_GT(psnr(pic, pt::ffmpegFrame(mpg, expect, dir / "frame.bgr")), 30.0);
  }
}

}  // namespace
}  // namespace media
