// Progress and abort from another thread while a track is written.
#include <atomic>
#include <thread>

#include "recorder/burnerdrv/tests/recording_fixture.h"

namespace burnerdrv::testing {
namespace {

TEST_F(RecordingTest, ProgressPolledFromAnotherThreadAndAbort) {
  const fs::path image = iso("big");
  // The writer holds still until trackio has seen the abort, so the abort is trackio's to report.
  writer_->stall(true);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writer_->stall(false);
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
