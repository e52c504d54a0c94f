/*
 * Turns a play position into one meter value per channel by reading the single block that holds
 * the position and averaging a short run of frames in it.
 */
#include "apps/waveedit/model/play_level.h"

#include <cstdlib>

#include "apps/waveedit/model/data_block.h"

namespace waveedit {

std::array<int, 2> PlayLevels(CAudioSequence& seq, std::uint32_t position) {
  const WaveFormat f = seq.CurrentFormat();
  const std::uint64_t frame = f.blockAlign, size = seq.GetBlockSize();
  std::array<int, 2> out{0, 0};
  if (frame == 0 || size == 0) return out;
  // With 4-byte frames and 65536-byte blocks, position 20000 is byte 80000: block 1, offset 14464.
  const auto index = static_cast<std::uint32_t>(std::uint64_t{position} * frame / size);
  CDataBlock block(index, {}, seq.GetBlockSize());
  if (!seq.ReadBlock(block)) return out;
  const std::uint64_t offset = std::uint64_t{position} * frame - std::uint64_t{index} * size;
  const int channels = f.channels == 2 ? 2 : 1;
  const bool sixteen = f.bitsPerSample == 16;
  long sum[2] = {0, 0};
  for (std::uint32_t i = 0; i < kLevelFrames; ++i) {
    const std::uint64_t at = offset + i * frame;
    if (at + frame > block.length_) break;
    for (int c = 0; c < channels; ++c) {
      const std::uint8_t* s = block.data() + at + (sixteen ? 2 * c : c);
      const int v = sixteen ? static_cast<std::int16_t>(s[0] | (s[1] << 8)) : s[0] - 128;
      sum[c] += std::abs(v);
    }
  }
  // The divisor stays kLevelFrames when the loop stopped early, so 10 frames of 100 at a block's
  // end give 40.
  out[0] = static_cast<int>(sum[0] / kLevelFrames);
  out[1] = channels == 2 ? static_cast<int>(sum[1] / kLevelFrames) : out[0];
  return out;
}

}  // namespace waveedit
