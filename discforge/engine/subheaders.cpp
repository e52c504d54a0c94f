/*
 * Interleaves subheaders with steps of the source in one forward pass, using separate read and
 * write offsets.
 */
#include "discforge/engine/subheaders.h"

#include <cstring>

namespace engine {

std::size_t AddSubheaders(std::span<const std::uint8_t> source, std::uint8_t* output, bool lastChunk) {
  std::size_t in = 0, out = 0;
  while (in < source.size()) {
    const std::size_t step = source.size() - in < kSubheaderStep ? source.size() - in : kSubheaderStep;
    // A last chunk of exactly 4096 bytes has no short step, so both its subheaders get 0x08.
    const std::uint8_t submode = (lastChunk && step < kSubheaderStep) ? 0x89 : 0x08;
    const std::uint8_t sub[kSubheaderSize] = {0, 0, submode, 0, 0, 0, submode, 0};
    std::memcpy(output + out, sub, kSubheaderSize);
    out += kSubheaderSize;
    std::memcpy(output + out, source.data() + in, step);
    out += step;
    in += step;
  }
  return out;
}

}  // namespace engine
