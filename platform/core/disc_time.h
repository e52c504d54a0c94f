#pragma once
// Disc time: a CD plays 75 blocks a second, and shows a count of blocks as minutes:seconds:frames.
// Two counts read that way and must not be mixed: a length (or a time counted from 00:00:00) is
// the blocks as they stand; a logical block address sits kMsfOffset blocks on, because the first
// block of the program area is 00:02:00. The byte forms (BCD, packed) stay with the formats that
// store them.
#include <algorithm>
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kBlocksPerSecond = 75;
inline constexpr std::uint32_t kBlocksPerMinute = 60 * kBlocksPerSecond;
inline constexpr std::int32_t kMsfOffset = 150;  // LBA 0 is at 00:02:00
// The blocks a session's lead-in and lead-out take: the first session's, and every later one's.
inline constexpr std::uint32_t kFirstSessionOverhead = 11250;
inline constexpr std::uint32_t kLaterSessionOverhead = 6750;

struct Msf {
  std::uint32_t minute = 0, second = 0, frame = 0;

  // A length in blocks, or an address already counted from 00:00:00.
  static constexpr Msf fromBlocks(std::uint32_t blocks) {
    return {blocks / kBlocksPerMinute, blocks / kBlocksPerSecond % 60, blocks % kBlocksPerSecond};
  }
  constexpr std::uint32_t blocks() const { return (minute * 60 + second) * kBlocksPerSecond + frame; }

  // The time of a logical block address (LBA + 150); LBAs below -150 read as 00:00:00.
  static constexpr Msf fromLba(std::int32_t lba) {
    return fromBlocks(static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{lba} + kMsfOffset, 0)));
  }
  constexpr std::int32_t lba() const { return static_cast<std::int32_t>(blocks()) - kMsfOffset; }

  // Frames as hundredths of a second, rounded to the nearest.
  constexpr std::uint32_t hundredths() const { return (frame * 100 + kBlocksPerSecond / 2) / kBlocksPerSecond; }

  friend constexpr bool operator==(const Msf&, const Msf&) = default;
};

}  // namespace platform
