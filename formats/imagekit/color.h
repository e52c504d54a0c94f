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

// A stored triplet or palette entry (Y, Cb, Cr; blue, green, red; or red, green, blue as the flags
// say) as red, green, blue.
inline void storedToRgb(const std::uint8_t* p, std::uint16_t flags, std::uint8_t out[3]) {
  if (flags & 0x01) {  // IMG_YCBCR
    yccToRgb(p[0], p[1], p[2], out);
  } else if (flags & 0x20) {  // IMG_BGR
    out[0] = p[2], out[1] = p[1], out[2] = p[0];
  } else {
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
  }
}

void setGrayRamp(std::uint8_t palette[256][3]);
void setCube236(std::uint8_t palette[256][3]);

}  // namespace imagekit::detail
