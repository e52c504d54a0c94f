// A conversion on a worker thread held while the user is asked, then resumed or stopped.
#include <gtest/gtest.h>

#include <thread>

#include "apps/vcdforge/build/form2.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using Bytes = std::vector<std::uint8_t>;

void writeStream(const fs::path& p, int packs) {
  Bytes one{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91, 0, 0, 1, 0xE0, 0, 10};
  one.resize(kForm2DataSize, 0x55);
  Bytes all;
  for (int i = 0; i < packs; ++i) all.insert(all.end(), one.begin(), one.end());
  pt::writeFile(p, all);
}

TEST(Form2Worker, HeldThenResumedOrStopped) {
  pt::TempDir dir;
  writeStream(dir / "in.mpg", 400);
  for (bool stop : {false, true}) {
    const fs::path out = dir / (stop ? "stopped.dat" : "resumed.dat");
    ConversionPause pause;
    pause.Pause();
    std::atomic<int> percent{0};
    platform::Result result = platform::Result::error(platform::Errc::busy, "not run");
    std::jthread worker([&](std::stop_token token) {
      result = ConvertMpegToForm2(dir / "in.mpg", out, {.fileNumber = 1},
                                  {.percent = &percent, .pause = &pause, .stop = token});
    });
    // Stopped or resumed once it is held, not before it comes to the pause.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pause.Holding() && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(pause.Holding()) << "the conversion never came to the pause";
    if (stop)
      worker.request_stop();
    else
      pause.Resume();
    worker.join();
    if (stop) {
      EXPECT_EQ(result.code(), platform::Errc::canceled);
      EXPECT_FALSE(fs::exists(out));
    } else {
      ASSERT_TRUE(result.isOk()) << result.message();
      EXPECT_EQ(fs::file_size(out), (400u + 75u) * kForm2SectorSize);
      EXPECT_EQ(percent, 100);
    }
  }
}

// With the conversion's own reading and writing threads or without: a stop leaves them stopped too.
TEST(Form2Worker, StopWhileRunningEndsBetweenSectors) {
  pt::TempDir dir;
  writeStream(dir / "in.mpg", 3000);
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "on the worker alone");
    std::atomic<int> percent{0};
    std::atomic<bool> ended{false};  // the result is the worker's until then
    platform::Result result;
    std::jthread worker([&](std::stop_token token) {
      result = detail::ConvertMpegToForm2(dir / "in.mpg", dir / "out.dat", {}, 64 * 1024, threaded,
                                          {.percent = &percent, .stop = token});
      ended = true;
    });
    while (percent == 0 && !ended) std::this_thread::yield();
    worker.request_stop();
    worker.join();
    // It may have finished first on a fast machine; either way the result is whole or nothing.
    if (result.isOk())
      EXPECT_EQ(fs::file_size(dir / "out.dat"), (3000u + 75u) * kForm2SectorSize);
    else
      EXPECT_FALSE(fs::exists(dir / "out.dat"));
    fs::remove(dir / "out.dat");
  }
}

}  // namespace
}  // namespace vcdforge
