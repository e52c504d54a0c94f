#pragma once
// Internal: the JPEG codec's per-block and per-row arithmetic (transforms, colour conversion).
// The scalar functions define the results; the SSE2 and AVX2 kernels reproduce them bit for bit
// and are chosen at load time.
#include <cstddef>
#include <cstdint>

namespace imagekit::detail::jpeg {

// Inverse transform of one block, columns first and then rows, on 16-bit values with Q15
// products. `coef` holds the dequantised coefficients (scaled as the decoder's quantisation
// multipliers scale them) in natural order: coef[u * 8 + v], u the vertical frequency. Writes 8
// rows of 8 values (sample - 128) x 256 to `out` (stride in elements) and leaves coef zeroed for
// the next block.
void idctBlock(std::int16_t* coef, std::int16_t* out, std::size_t stride);

// Forward transform and quantisation of one block of level-shifted samples in [-16384, 16383]
// (what bgrToYccRow and grayToYRow give), rows first and then columns, on 16-bit values with Q15
// products. The transform's output o for vertical frequency u and horizontal v is the coefficient
// in 1/128 sample times 2^(-3 - e(u) - e(v)) / (c(u) c(v)), e = 0, 2, 1, 2, 0, 2, 1, 2 and c the
// scale factors of jpeg_tables.h; `mult[u * 8 + v]` (Q15) turns it into (o m + 2^14) >> 15.
// Writes the quantised values in natural order, q[u * 8 + v], and answers the mask of the
// non-zero ones in zig-zag order (bit k for q[kZigzag[k]]).
std::uint64_t fdctQuantBlock(const std::int16_t* in, std::size_t stride, const std::int16_t* mult, std::int16_t* q);

// One row of decoded samples, (sample - 128) x 256, to blue-green-red bytes rounded to the nearest
// level, or to gray bytes (truncated).
// chromaStep 2: cb and cr hold one sample per two pixels.
void yccToBgrRow(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, std::uint8_t* out,
                 std::size_t n, int chromaStep);
void grayRow(const std::int16_t* y, std::uint8_t* out, std::size_t n);

// One row of blue-green-red bytes to Y, Cb, Cr in units of 1/128 sample, level-shifted.
void bgrToYccRow(const std::uint8_t* in, std::int16_t* y, std::int16_t* cb, std::int16_t* cr, std::size_t n);
void grayToYRow(const std::uint8_t* in, std::int16_t* y, std::size_t n);

// Averages of 2 x 2 samples: out[x] from a[2x], a[2x + 1] and b[2x], b[2x + 1], rounded.
void downsampleRow(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, std::size_t n);

// One set of the functions above that have vector forms.
struct Kernels {
  void (*idctBlock)(std::int16_t*, std::int16_t*, std::size_t);
  std::uint64_t (*fdctQuantBlock)(const std::int16_t*, std::size_t, const std::int16_t*, std::int16_t*);
  void (*yccToBgrRow)(const std::int16_t*, const std::int16_t*, const std::int16_t*, std::uint8_t*, std::size_t, int);
  void (*bgrToYccRow)(const std::uint8_t*, std::int16_t*, std::int16_t*, std::int16_t*, std::size_t);
  void (*downsampleRow)(const std::int16_t*, const std::int16_t*, std::int16_t*, std::size_t);
};

enum class Isa { Scalar, Sse2, Avx2 };
// Null when this build or this processor lacks the instruction set.
const Kernels* kernelsFor(Isa isa);

}  // namespace imagekit::detail::jpeg
