/*
 * Plays generated WAV files through the wave audio device and checks the samples, positions, modes
 * and error codes that come back. The fixture installs a sink factory that sends the output to a
 * WAV file in a temporary folder, and clears it when the test ends. Input samples count upwards,
 * so their values alone tell which part of a file was played. A last test covers the file sink and
 * source without the device.
 */
#include <gtest/gtest.h>

#include <future>

#include "formats/media/wave_in.h"
#include "formats/media/wave_out.h"
#include "platform/core/testing/test_env.h"

using namespace media;
using platform::testing::readFile;
using platform::testing::TempDir;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A mono 16-bit WAV file at `rate` of `frames` frames counting up from 0.
Bytes countingWave(std::uint32_t rate, std::uint32_t frames) {
  Bytes b;
  auto u32 = [&](std::uint32_t v) {
    // Low byte first, as RIFF wants: the multiplication binds tighter than the shift, so the
    // shifts are 0, 8, 16 and 24.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> 8 * i));
  };
  auto u16 = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&](const char* s) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(s[i]));
  };
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the data
  // header make 36, plus two bytes a frame.
  tag("RIFF"), u32(36 + frames * 2), tag("WAVE"), tag("fmt "), u32(16);
  u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  tag("data"), u32(frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(i));
  return b;
}

class WaveDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads realTime when a sink is made, so a test may still set it in its body before
    // playing.
    SetSinkFactory([this] { return std::make_unique<WavFileSink>(dir / "out.wav", realTime); });
  }
  // The factory holds the fixture's this pointer and must not outlive it.
  void TearDown() override { SetSinkFactory(nullptr); }
  TempDir dir;
  bool realTime = false;
};

}  // namespace

// The device plays the requested range into the sink and notifies once with its id.
TEST_F(WaveDevice, PlaysRangeIntoSinkAndNotifies) {
  platform::testing::writeFile(dir / "in.wav", countingWave(8000, 8000));
  WaveAudioDevice dev;
  ASSERT_EQ(dev.Open(dir / "in.wav"), 0);
  std::promise<std::uint32_t> done;
  // At 8000 frames a second, 250 to 500 ms is frames 2000 to 4000. A second notification would
  // make set_value throw.
  ASSERT_EQ(dev.Play(250, 500, [&](std::uint32_t id) { done.set_value(id); }), 0);
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(f.get(), dev.id());
  EXPECT_EQ(dev.Mode(), WaveAudioDevice::kModeStopped);
  EXPECT_EQ(dev.PositionMs(), 500u);
  dev.Close();
  const Bytes out = readFile(dir / "out.wav");
  ASSERT_EQ(out.size(), 44u + 2000 * 2);
  for (std::uint32_t i = 0; i < 2000; ++i)
    ASSERT_EQ(out[44 + 2 * i] | out[45 + 2 * i] << 8, static_cast<int>((2000 + i) & 0xFFFF)) << i;
}

// Pause, Resume and Stop accept only the modes they apply to.
TEST_F(WaveDevice, ModesGatePauseResumeStop) {
  // Paced output keeps the five seconds of sound playing while the calls below change the mode.
  realTime = true;
  platform::testing::writeFile(dir / "in.wav", countingWave(8000, 8000 * 5));
  WaveAudioDevice dev;
  EXPECT_EQ(dev.Pause(), kMciErrDeviceNotReady) << "not open";
  ASSERT_EQ(dev.Open(dir / "in.wav"), 0);
  EXPECT_EQ(dev.Resume(), kMciErrDeviceNotReady);
  EXPECT_EQ(dev.Stop(), kMciErrDeviceNotReady);
  ASSERT_EQ(dev.Play(0, 0, nullptr), 0);
  EXPECT_EQ(dev.Resume(), kMciErrDeviceNotReady) << "playing, not paused";
  EXPECT_EQ(dev.Pause(), 0);
  EXPECT_EQ(dev.Mode(), WaveAudioDevice::kModePaused);
  EXPECT_EQ(dev.Pause(), kMciErrDeviceNotReady);
  EXPECT_EQ(dev.Resume(), 0);
  EXPECT_EQ(dev.Mode(), WaveAudioDevice::kModePlaying);
  EXPECT_EQ(dev.Stop(), 0);
  EXPECT_EQ(dev.Mode(), WaveAudioDevice::kModeStopped);
  EXPECT_LT(dev.PositionMs(), 5000u);
}

TEST_F(WaveDevice, RefusesWhatItCannotPlay) {
  WaveAudioDevice dev;
  EXPECT_EQ(dev.Open(""), kMciErrFilenameRequired);
  EXPECT_EQ(dev.Open(dir / "missing.wav"), kMciErrFileNotFound);
  // A RIFF header of size 4 that holds the WAVE tag and no chunks at all.
  platform::testing::writeFile(dir / "bad.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  EXPECT_EQ(dev.Open(dir / "bad.wav"), kMciErrInvalidFile);
  EXPECT_FALSE(dev.isOpen());
}

// The WAV file sink and source refuse what is no file instead of blocking.
TEST(WaveFiles, WhatIsNoFileIsRefused) {
  TempDir dir;
  const PcmFormat cd{};
  for (const auto& [kind, path] : platform::testing::notFiles(dir.path())) {
    SCOPED_TRACE(std::string(kind) + " " + path.string());
    EXPECT_EQ(WavFileSink(path).Open(cd), kMciErrOutputsUnsuitable);
    EXPECT_EQ(WavFileSource(path).Open(cd), kMciErrOutputsUnsuitable);
  }
}
