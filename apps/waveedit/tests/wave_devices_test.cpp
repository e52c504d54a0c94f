// The editor's wave output on formats/media's sinks: buffers played in order into a WAV file,
// the answers of a closed device, formats asked without opening, and ALSA's "null" PCM.
#include "apps/waveedit/model/wave_devices.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using media::SetSinkFactory;

// Collects the lengths of finished buffers. The device's callback may add to them while the test
// is counting, so both sides take the mutex.
struct Returned {
  std::mutex m;
  std::vector<std::uint32_t> lengths;
  std::size_t count() {
    std::lock_guard<std::mutex> g(m);
    return lengths.size();
  }
};

// Polls every 5 ms for at most 10 seconds, so a lost buffer fails the test instead of hanging it.
// The condition is asked once more at the end, and that answer is returned.
bool waitFor(const std::function<bool()>& done) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !done() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

class DeviceTest : public ::testing::Test {
 protected:
  // The factory and the format table outlive a single test. Left in place, a factory that captured
  // a test's locals by reference would be called after they are gone.
  void TearDown() override {
    SetSinkFactory(nullptr);
    SetAcceptedFormats(nullptr);
  }
  // The callback owns the header it is given: it notes the length and deletes it. It also holds a
  // pointer to the fixture, so the device must not outlive the fixture.
  CWaveDevice::Done collect() {
    return [this](WaveHeader* h) {
      std::lock_guard<std::mutex> g(returned.m);
      returned.lengths.push_back(h->length);
      delete h;
    };
  }
  platform::testing::TempDir dir;
  Returned returned;
};

TEST_F(DeviceTest, AClosedDeviceAndItsEdges) {
  int made = 0;
  SetSinkFactory([&] {
    ++made;
    return std::make_unique<media::NullSink>();
  });
  CWaveOutDevice out(1024, collect());
  // Closing a device that is not open returns false, both before the first Open and after a Close
  // that succeeded.
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.GetPosition(kTimeSamples), 0u);
  // Formats are asked of the table, and nothing is opened for the question.
  SetAcceptedFormats([](const WaveFormat& f, bool) { return !(f.bitsPerSample == 8 && f.channels == 2); });
  WaveFormat stereo8{1, 2, 8000, 16000, 2, 8};
  WaveFormat stereo16{1, 2, 8000, 32000, 4, 16};
  EXPECT_FALSE(out.IsFormatSupported(stereo8));
  EXPECT_TRUE(out.IsFormatSupported(stereo16));
  EXPECT_FALSE(out.Open(stereo8));
  // The refused format must be turned down before the sink factory is called, so the count is
  // still 0.
  EXPECT_EQ(made, 0);
  ASSERT_TRUE(out.Open(stereo16));
  EXPECT_EQ(made, 1);
  // An empty request gives an empty buffer; an unknown unit gives 0.
  CDataBlock block(0, {8000, 2, 2}, 1024);
  block.length_ = 1024;
  // The last two numbers are the start and end of the range in bytes, so 100 to 100 asks for
  // nothing.
  PlayRequest empty{nullptr, &block, 0, 1, 0, 100, 100};
  WaveHeader* h = out.PrepareHeader(block, &empty);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->length, 0u);
  // This header was never queued, so the test hands it back itself.
  EXPECT_TRUE(out.UnprepareHeader(h));
  PlayRequest part{nullptr, &block, 0, 1, 0, 0, 400};
  ASSERT_TRUE(out.Queue(block, &part));
  ASSERT_TRUE(waitFor([&] { return returned.count() == 1; }));
  EXPECT_EQ(out.GetPosition(kTimeBytes), 400u);
  EXPECT_EQ(out.GetPosition(kTimeSamples), 100u);
  // The 400 bytes are 100 frames of 4 bytes. At 8000 Hz that is 12.5 ms, which is cut to 12.
  EXPECT_EQ(out.GetPosition(kTimeMs), 12u);
  EXPECT_EQ(out.GetPosition(8), 0u);
  EXPECT_TRUE(out.Close());
  EXPECT_FALSE(out.Close());
}

// Paused buffers stay queued; Reset returns them all; what played is in the file in order.
TEST_F(DeviceTest, BuffersPlayInOrderAndResetReturnsTheRest) {
  const auto path = dir / "out.wav";
  SetSinkFactory([&] { return std::make_unique<media::WavFileSink>(path); });
  CWaveOutDevice out(256, collect());
  ASSERT_TRUE(out.Open(WaveFormat{1, 1, 8000, 16000, 2, 16}));
  std::vector<CDataBlock> blocks;
  std::vector<PlayRequest> requests(4);
  for (std::uint32_t i = 0; i < 4; ++i) {
    blocks.emplace_back(i, BlockFormat{8000, 2, 1}, 256);
    // Each block starts 16 higher than the one before, so blocks played in the wrong order would
    // show in the file.
    for (std::uint32_t k = 0; k < 256; ++k) blocks.back().data()[k] = static_cast<std::uint8_t>(i * 16 + k);
    blocks.back().length_ = 256;
  }
  // The blocks are all built before a request takes the address of one, since growing the vector
  // could move them.
  for (std::uint32_t i = 0; i < 2; ++i) {
    // The first block starts at byte 6, three 16-bit samples in, to show that the start of a
    // request is respected.
    requests[i] = {nullptr, &blocks[i], i, 1, 3, i == 0 ? 6 : 0, 256};
    ASSERT_TRUE(out.Queue(blocks[i], &requests[i]));
  }
  // Both buffers must be back before Pause. Otherwise the pause could catch one of them and the
  // file's contents would depend on timing.
  ASSERT_TRUE(waitFor([&] { return returned.count() == 2; }));
  ASSERT_TRUE(out.Pause());
  for (std::uint32_t i = 2; i < 4; ++i) {
    requests[i] = {nullptr, &blocks[i], i, 1, 3, 0, 256};
    ASSERT_TRUE(out.Queue(blocks[i], &requests[i]));
  }
  EXPECT_EQ(returned.count(), 2u);
  ASSERT_TRUE(out.Reset());
  // There is no waiting here: Reset must have returned the two paused buffers by the time it comes
  // back.
  EXPECT_EQ(returned.count(), 4u);
  EXPECT_TRUE(out.Close());
  // Only the first two blocks were played, so the file holds 250 + 256 = 506 bytes and nothing of
  // the two that Reset returned.
  std::vector<std::uint8_t> expected(blocks[0].data() + 6, blocks[0].data() + 256);
  expected.insert(expected.end(), blocks[1].data(), blocks[1].data() + 256);
  const auto frames = testing::pythonFrames(path);
  EXPECT_EQ(frames, expected);
}

TEST_F(DeviceTest, AlsaNullPcmPlaysOneSecond) {
  SetSinkFactory([] { return std::make_unique<media::AlsaSink>("null"); });
  CWaveOutDevice out(44100, collect());
  ASSERT_TRUE(out.Open(WaveFormat{1, 2, 44100, 176400, 4, 16}));
  std::vector<CDataBlock> blocks;
  std::vector<PlayRequest> requests(4);
  for (std::uint32_t i = 0; i < 4; ++i) {
    blocks.emplace_back(i, BlockFormat{44100, 2, 2}, 44100);
    std::fill(blocks.back().data(), blocks.back().data() + 44100, 0);
    blocks.back().length_ = 44100;
    requests[i] = {nullptr, &blocks[i], i, 1, 3, 0, 44100};
    ASSERT_TRUE(out.Queue(blocks[i], &requests[i]));
  }
  ASSERT_TRUE(waitFor([&] { return returned.count() == 4; }));
  // Four buffers of 44100 bytes make 176400 bytes, which is 44100 frames of 4 bytes, or one
  // second.
  EXPECT_EQ(out.GetPosition(kTimeSamples), 44100u);
  EXPECT_TRUE(out.Close());
}

// Recording from a WAV file: buffers fill in order once started; the one the input runs dry in
// stays until Reset hands it back with what it holds, then the rest come back empty.
TEST_F(DeviceTest, InputFillsInOrderAndResetReturnsThePartOfABuffer) {
  const auto path = dir / "in.wav";
  const auto data = testing::writeWave(path, 1, 2, 8000, 300);  // 600 bytes
  // Tells when the input has run dry.
  struct Source : media::WavFileSource {
    // The flag belongs to the test and is held by reference, because the device takes over the
    // source and the test cannot reach it afterwards.
    Source(std::filesystem::path p, std::atomic<bool>& d) : WavFileSource(std::move(p)), dry(d) {}
    std::size_t Read(std::span<std::uint8_t> out) override {
      const std::size_t got = WavFileSource::Read(out);
      // Getting fewer bytes than asked for means that the file has run out.
      if (got < out.size()) dry = true;
      return got;
    }
    std::atomic<bool>& dry;
  };
  std::atomic<bool> dry{false};
  media::SetSourceFactory([&] { return std::make_unique<Source>(path, dry); });
  std::mutex m;
  std::vector<std::uint32_t> recorded;
  CWaveInDevice in(256, [&](WaveHeader* h) {
    std::lock_guard<std::mutex> g(m);
    recorded.push_back(h->recorded);
    delete h;
  });
  EXPECT_FALSE(in.IsOutput());
  EXPECT_FALSE(in.Open(WaveFormat{1, 2, 8000, 32000, 4, 16}));  // not the file's format
  ASSERT_TRUE(in.Open(WaveFormat{1, 1, 8000, 16000, 2, 16}));
  std::vector<CDataBlock> blocks;
  for (std::uint32_t i = 0; i < 4; ++i) blocks.emplace_back(i, BlockFormat{8000, 2, 1}, 256);
  // The device records straight into the blocks, as the check of blocks[2] below relies on, so the
  // vector must be complete before the first Queue.
  for (CDataBlock& b : blocks) ASSERT_TRUE(in.Queue(b, nullptr));
  std::this_thread::yield();
  {
    // The inner scope releases the mutex before Start and Reset, because the callback takes it
    // too.
    std::lock_guard<std::mutex> g(m);
    EXPECT_TRUE(recorded.empty());  // nothing before Start
  }
  ASSERT_TRUE(in.Start());
  // An earlier Reset could cut the recording short, and the lengths would then vary from run to
  // run.
  ASSERT_TRUE(waitFor([&] { return dry.load(); }));
  ASSERT_TRUE(in.Reset());
  // The 600 bytes fill two buffers of 256 and leave 88 for the third, so the fourth comes back
  // with 0.
  EXPECT_EQ(recorded, (std::vector<std::uint32_t>{256, 256, 88, 0}));
  // The third block continues at byte 2 * 256 = 512 of the recorded data.
  EXPECT_TRUE(std::equal(blocks[2].data(), blocks[2].data() + 88, data.begin() + 512));
  EXPECT_TRUE(in.Close());
  // TearDown resets only the sink side, so the source factory, which refers to this test's locals,
  // is put back here.
  media::SetSourceFactory(nullptr);
}

// ALSA's "null" PCM as the input: a second of silence fills the buffers.
TEST_F(DeviceTest, AlsaNullPcmRecords) {
  media::SetSourceFactory([] { return std::make_unique<media::AlsaSource>("null"); });
  std::mutex m;
  std::vector<std::uint32_t> recorded;
  CWaveInDevice in(44100, [&](WaveHeader* h) {
    std::lock_guard<std::mutex> g(m);
    recorded.push_back(h->recorded);
    delete h;
  });
  ASSERT_TRUE(in.Open(WaveFormat{1, 2, 44100, 176400, 4, 16}));
  std::vector<CDataBlock> blocks;
  for (std::uint32_t i = 0; i < 4; ++i) blocks.emplace_back(i, BlockFormat{44100, 2, 2}, 44100);
  for (CDataBlock& b : blocks) ASSERT_TRUE(in.Queue(b, nullptr));
  ASSERT_TRUE(in.Start());
  // The condition locks the mutex on every poll, since the callback may be adding to the vector at
  // that moment.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> g(m);
    return recorded.size() == 4;
  }));
  // Each buffer holds a quarter of a second at 176400 bytes a second, and all four must come back
  // full without a Reset.
  EXPECT_EQ(recorded, (std::vector<std::uint32_t>(4, 44100)));
  EXPECT_TRUE(in.Close());
  media::SetSourceFactory(nullptr);
}

}  // namespace
}  // namespace waveedit
