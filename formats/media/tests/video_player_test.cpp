// The video player on a fake clock: frames in order, pause, one end callback, and the sound of
// the play in a WAV file that soxi and sox measure.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "formats/media/video.h"
#include "formats/media/wave_out.h"
#include "platform/core/testing/media_oracles.h"
#include "platform/core/testing/test_env.h"

namespace media {
namespace {

namespace pt = platform::testing;

class VideoPlayerTest : public ::testing::Test {
 protected:
  // Two seconds of 25 frames a second with a 44.1 kHz stereo tone.
  std::string clip() {
    const std::string mpg = (dir / "clip.mpg").string();
    pt::makeVcdClip(pt::vcdTargets()[1], mpg, "2");
    return mpg;
  }
  static std::string soxi(const std::string& option, const std::string& file) {
    std::string out;
    EXPECT_EQ(pt::runTool({pt::findTool("soxi"), option, file}, &out), 0) << out;
    return out.substr(0, out.find_first_of("\r\n"));
  }
  pt::TempDir dir;
};

// The fake clock, telling how often the player has read the time: once as it starts, and once as
// it notes where a pause began, before it sleeps until the resume.
class ReadCountingClock : public ImmediatePlayClock {
 public:
  std::chrono::microseconds now() override {
    {
      std::lock_guard g(m_);
      ++reads_;
    }
    read_.notify_all();
    return ImmediatePlayClock::now();
  }
  bool awaitReads(int n) {
    std::unique_lock lock(m_);
    return read_.wait_for(lock, std::chrono::seconds(60), [&] { return reads_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable read_;
  int reads_ = 0;  // guarded by m_
};

TEST_F(VideoPlayerTest, DeliversFramesInOrderOnAFakeClock) {
  const std::string mpg = clip();
  auto clock = std::make_shared<ReadCountingClock>();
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
        if (n == 10) player.Pause();
      },
      [&](bool done) {
        std::lock_guard g(m);
        ++ends;
        completed = done;
      }));
  // Paused at frame 10: the position holds once the player has taken the pause (a player that
  // went on would have shown every frame at once on this clock).
  EXPECT_TRUE(clock->awaitReads(2)) << "the player never noted the pause";
  EXPECT_TRUE(player.paused());
  EXPECT_EQ(player.position(), 10);
  {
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

TEST_F(VideoPlayerTest, SoundOfThePlayGoesToTheSink) {
  REQUIRE_TOOL(soxiTool, "soxi");
  const std::string mpg = clip();
  struct Case {
    const char* name;
    std::int64_t from;
    std::int64_t stopAt;  // -1: play to the end
    double seconds;
  };
  // Stopped while frame 10 is shown, the sound of frames 0 to 10 has gone out.
  for (const Case& c :
       {Case{"whole", 0, -1, 2.0}, Case{"from frame 25", 25, -1, 1.0}, Case{"stopped at frame 10", 0, 10, 11 * 0.04}}) {
    SCOPED_TRACE(c.name);
    const std::string wav = (dir / (std::string(c.name) + ".wav")).string();
    VideoPlayer player(VideoFile::Open(mpg), std::make_shared<ImmediatePlayClock>());
    ASSERT_TRUE(player.SetSoundSink(std::make_unique<WavFileSink>(wav)));
    std::mutex m;
    int ends = 0;
    bool completed = false;
    ASSERT_TRUE(player.Play(
        c.from,
        [&](const VideoPicture&, std::int64_t n) {
          if (n == c.stopAt) player.Pause();
        },
        [&](bool done) {
          std::lock_guard g(m);
          ++ends;
          completed = done;
        }));
    if (c.stopAt >= 0) {
      for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
           !player.paused() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_FALSE(player.SetSoundSink(nullptr));  // not while playing
      player.Stop();
    }
    ASSERT_TRUE(player.WaitForEnd(std::chrono::seconds(30)));
    {
      std::lock_guard g(m);
      EXPECT_EQ(ends, 1);
      EXPECT_EQ(completed, c.stopAt < 0);
    }
    EXPECT_NEAR(std::stod(soxi("-D", wav)), c.seconds, 0.1);
    EXPECT_EQ(soxi("-c", wav), "2");
    EXPECT_EQ(soxi("-r", wav), "44100");
    // The tone (ffmpeg's sine is an eighth of full scale), not silence of the right length.
    std::string stat;
    ASSERT_EQ(pt::runTool({pt::findTool("sox"), wav, "-n", "stat"}, &stat), 0) << stat;
    const auto at = stat.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_GT(std::stod(stat.substr(at + 18)), 0.05) << stat;
  }
}

}  // namespace
}  // namespace media
