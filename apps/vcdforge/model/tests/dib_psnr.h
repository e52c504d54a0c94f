#pragma once
// How close one of our 24-bit pictures is to a top-down BGR frame an outside tool decoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apps/vcdforge/model/dib.h"
#include "platform/core/testing/media_oracles.h"

namespace vcdforge::testing {

// 0 for a picture that is not 24-bit.
inline double psnr(const CDib& ours, const std::vector<std::uint8_t>& topDown) {
  if (ours.BitCount() != 24) return 0;
  return platform::testing::psnrBgr24(
      ours.Width(), std::abs(ours.Height()), [&](int y) { return ours.Row(y); }, topDown);
}

}  // namespace vcdforge::testing
