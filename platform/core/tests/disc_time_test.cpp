// Disc time against hand-worked minutes:seconds:frames, as a length and as a logical block address.
#include "platform/core/disc_time.h"

#include <gtest/gtest.h>

namespace {

using platform::Msf;

struct Case {
  Msf time;
  std::uint32_t blocks;  // counted from 00:00:00
  std::int32_t lba;      // counted from 00:02:00
};

// A second holds 75 frames, so 10:30:40 is (10 * 60 + 30) * 75 + 40 = 47290 blocks, and its
// address is 150 less, 47140.
constexpr Case kCases[] = {
    {{0, 0, 0}, 0, -150},
    {{0, 1, 74}, 149, -1},
    {{0, 2, 0}, 150, 0},
    {{0, 2, 1}, 151, 1},
    {{0, 59, 74}, 4499, 4349},
    {{1, 0, 0}, 4500, 4350},
    {{10, 30, 40}, 47290, 47140},
    {{74, 0, 0}, 333000, 332850},
    {{74, 59, 74}, 337499, 337349},
    {{79, 59, 74}, 359999, 359849},
    {{99, 59, 74}, 449999, 449849},
};

TEST(DiscTime, LengthsAndAddressesReadAsMinutesSecondsFrames) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.time.minute << ":" << c.time.second << ":" << c.time.frame);
    EXPECT_EQ(c.time.blocks(), c.blocks);
    EXPECT_EQ(c.time.lba(), c.lba);
    EXPECT_EQ(Msf::fromBlocks(c.blocks), c.time);
    EXPECT_EQ(Msf::fromLba(c.lba), c.time);
  }
}

TEST(DiscTime, AnAddressBeforeTheFirstSecondsReadsAsZero) {
  // -150 is 00:00:00, so -151 is the first address with no time of its own; it clamps instead of
  // wrapping to a huge time.
  EXPECT_EQ(Msf::fromLba(-151), (Msf{0, 0, 0}));
  EXPECT_EQ(Msf::fromLba(-100000), (Msf{0, 0, 0}));
}

TEST(DiscTime, FramesRoundToTheNearestHundredth) {
  // 37 frames are 49.33 hundredths and give 49, 38 are 50.67 and give 51; the last frame, 98.67,
  // gives 99, so the result keeps to two digits.
  struct {
    std::uint32_t frame, hundredths;
  } const cases[] = {{0, 0}, {1, 1}, {3, 4}, {37, 49}, {38, 51}, {60, 80}, {74, 99}};
  for (const auto& c : cases) EXPECT_EQ((Msf{0, 0, c.frame}.hundredths()), c.hundredths) << c.frame;
}

}  // namespace
