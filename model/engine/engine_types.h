#pragma once
// Small shared values of the recording engine.
#include <cstdint>

#include "platform/core/disc_time.h"

namespace engine {

// Sector formats of data (the generators' DataMode).
using DataMode = std::uint32_t;
constexpr DataMode kMode1 = 1;
constexpr DataMode kMode2Form1 = 2;
constexpr DataMode kMode2Form2 = 3;

// Disc types of DiscDescriptor (GetDiscType), as stored in layouts and images.
enum DiscType : std::uint32_t {
  kDiscFromFirstSession = 0,
  kDiscData = 1,
  kDiscMixed = 2,
  kDiscAudio = 3,
  kDiscCdPlus = 4,
  kDiscDataLike = 5,
};

constexpr std::uint16_t kMaxSessions = 99;
constexpr std::uint16_t kMaxTracks = 99;  // per session without a file system
constexpr std::uint16_t kMaxTracksWithFileSystem = 98;

// Gaps counted after each track, in blocks.
constexpr std::uint32_t kGapSameType = 152;
constexpr std::uint32_t kGapTypeChange = 227;
// Lead-in and lead-out of the first session, and of every later closed session.
using platform::kFirstSessionOverhead;
using platform::kLaterSessionOverhead;

}  // namespace engine
