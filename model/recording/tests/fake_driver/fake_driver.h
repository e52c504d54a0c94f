#pragma once
// What the test driver library answers and what it saw. One per loaded variant.
#include <cstdint>

struct FakeDriverControl {
  std::int32_t writerVersion = 0x120;
  bool createAnswer = true;
  std::int32_t setPreGapAnswer = 1;
  std::int32_t errorsPerQuery = 0;  // errors each media query raises
  std::int32_t errorCount = 0;
  std::uint8_t caps[10] = {};
  std::uint8_t media[20] = {};
  std::uint8_t toc[1600] = {};
  // Seen.
  std::uint8_t createInfo[16] = {};
  std::uint8_t lastTrack[21] = {}, lastSource[68] = {};
  std::uint32_t pregaps[8] = {};
  int pregapCount = 0, writeTracks = 0, clears = 0, destroyed = 0, calls = 0, foreignHandles = 0;
};
