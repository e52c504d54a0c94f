#pragma once
// The picture the simulated scanner serves: component c (0 red, 1 green, 2 blue) of pixel (x, y),
// top line y = 0; grey and black-and-white pictures use component 0. Tests compute the bytes a
// read should bring from here.
#include <cstdint>

namespace scansrc::simscan {

inline std::uint8_t PatternByte(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  return static_cast<std::uint8_t>(x * 3 + y * 7 + c * 85);
}

}  // namespace scansrc::simscan
