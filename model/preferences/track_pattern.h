#pragma once
// The colours that tell audio tracks apart in the disc-usage bars and the Audio Tracks list.
#include <cstdint>

namespace discforge::preferences {

// The colour of the n-th audio track (n from 1; six colours repeat), as 0x00BBGGRR.
std::uint32_t GetTrackPattern(int n);

}  // namespace discforge::preferences
