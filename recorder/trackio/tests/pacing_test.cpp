#include "recorder/trackio/pacing.h"

#include <gtest/gtest.h>

#include "recorder/trackio/track_writer.h"

namespace trackio {
namespace {

TEST(Pacing, BurstLimitAndPauseFollowTheSpeed) {
  EXPECT_EQ(burstLimit(2, 2048, 65536), 9u);  // 307200 x 2 / 65536
  EXPECT_EQ(emptyPauseMs(65536, 2), 218u);
  EXPECT_EQ(burstLimit(0, 2048, 65536), 6u);  // 204800 bytes a second
  // Speed code 0 pauses as single speed instead of dividing by zero.
  EXPECT_EQ(emptyPauseMs(65536, 0), emptyPauseMs(65536, 1));
  EXPECT_EQ(emptyPauseMs(65536, 0), 436u);
}

TEST(Pacing, FillThresholdDropsToWholeWriteUnits) {
  const std::uint32_t ring = 4 * 1024 * 1024;
  EXPECT_EQ(fillThreshold(61, ring, 65536, false, 0), 999424u - 65536u);
  EXPECT_EQ(fillThreshold(64, ring, 65536, false, 0), 1048576u);
  EXPECT_EQ(fillThreshold(1000, ring, 65536, false, 0), ring / 2);  // at most half the ring
  // XA: just below the threshold by less than a write unit, it drops by one unit.
  EXPECT_EQ(fillThreshold(64, ring, 65536, true, 1048576 - 100), 1048576u - 65536u);
  EXPECT_EQ(fillThreshold(64, ring, 65536, true, 0), 1048576u);
}

TEST(ErrorList, TheTenthErrorFillsTheListAndStops) {
  alignas(8) std::uint8_t block[1072] = {};
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(addError(block, std::uint16_t(32000 + i), i));
  EXPECT_FALSE(addError(block, 32713, 10));
  EXPECT_EQ(block[100], 9);
  EXPECT_EQ(block[104 + 9 * 6] | block[105 + 9 * 6] << 8, 32713);
  EXPECT_EQ(block[106 + 9 * 6], 10);
  EXPECT_FALSE(addError(block, 32714, 11));
  EXPECT_EQ(block[100], 9);
}

}  // namespace
}  // namespace trackio
