// The media resources on files the usual tools make, judged by ffprobe and ffmpeg: MPEG streams
// of ffmpeg's Video CD targets and a Video CD track (vcdimager), AVI files from ffmpeg and from
// the test itself, still pictures from ImageMagick.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "apps/vcdforge/model/resource.h"
#include "apps/vcdforge/model/strings.h"
#include "apps/vcdforge/model/tests/dib_psnr.h"
#include "formats/media/video.h"
#include "platform/core/testing/media_oracles.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;

// A window that keeps what it is shown and told.
class TestSurface : public MediaWindow {
 public:
  int ClientWidth() const override { return 176; }
  int ClientHeight() const override { return 144; }
  void Place(int x, int y, int w, int h) override {
    std::lock_guard g(mu);
    placed = {x, y, w, h};
  }
  void ShowPicture(const CDib& picture, bool stretch) override {
    std::lock_guard g(mu);
    shown.push_back(picture);
    stretched = stretch;
  }
  void PlayEnded(int code) override {
    std::lock_guard g(mu);
    ends.push_back(code);
  }
  std::mutex mu;
  std::vector<CDib> shown;
  std::vector<int> ends;
  std::vector<int> placed;
  bool stretched = false;
};

class MediaOracle : public ::testing::Test {
 protected:
  void TearDown() override { SetPlayClockForResources(nullptr); }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  void run(const std::vector<std::string>& argv) {
    std::string out;
    ASSERT_EQ(pt::runTool(argv, &out), 0) << argv[0] << ": " << out;
  }
  void ffmpeg(std::vector<std::string> args) {
    const std::string tool = pt::findTool("ffmpeg");
    ASSERT_FALSE(tool.empty()) << "outside tool 'ffmpeg' is not installed";
    args.insert(args.begin(), {tool, "-v", "error", "-y"});
    run(args);
  }
  void makeClip(const std::string& target, const std::string& size, const std::string& rate, const std::string& out,
                const std::string& seconds = "2") {
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate, "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100", "-t", seconds, "-target", target, out});
  }
  std::map<std::string, std::string> probe(const std::string& file) {
    return pt::probeStreams(file, "stream=codec_type,nb_read_frames,bit_rate,width,height,pix_fmt");
  }
  std::vector<std::uint8_t> ffmpegFrame(const std::string& file, std::int64_t n) {
    return pt::ffmpegFrame(file, n, dir / "frame.bgr");
  }
  pt::TempDir dir;
};

using testing::psnr;

// ---- MPEG

TEST_F(MediaOracle, MpegAnalyseAgreesWithFfprobe) {
  for (const pt::VcdTarget& c : pt::vcdTargets()) {
    SCOPED_TRACE(c.target);
    const std::string mpg = at(std::string(c.target) + ".mpg");
    pt::makeVcdClip(c, mpg);
    auto facts = probe(mpg);
    CMPEGRes r(kMediaMpegSystem);
    ASSERT_TRUE(r.Open(mpg, nullptr)) << r.errorText;
    ASSERT_TRUE(r.Analyse());
    EXPECT_FALSE(r.Analyse());  // once only
    EXPECT_NEAR(double(r.frameCount), std::stod(facts["video.nb_read_frames"]), 1.0);
    EXPECT_EQ(r.frameRate, c.frameRate);
    EXPECT_EQ(std::to_string(r.videoBitRate), facts["video.bit_rate"]);
    EXPECT_EQ(std::to_string(r.audioBitRate), facts["audio.bit_rate"]);
    EXPECT_EQ(std::to_string(r.width) + "x" + std::to_string(r.height), c.size);
    EXPECT_NEAR(double(r.duration), r.frameCount * 1e6 / c.frameRate, 1.0);
    EXPECT_EQ(r.trackCount, 2);
    EXPECT_EQ(r.GetConformance(), 1);
    EXPECT_EQ(r.GetFormatText(), "MPEG System Stream");
    EXPECT_EQ(r.GetAudioText(), "Stereo");
    EXPECT_EQ(r.AudioChannelMode(), 2);
  }
}

TEST_F(MediaOracle, MpegConformanceOfOtherRates) {
  const std::vector<std::string> input{"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25",
                                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                       "-t", "1"};
  auto with = [&](std::vector<std::string> more) {
    auto a = input;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  ffmpeg(with({"-target", "pal-vcd", "-b:a", "192k", at("a192.mpg")}));
  ffmpeg(with({"-c:v", "mpeg1video", "-b:v", "1200k", "-minrate", "1200k", "-maxrate", "1200k", "-bufsize", "327680",
               "-c:a", "mp2", "-b:a", "224k", "-ar", "44100", "-f", "vcd", at("v1200.mpg")}));
  ffmpeg(with({"-target", "pal-vcd", "-an", at("silent.mpg")}));
  ffmpeg(with({"-an", "-c:v", "mpeg1video", "-b:v", "1000k", "-f", "mpeg1video", at("raw.m1v")}));
  struct Case {
    const char* file;
    std::uint16_t type;
    int conformance;
  } cases[] = {{"a192.mpg", kMediaMpegSystem, 2},
               {"v1200.mpg", kMediaMpegSystem, 0},
               {"silent.mpg", kMediaMpegSystem, 2},
               {"raw.m1v", kMediaMpegVideo, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(DetectMediaType(at(c.file)), c.type);
    CMPEGRes r(static_cast<std::uint8_t>(c.type));
    ASSERT_TRUE(r.Open(at(c.file), nullptr));
    ASSERT_TRUE(r.Analyse());
    EXPECT_EQ(r.GetConformance(), c.conformance);
    EXPECT_EQ(r.frameRate, 25000u);
    EXPECT_NEAR(double(r.frameCount), std::stod(probe(at(c.file))["video.nb_read_frames"]), 1.0);
  }
}

// A Video CD track as the system hands it out: RIFF "CDXA" over the raw sectors of track 2.
TEST_F(MediaOracle, VideoCdTrackThroughItsSectors) {
  makeClip("pal-vcd", "352x288", "25", at("pal.mpg"));
  pt::writeFile(at("AVSEQ01.DAT"), pt::cdxaFile(pt::vcdTrackSectors(at("pal.mpg"), at("v"))));
  ASSERT_EQ(DetectMediaType(at("AVSEQ01.DAT")), kMediaVcdTrack);

  CMPEGRes r(kMediaVcdTrack);
  ASSERT_TRUE(r.Open(at("AVSEQ01.DAT"), nullptr)) << r.errorText;
  ASSERT_TRUE(r.Analyse());
  auto facts = probe(at("pal.mpg"));
  EXPECT_NEAR(double(r.frameCount), std::stod(facts["video.nb_read_frames"]), 1.0);
  EXPECT_EQ(r.frameRate, 25000u);
  EXPECT_EQ(std::to_string(r.videoBitRate), facts["video.bit_rate"]);
  EXPECT_EQ(std::to_string(r.audioBitRate), facts["audio.bit_rate"]);
  EXPECT_EQ(r.GetConformance(), 1);
  EXPECT_EQ(r.width, 352);
  EXPECT_EQ(r.GetFormatText(), "Video CD MPEG Audio/Video Track");
}

TEST_F(MediaOracle, MpegFramesStepsAndSeeksLandWhereFfmpegSays) {
  const std::string mpg = at("pal.mpg");
  makeClip("pal-vcd", "352x288", "25", mpg);
  CMPEGRes r(kMediaMpegSystem);
  ASSERT_TRUE(r.Open(mpg, nullptr));
  ASSERT_TRUE(r.Analyse());
  ASSERT_EQ(r.frameCount, 50u);
  auto frame = r.GetFrame(17);
  ASSERT_TRUE(frame);
  EXPECT_GT(psnr(*frame, ffmpegFrame(mpg, 17)), 30.0);
  // Past the end: the last frame.
  frame = r.GetFrame(500);
  ASSERT_TRUE(frame);
  EXPECT_GT(psnr(*frame, ffmpegFrame(mpg, 49)), 30.0);

  TestSurface surface;
  ASSERT_TRUE(r.Open({}, &surface));
  ASSERT_TRUE(r.Seek(30));
  ASSERT_TRUE(r.Step(-5));
  EXPECT_EQ(r.GetPosition(), 25u);
  ASSERT_EQ(surface.shown.size(), 2u);
  EXPECT_GT(psnr(surface.shown.back(), ffmpegFrame(mpg, 25)), 30.0);
  frame = r.GetFrame(0);  // the current frame
  ASSERT_TRUE(frame);
  EXPECT_GT(psnr(*frame, ffmpegFrame(mpg, 25)), 30.0);

  r.Close();
  EXPECT_FALSE(r.Step(1));
  EXPECT_EQ(r.GetFrame(3), nullptr);
  EXPECT_EQ(OpenResource(), nullptr);
}

TEST_F(MediaOracle, MpegThatCannotOpenSaysWhy) {
  pt::writeFile(at("junk.mpg"), std::vector<std::uint8_t>(300, 0x42));
  CMPEGRes r(kMediaMpegSystem);
  EXPECT_FALSE(r.Open(at("junk.mpg"), nullptr));
  EXPECT_FALSE(r.GetErrorText(0).empty());
  EXPECT_EQ(OpenResource(), nullptr);
  CMPEGRes unnamed;
  EXPECT_FALSE(unnamed.Open({}, nullptr));
}

TEST_F(MediaOracle, PlayingDeliversFramesInOrderOnAFakeClock) {
  makeClip("pal-vcd", "352x288", "25", at("clip.mpg"));
  makeClip("pal-vcd", "352x288", "25", at("other.mpg"), "1");
  SetPlayClockForResources(std::make_shared<media::ImmediatePlayClock>());
  CMPEGRes r(kMediaMpegSystem);
  r.sourcePath = at("clip.mpg");
  TestSurface display, notify;
  ASSERT_EQ(r.Play(&notify, &display, 352, 288), 0);
  EXPECT_EQ(OpenResource(), &r);
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end;) {
    {
      std::lock_guard g(notify.mu);
      if (!notify.ends.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard g(notify.mu);
    ASSERT_EQ(notify.ends, std::vector<int>{kPlayEndSuccessful});
  }
  EXPECT_EQ(display.placed, (std::vector<int>{1, 0, 352, 288}));
  ASSERT_EQ(display.shown.size(), 50u);
  EXPECT_GT(psnr(display.shown[10], ffmpegFrame(at("clip.mpg"), 10)), 30.0);
  EXPECT_GT(psnr(display.shown[49], ffmpegFrame(at("clip.mpg"), 49)), 30.0);
  EXPECT_EQ(r.GetPosition(), 49u);

  // Opening another resource closes the first.
  CMPEGRes other(kMediaMpegSystem);
  ASSERT_TRUE(other.Open(at("other.mpg"), nullptr)) << other.errorText;
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(OpenResource(), &other);
}

// Time the test moves, and what the player's thread does with it: whether it sleeps until a
// frame is due (and which), and how often a pause or a stop woke it before its time.
class SteppedPlayClock : public media::PlayClock {
 public:
  std::chrono::microseconds now() override { return std::chrono::microseconds(now_.load()); }
  void waitUntil(std::chrono::microseconds when, std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 const std::function<bool()>& wake) override {
    player_ = lock.mutex();
    cv_ = &cv;
    note(when.count(), 0);
    cv.wait(lock, [&] { return wake() || now_.load() >= when.count(); });
    note(-1, wake() ? 1 : 0);
  }
  // Moves time on under the player's lock, so a thread that looks at it cannot miss the move.
  void advanceTo(std::chrono::milliseconds t) {
    {
      std::lock_guard g(*player_);
      now_ = std::chrono::duration_cast<std::chrono::microseconds>(t).count();
    }
    cv_->notify_all();
  }
  // Waits (under a generous guard) until `holds(sleepingUntil, earlyWakes)`.
  bool await(const std::function<bool(long long, int)>& holds) {
    std::unique_lock lock(m_);
    return seen_.wait_for(lock, std::chrono::seconds(60), [&] { return holds(sleepingUntil_, earlyWakes_); });
  }

 private:
  void note(long long until, int early) {
    {
      std::lock_guard g(m_);
      sleepingUntil_ = until;
      earlyWakes_ += early;
    }
    seen_.notify_all();
  }
  std::atomic<long long> now_{0};
  std::mutex* player_ = nullptr;           // set by the player's first wait, before the test moves time
  std::condition_variable* cv_ = nullptr;  // likewise
  std::mutex m_;
  std::condition_variable seen_;
  long long sleepingUntil_ = -1;  // guarded by m_; -1 while the player is awake
  int earlyWakes_ = 0;            // guarded by m_
};

TEST_F(MediaOracle, PauseHoldsThePosition) {
  makeClip("pal-vcd", "352x288", "25", at("clip.mpg"));
  auto clock = std::make_shared<SteppedPlayClock>();
  SetPlayClockForResources(clock);
  CMPEGRes r(kMediaMpegSystem);
  r.sourcePath = at("clip.mpg");
  TestSurface display, notify;
  ASSERT_EQ(r.Play(&notify, &display, 352, 288), 0);  // two seconds, a frame every 40 ms
  ASSERT_TRUE(clock->await([](long long until, int) { return until == 40'000; })) << "frame 1 never awaited";
  clock->advanceTo(std::chrono::milliseconds(120));
  ASSERT_TRUE(clock->await([](long long until, int) { return until == 160'000; })) << "frame 4 never awaited";
  EXPECT_EQ(r.GetPosition(), 3u);
  ASSERT_EQ(r.Pause(), 0);
  // The pause has reached the player once it woke before its frame was due.
  ASSERT_TRUE(clock->await([](long long, int early) { return early > 0; })) << "the pause never woke the player";
  const auto held = r.GetPosition();
  clock->advanceTo(std::chrono::seconds(10));  // well past the clip's end
  EXPECT_EQ(r.GetPosition(), held);
  EXPECT_LT(held, 49u);
  // Resumed, it sleeps until its next frame is due again: a paused player that had moved on would
  // have shown every frame and ended by then.
  r.Resume();
  ASSERT_TRUE(clock->await([&](long long until, int) {
    std::lock_guard g(notify.mu);
    return until > 10'000'000 || !notify.ends.empty();
  }));
  EXPECT_EQ(r.GetPosition(), held);
  {
    std::lock_guard g(display.mu);
    EXPECT_EQ(display.shown.size(), std::size_t{held} + 1);
  }
  r.StopPlayback();
  EXPECT_FALSE(r.IsOpen());
  std::lock_guard g(notify.mu);
  EXPECT_EQ(notify.ends, std::vector<int>{kPlayEndAborted});
}

}  // namespace
}  // namespace vcdforge
