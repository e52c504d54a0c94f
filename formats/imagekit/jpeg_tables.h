#pragma once
// Internal: tables shared by the JPEG decoder and encoder (ITU-T T.81 Annex K examples, zig-zag
// order, the scale factors of the scaled transforms).
#include <cstdint>

namespace imagekit::detail::jpeg {

// kZigzag[i]: natural (row-major) index of the i-th coefficient in zig-zag order.
extern const std::uint8_t kZigzag[64];
// kZigzagIndex[n]: position in zig-zag order of the coefficient at natural index n.
extern const std::uint8_t kZigzagIndex[64];
// Example quantisation tables (K.1 luminance, K.2 chrominance) in zig-zag order.
extern const std::uint8_t kLumaQuant[64];
extern const std::uint8_t kChromaQuant[64];
// Example Huffman tables: 16 code counts, then the values.
struct HuffSpec {
  std::uint8_t counts[16];
  std::uint8_t values[162];
  int valueCount;
};
extern const HuffSpec kDcLuma, kDcChroma, kAcLuma, kAcChroma;

// c(0) = cos(pi/4), c(k) = cos(k pi/16).
double scaleFactor(int k);

}  // namespace imagekit::detail::jpeg
