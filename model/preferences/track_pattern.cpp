/*
 * Picks a track's colour from a fixed palette of six by the remainder of its number.
 */
#include "model/preferences/track_pattern.h"

namespace discforge::preferences {

std::uint32_t GetTrackPattern(int n) {
  static const std::uint32_t colors[6] = {0x000080, 0x800000, 0x008000, 0x800080, 0x008080, 0x808000};
  // Track 7 gives 0 again; n = 0 gives -1, which becomes 5.
  const int i = (n - 1) % 6;
  return colors[i < 0 ? i + 6 : i];
}

}  // namespace discforge::preferences
