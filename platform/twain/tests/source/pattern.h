#pragma once
// The pictures the test source serves, pixel by pixel, so that tests can say what a transfer must
// have delivered.
#include <cstdint>

namespace platform::twain::testing {

struct Rgb {
  std::uint8_t r, g, b;
};

inline Rgb PatternRgb(int x, int y) {
  return {static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>(x * 5 + y * 11 + 40),
          static_cast<std::uint8_t>((x ^ y) * 13)};
}
inline std::uint8_t PatternGray(int x, int y) { return static_cast<std::uint8_t>(x * 9 + y * 5); }
inline int PatternBit(int x, int y) { return (x / 3 + y / 2) & 1; }
inline std::uint8_t PatternIndex(int x, int y) { return static_cast<std::uint8_t>((x + y) % 16); }
inline Rgb PaletteColour(int i) {
  return {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 16), static_cast<std::uint8_t>(i * 8)};
}

}  // namespace platform::twain::testing
