// The simulated recorder's progress polled from another thread while a track is written.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/device/null_device.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace device {
namespace {

class NullDeviceThreads : public platform::testing::HomeFixture {};

TEST_F(NullDeviceThreads, ProgressPolledWhileWriting) {
  // The setting is stored before the device exists, so it is in place for the whole write.
  ASSERT_TRUE(platform::Profile().WriteProfileInt("Null Device", "ProgressBlocks", 1).isOk());
  CNullDevice device;
  // Each wait lasts 200 microseconds whatever the device asked for, so the write ends quickly yet
  // still leaves the poller time to look in between.
  device.SetSleeper([](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  common::TrackAttributes t;
  t.SetBlockSize(2048);
  device.SetTrackAttributes(t);
  TrackWriterSource s;
  s.trackLength = 2048 * 200;
  device.SetSource(s);
  // Only this flag is shared while both threads run; last and backwards belong to the poller until
  // join() hands them back.
  std::atomic<bool> writing{true};
  std::uint32_t last = 0;
  bool backwards = false;
  std::thread poller([&] {
    while (writing.load()) {
      std::uint32_t position = 0;
      std::uint16_t level = 0;
      device.GetProgressParams(&position, &level);
      backwards = backwards || position < last;
      last = position;
    }
  });
  // EXPECT, not ASSERT: an early return here would destroy a joinable thread and terminate the
  // program.
  EXPECT_TRUE(device.WriteTrack());
  writing = false;
  poller.join();
  EXPECT_FALSE(backwards);
  std::uint32_t position = 0;
  device.GetProgressParams(&position, nullptr);
  EXPECT_EQ(position, 2048u * 200);
}

}  // namespace
}  // namespace device
