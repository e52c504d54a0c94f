// Preview playback into the WAV-file sink: no sound card needed.
#include <gtest/gtest.h>

#include <future>

#include "engine_test_support.h"
#include "formats/media/wave_out.h"
#include "model/engine/wave_file.h"
#include "wave_fixture.h"

namespace engine::testing {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;

class WavePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    media::SetSinkFactory([this] { return std::make_unique<media::WavFileSink>(dir / "played.wav", realTime); });
    WaveSpec s;
    s.channels = 2, s.rate = 44100;
    for (std::uint32_t i = 0; i < 75u * 588 * 2; ++i) put16(s.data, i * 3);  // 75 blocks
    source = s.data;
    writeFile(dir / "src.wav", buildWave(s));
  }
  void TearDown() override { media::SetSinkFactory(nullptr); }
  ScopedEnvironment env;
  TempDir dir;
  WaveBytes source;
  bool realTime = false;
};

}  // namespace

// The sink receives the source's samples from the start block on; the notification names the
// device, which OnMciNotify then closes.
TEST_F(WavePlay, PlaysFromStartBlock) {
  CWaveFile w((dir / "src.wav").string());
  std::promise<std::uint32_t> ended;
  ASSERT_EQ(w.Play([&](std::uint32_t id) { ended.set_value(id); }, 15, 0), 0);
  const std::uint32_t device = w.GetDevice();
  ASSERT_NE(device, 0u);
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(w.OnMciNotify(device + 1), 0);
  EXPECT_EQ(w.OnMciNotify(f.get()), 1);
  EXPECT_EQ(w.GetDevice(), 0u);
  const WaveBytes played = readFile(dir / "played.wav");
  ASSERT_GE(played.size(), 44u);
  EXPECT_EQ(WaveBytes(played.begin() + 44, played.end()), WaveBytes(source.begin() + 15 * 2352, source.end()));
}

// Pause only while playing, Resume only while paused, Stop only while playing; Stop closes the
// device whatever it answers.
TEST_F(WavePlay, PauseResumeStop) {
  realTime = true;  // a second of sound lasts a second
  CWaveFile w((dir / "src.wav").string());
  EXPECT_EQ(w.Pause(), wave_error::kNotReady);
  EXPECT_EQ(w.Stop(), wave_error::kNotReady);
  ASSERT_EQ(w.Play(nullptr, 0, 0), 0);
  EXPECT_EQ(w.Resume(), wave_error::kNotReady);
  EXPECT_EQ(w.Pause(), 0);
  EXPECT_EQ(w.Pause(), wave_error::kNotReady);
  EXPECT_EQ(w.Resume(), 0);
  EXPECT_EQ(w.Stop(), 0);
  EXPECT_EQ(w.GetDevice(), 0u);

  ASSERT_EQ(w.Play(nullptr, 0, 0), 0);
  EXPECT_EQ(w.Pause(), 0);
  EXPECT_LT(w.GetPlayPosition(), 75u);
  EXPECT_EQ(w.Stop(), wave_error::kNotReady) << "paused, not playing";
  EXPECT_EQ(w.GetDevice(), 0u) << "closed all the same";
  EXPECT_EQ(w.GetPlayPosition(), 0u);
  EXPECT_EQ(w.GetPlayVolume(), 0xFFFFFFFFu);
}

TEST_F(WavePlay, PlayWithoutFile) {
  CWaveFile w;
  EXPECT_EQ(w.Play(nullptr, 0, 0), wave_error::kNoFileName);
}

}  // namespace engine::testing
