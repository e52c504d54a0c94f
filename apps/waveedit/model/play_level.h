#pragma once
// What the frame's level meter shows while a document plays: the mean absolute sample value of
// each channel over the 25 frames from the play position (16-bit samples signed, 8-bit samples
// less 128); frames past the block's valid data count as silence, a mono sound gives both
// channels its one value. One block read through the sequence; the caller's thread.
#include <array>
#include <cstdint>

#include "apps/waveedit/model/audio_sequence.h"

namespace waveedit {

inline constexpr std::uint32_t kLevelFrames = 25;

std::array<int, 2> PlayLevels(CAudioSequence& seq, std::uint32_t position);

// The meter's range for the document's sample size: 0..127 for 8-bit, 0..32767 for 16-bit.
inline int PlayLevelMaximum(std::uint16_t bitsPerSample) { return bitsPerSample == 8 ? 127 : 32767; }

}  // namespace waveedit
