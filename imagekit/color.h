#pragma once
// Internal: the library's fixed-point colour formulas and standard palettes.
#include <cstdint>

namespace imagekit::detail {

inline int lumaOf(int r, int g, int b) { return (306 * r + 601 * g + 117 * b + 512) >> 10; }
inline int cbOf(int r, int g, int b) { return (-173 * r - 339 * g + 512 * b + 131072) >> 10; }
inline int crOf(int r, int g, int b) { return (512 * r - 429 * g - 83 * b + 131072) >> 10; }

inline std::uint8_t clampYcc(int v) {
  if (v < 0) return 0;
  if (v >= 261121) return 255;
  return static_cast<std::uint8_t>(v >> 10);
}
// Y, Cb, Cr (Cb and Cr centred on 128) to red, green, blue.
inline void yccToRgb(int y, int cb, int cr, std::uint8_t out[3]) {
  out[0] = clampYcc(1024 * y + 1436 * cr - 183296);
  out[1] = clampYcc(1024 * y - 352 * cb - 731 * cr + 139136);
  out[2] = clampYcc(1024 * y + 1815 * cb - 231808);
}

void setGrayRamp(std::uint8_t palette[256][3]);
void setCube236(std::uint8_t palette[256][3]);

}  // namespace imagekit::detail
