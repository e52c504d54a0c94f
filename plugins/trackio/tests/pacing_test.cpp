/*
 * Checks the pacing arithmetic with literal figures, and the error list that shares the parameter
 * block. The pacer is driven with invented times and byte counts instead of a clock, so each
 * expected pause can be worked out by hand and the results do not depend on the machine.
 */
#include "plugins/trackio/pacing.h"

#include <gtest/gtest.h>

#include <vector>

#include "plugins/trackio/track_writer.h"

namespace trackio {
namespace {

TEST(Pacing, BurstLimitAndPauseFollowTheSpeed) {
  EXPECT_EQ(burstLimit(2, 2048, 65536), 9u);  // 307200 x 2 / 65536
  // 65536 / (2 x 150) = 218.4, and the fraction is dropped.
  EXPECT_EQ(emptyPauseMs(65536, 2), 218u);
  EXPECT_EQ(burstLimit(0, 2048, 65536), 6u);  // 204800 bytes a second
  // Speed code 0 pauses as single speed instead of dividing by zero.
  EXPECT_EQ(emptyPauseMs(65536, 0), emptyPauseMs(65536, 1));
  EXPECT_EQ(emptyPauseMs(65536, 0), 436u);
}

TEST(Pacing, AFullRingIsWaitedOutAtTheWritersMeasuredRate) {
  // 64 KiB write units at speed code 8: one unit's recording time is 54 ms.
  constexpr std::uint64_t kNominal = 54000;
  struct Step {
    std::uint64_t nowUs, consumed, pauseUs;
  };
  // The steps of a case build on each other, because a pause depends on the time and byte count at
  // which the last measurement ended.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the fast case 10 MiB in 1000 µs gives 1000 x 65536 / 10485760 = 6 µs. In the stall case the
  // reference stays at 1000, so at 30000 only 29000 µs have passed and the 6 stands; at 56000 it
  // is 55000, past the nominal 54000.
  const std::vector<Case> cases = {
      {"a real-time recorder keeps the nominal pause",
       {{1000, 0, kNominal}, {54000, 65536, kNominal}, {108000, 131072, kNominal}}},
      {"a recorder taking data faster than real time is waited for one unit at its rate",
       {{1000, 10 * 1048576, 6}, {1010, 10 * 1048576, 6}, {2000, 20 * 1048576, 6}}},
      {"a faster recorder that stalls falls back to the nominal pause",
       {{1000, 10 * 1048576, 6}, {30000, 10 * 1048576, 6}, {56000, 10 * 1048576, kNominal}}},
      {"a recorder slower than real time is never paused longer than nominal",
       {{108000, 65536, kNominal}, {216000, 131072, kNominal}}},
      {"twice real time halves the pause", {{54000, 131072, kNominal / 2}}},
  };
  for (const Case& c : cases) {
    // A new pacer for each case keeps one case's measured rate out of the next.
    Pacer p(65536, 8);
    p.start(0, 0);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(p.pauseUs(c.steps[i].nowUs, c.steps[i].consumed), c.steps[i].pauseUs) << c.name << ", step " << i;
  }
}

TEST(Pacing, FillThresholdDropsToWholeWriteUnits) {
  const std::uint32_t ring = 4 * 1024 * 1024;
  EXPECT_EQ(fillThreshold(61, ring, 65536, false, 0), 999424u - 65536u);
  EXPECT_EQ(fillThreshold(64, ring, 65536, false, 0), 1048576u);
  EXPECT_EQ(fillThreshold(1000, ring, 65536, false, 0), ring / 2);  // at most half the ring
  // XA: just below the threshold by less than a write unit, it drops by one unit.
  EXPECT_EQ(fillThreshold(64, ring, 65536, true, 1048576 - 100), 1048576u - 65536u);
  // A track offset of 0 is a full 1048576 bytes below the threshold, more than one write unit, so
  // nothing comes off.
  EXPECT_EQ(fillThreshold(64, ring, 65536, true, 0), 1048576u);
}

// The tenth error is stored in slot 9 while the count stays at 9, and the false result tells the
// caller to stop.
TEST(ErrorList, TheTenthErrorFillsTheListAndStops) {
  alignas(8) std::uint8_t block[1072] = {};
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(addError(block, std::uint16_t(32000 + i), i));
  EXPECT_FALSE(addError(block, 32713, 10));
  EXPECT_EQ(block[100], 9);
  // Entries are 6 bytes long, so slot 9 starts at 104 + 54 = 158, with the code in two bytes, low
  // byte first, and the value behind it.
  EXPECT_EQ(block[104 + 9 * 6] | block[105 + 9 * 6] << 8, 32713);
  EXPECT_EQ(block[106 + 9 * 6], 10);
  EXPECT_FALSE(addError(block, 32714, 11));
  EXPECT_EQ(block[100], 9);
}

}  // namespace
}  // namespace trackio
