// The simulated recorder: its fixed answers, the timing and progress of a simulated track, and
// fixation.
#include <gtest/gtest.h>

#include <vector>

#include "model/device/null_device.h"
#include "platform/core/byte_order.h"
#include "platform/core/handle_table.h"
#include "platform/core/profile.h"
#include "platform/core/testing/test_env.h"

namespace device {
namespace {

// Runs the null device against recorded time: callbacks and a replaced sleeper write down what
// happens, and the tests compare those records with exact sequences. Settings go through the
// profile, the track description through the device's setters, and WriteTrack then reports back
// through the registered callbacks. The records are cleared before each test and again before each
// simulated track, since they otherwise accumulate.
struct Call {
  std::int32_t phase;
  std::uint32_t user, position;
  bool operator==(const Call&) const = default;
};
// Global because the callbacks are plain functions and cannot carry a fixture pointer.
std::vector<Call> g_calls;
std::vector<std::uint32_t> g_done;

std::int32_t onProgress(std::int32_t phase, std::uint32_t user, std::uint8_t* block) {
  g_calls.push_back({phase, user, platform::le::get32(block + CNullDevice::kTrackOffsetAt)});
  return 0;
}
void onDone(std::uint32_t user) { g_done.push_back(user); }

class NullDeviceTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    g_calls.clear();
    g_done.clear();
    // The table receives the address of the fixture's member, not of the function, so the member
    // must outlive the registration; TearDown removes both handles before the fixture goes away.
    progress_ = platform::HandleTable::process().add(&progressFn_);
    done_ = platform::HandleTable::process().add(&doneFn_);
    // Notes the requested milliseconds instead of waiting, so delays of several seconds cost no
    // test time.
    device_.SetSleeper([this](std::chrono::milliseconds ms) { sleeps_.push_back(int(ms.count())); });
  }
  void TearDown() override {
    platform::HandleTable::process().remove(progress_);
    platform::HandleTable::process().remove(done_);
    HomeFixture::TearDown();
  }
  void set(const char* section, const char* name, int value) {
    ASSERT_TRUE(platform::Profile().WriteProfileInt(section, name, value).isOk());
  }
  // Attributes and source must be set before WriteTrack, which works from the device's held
  // copies. The values 77 and 88 differ so that a mix-up of the two callbacks would show.
  void write(std::uint32_t length, std::uint16_t blockSize) {
    common::TrackAttributes t;
    t.SetBlockSize(blockSize);
    device_.SetTrackAttributes(t);
    TrackWriterSource s;
    s.trackLength = length;
    s.progressCallback = progress_;
    s.progressValue = 77;
    s.completionCallback = done_;
    s.completionValue = 88;
    device_.SetSource(s);
    EXPECT_TRUE(device_.WriteTrack());
  }

  TrackProgressCallback progressFn_ = &onProgress;
  TrackCompletionCallback doneFn_ = &onDone;
  std::uint32_t progress_ = 0, done_ = 0;
  std::vector<int> sleeps_;
  CNullDevice device_;
};

TEST_F(NullDeviceTest, AnswersAsABlankDiscInAReadyRecorder) {
  EXPECT_TRUE(device_.IsNullDevice());
  EXPECT_STREQ(device_.GetDriveName(), "Null Device");
  EXPECT_EQ(device_.GetDriverLibraryName(), "Null Device");
  DriveCaps caps;
  // Of these three bits only 0x0400 survives the call; 0x0001 and 0x8000 are cleared.
  caps.flags = 0x0400 | 0x0001 | 0x8000;
  device_.GetDriveCaps(caps);
  EXPECT_EQ(caps.flags, 0x083C | 0x0400);
  EXPECT_EQ(caps.moreFlags, 0x0010);
  EXPECT_EQ(caps.speedMask, 0);
  set("Advanced", "SimulateTwoSpeed", 1);
  DriveCaps two;
  device_.GetDriveCaps(two);
  EXPECT_EQ(two.flags, 0x083E);
  EXPECT_EQ(two.speedMask, 3);

  CMediaInfo media;
  media.flags = 0x0012;
  media.discKind = 2;
  // The answer is 0, the same disc, although 1234 is expected and the reported id is 0xDEAD.
  EXPECT_EQ(device_.ConfirmMedia(media, 1234, 1), 0);
  EXPECT_EQ(media.blocks, 333375u);
  EXPECT_EQ(media.flags, 0x0011);
  EXPECT_EQ(media.lastSession, 1);
  EXPECT_EQ(media.discId, 0xDEADu);
  EXPECT_EQ(media.discKind, 2);
  EXPECT_TRUE(device_.IsDriveReady());
  EXPECT_EQ(device_.GetErrorCount(), 0);
  EXPECT_EQ(device_.GetError(0), nullptr);
  EXPECT_EQ(device_.GetNextWriteAddress(0, 1, 1), 0);
  WriterMemoryInfo info;
  // 0x0070 sets all three refusal bits, so the zero afterwards proves the device clears them.
  info.answerFlags = 0x0070;
  info.answers[1] = 5;
  EXPECT_TRUE(device_.CheckWriterMemory(info));
  EXPECT_EQ(info.answerFlags, 0);
  EXPECT_EQ(info.answers[1], 0);
}

// With 100 blocks of 2048 bytes a step is 204800, so 500000 bytes are reported at 0, 204800,
// 409600 and then 500000, the third step being cut at the length. Each phase 0 call comes with one
// sleep of the delay in seconds; phase 1 adds none.
TEST_F(NullDeviceTest, SimulatedTracks) {
  struct Case {
    const char* what;
    int delay, blocks;
    std::uint32_t length;
    std::uint16_t blockSize;
    std::vector<Call> calls;
    std::vector<int> sleeps;
  } cases[] = {
      {"1,000,000 bytes in steps of 500 blocks",
       1,
       500,
       1000000,
       2048,
       {{0, 77, 0}, {0, 77, 1000000}, {1, 77, 1000000}},
       {1000, 1000}},
      {"smaller steps",
       2,
       100,
       500000,
       2048,
       {{0, 77, 0}, {0, 77, 204800}, {0, 77, 409600}, {0, 77, 500000}, {1, 77, 500000}},
       {2000, 2000, 2000, 2000}},
      {"no delay: only the completion", 0, 500, 1000000, 2048, {}, {}},
      {"length 0", 1, 500, 0, 2048, {{0, 77, 0}, {1, 77, 0}}, {1000}},
      {"a step of 0 blocks ends the track at once", 1, 0, 1000000, 2048, {{0, 77, 1000000}, {1, 77, 1000000}}, {1000}},
      {"a block size of 0 too", 1, 500, 1000000, 0, {{0, 77, 1000000}, {1, 77, 1000000}}, {1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set("Null Device", "ProgressDelay", c.delay);
    set("Null Device", "ProgressBlocks", c.blocks);
    g_calls.clear();
    g_done.clear();
    sleeps_.clear();
    std::uint32_t before = 0xAAAA;
    std::uint16_t level = 0xBB;
    // Taken before the write because a track without delay leaves the progress alone: that case
    // still finds the 500000 and 100 of the case before it, so the order of the cases matters.
    device_.GetProgressParams(&before, &level);
    write(c.length, c.blockSize);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(sleeps_, c.sleeps);
    EXPECT_EQ(g_done, std::vector<std::uint32_t>{88});
    std::uint32_t position = 0;
    std::uint16_t after = 0;
    device_.GetProgressParams(&position, &after);
    if (c.delay == 0) {
      EXPECT_EQ(position, before);  // left as they were
      EXPECT_EQ(after, level);
    } else {
      EXPECT_EQ(position, c.length);
      EXPECT_EQ(after, 100);
    }
  }
}

TEST_F(NullDeviceTest, FixationWaitsUnlessFlagged) {
  EXPECT_TRUE(device_.FixateSession(1));
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_TRUE(device_.FixateSession(0));
  // With no FixateDelay set, the wait is 2000 ms.
  EXPECT_EQ(sleeps_, std::vector<int>{2000});
  set("Null Device", "FixateDelay", 0);
  EXPECT_TRUE(device_.FixateSession(0));
  // Still one entry, the earlier 2000: the sleeps are not cleared in between, so a delay of 0
  // added none.
  EXPECT_EQ(sleeps_.size(), 1u);
}

}  // namespace
}  // namespace device
