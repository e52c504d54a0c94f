#pragma once
// Internal: the JPEG codec's per-block and per-row arithmetic (transforms, colour conversion).
// Built with wrapping signed arithmetic and with AVX2 clones chosen at run time.
#include <cstddef>
#include <cstdint>

namespace imagekit::detail::jpeg {

// Inverse transform of one block. `coefT` holds the dequantised coefficients (scaled as the
// decoder's quantisation multipliers scale them) transposed: coefT[v * 8 + u], u the vertical
// frequency. Writes 8 rows of 8 values (sample - 128) x 256 to `out` (stride in elements).
void idctBlock(const std::int32_t* coefT, std::int16_t* out, std::size_t stride);

// Forward transform and quantisation of one block of level-shifted samples. The transform's outputs
// carry the factor 8 x s(u) x s(v) (s(0) = 1, s(k) = sqrt(2) cos(k pi / 16)); `recipT[v * 8 + u]`
// turns the output for vertical frequency u, horizontal v into the quantised value. Writes the
// values in zig-zag order and answers the mask of the non-zero ones (bit k for zig-zag index k).
std::uint64_t fdctQuantBlock(const std::int16_t* in, std::size_t stride, const float* recipT, std::int16_t* zz);

// One row of decoded samples, (sample - 128) x 256, to blue-green-red bytes rounded to the nearest
// level, or to gray bytes (truncated).
// chromaStep 2: cb and cr hold one sample per two pixels.
void yccToBgrRow(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, std::uint8_t* out, std::size_t n,
                 int chromaStep);
void grayRow(const std::int16_t* y, std::uint8_t* out, std::size_t n);

// One row of blue-green-red bytes to Y, Cb, Cr in units of 1/128 sample, level-shifted.
void bgrToYccRow(const std::uint8_t* in, std::int16_t* y, std::int16_t* cb, std::int16_t* cr, std::size_t n);
void grayToYRow(const std::uint8_t* in, std::int16_t* y, std::size_t n);

}  // namespace imagekit::detail::jpeg
