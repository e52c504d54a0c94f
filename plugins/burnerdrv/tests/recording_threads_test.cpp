// Progress and abort from another thread while a track is written.
#include <atomic>
#include <thread>

#include "plugins/burnerdrv/tests/recording_fixture.h"

namespace burnerdrv::testing {
namespace {

TEST_F(RecordingTest, ProgressPolledFromAnotherThreadAndAbort) {
  // A recorder taking 4 MB/s and a 6 MB image: the track outlasts the pre-fill and the first rounds.
  makeRecorder("", 4 << 20);
  const fs::path filler = home() / "filler.bin";
  platform::testing::writeFile(filler, Bytes(6 << 20, 0x3C));
  const fs::path image = iso("big", {filler.string()});
  std::atomic<bool> done{false};
  std::atomic<std::uint32_t> seen{0};
  std::thread poll([&] {
    while (!done) {
      std::uint32_t progress = 0;
      std::uint16_t level = 0;
      drive_->GetProgressParams(&progress, &level);
      // Once the writer has started, one abort.
      if (progress && !seen.exchange(progress)) {
        drive_->SetAbortFlag();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int r = writeTrack(1, {image}, 150);
  done = true;
  poll.join();
  EXPECT_EQ(r, 0);
  bool aborted = false;
  for (int i = 0; i < drive_->GetErrorCount(); ++i)
    if (auto* w = dynamic_cast<const GeneralErrorWord*>(drive_->ErrorAt(i)); w && w->word == 32740) aborted = true;
  EXPECT_TRUE(aborted);
  EXPECT_NE(seen.load(), 0u);
}

}  // namespace
}  // namespace burnerdrv::testing
