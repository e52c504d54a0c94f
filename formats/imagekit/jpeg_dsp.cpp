// The JPEG codec's arithmetic: the scalar forms, which define the results, and their SSE2 and
// AVX2 forms (jpeg_dsp_simd.inc), picked at load time by what the processor has.
#include "formats/imagekit/jpeg_dsp.h"

#include <algorithm>
#include <array>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "formats/imagekit/jpeg_tables.h"

namespace imagekit::detail::jpeg {

namespace {

// Q15 constants of the forward transform: 1/sqrt(2), cos(pi/8) and sin(pi/8).
constexpr std::int32_t kQ15_0_707 = 23170;
constexpr std::int32_t kQ15_0_924 = 30274;
constexpr std::int32_t kQ15_0_383 = 12540;

// Q15 constants of the inverse transform: 2 cos(pi/8), 2 cos(3pi/8) and sqrt(2). The odd part's
// rotation takes the first two (1.082 = 1.848 - 0.765 and 2.613 = 1.848 + 0.765).
constexpr std::int32_t kQ15_1_848 = 60548;
constexpr std::int32_t kQ15_0_765 = 25080;
constexpr std::int32_t kQ15_1_414 = 46340;

// Chroma contributions in 1/4096 (x 128 / 4 / 32): 1.772, 0.34414, 0.71414, 1.402.
constexpr std::int32_t kCbToB = 232260, kCbToG = 45107, kCrToG = 93604, kCrToR = 183763;

// A colour channel's sum (128 x sample + chroma term + 64, in 16 bits) divided by 256 gives the
// output: 0..127 twice over (7 bits of the sample), 128..191 an overflow (255), 192..255 a
// negative value (0).
constexpr std::array<std::uint8_t, 256> kSevenBitLevels = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[std::size_t(i)] = static_cast<std::uint8_t>(i < 128 ? 2 * i : i < 192 ? 255 : 0);
  return t;
}();
inline std::uint8_t sevenBitLevel(std::int32_t sum) {
  return kSevenBitLevels[(static_cast<std::uint32_t>(sum) & 0xFFFFu) >> 8];
}

// A product of the inverse transform, rounded: (x c + 2^14) >> 15.
inline std::int32_t mulQ15(std::int32_t x, std::int32_t c) { return (x * c + 16384) >> 15; }

// One-dimensional inverse transform on eight lanes: in[k][lane] -> out[n][lane], its products in
// Q15 on values of 16 bits.
inline __attribute__((always_inline)) void idct8(const std::int32_t (&in)[8][8], std::int32_t (&out)[8][8]) {
  for (int i = 0; i < 8; ++i) {
    const std::int32_t t10 = in[0][i] + in[4][i], t11 = in[0][i] - in[4][i];
    const std::int32_t t13 = in[2][i] + in[6][i];
    const std::int32_t t12 = mulQ15(in[2][i] - in[6][i], kQ15_1_414) - t13;
    const std::int32_t e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
    const std::int32_t z13 = in[5][i] + in[3][i], z10 = in[5][i] - in[3][i];
    const std::int32_t z11 = in[1][i] + in[7][i], z12 = in[1][i] - in[7][i];
    const std::int32_t o7 = z11 + z13;
    const std::int32_t o11 = mulQ15(z11 - z13, kQ15_1_414);
    const std::int32_t o10 = -(mulQ15(z12, kQ15_0_765) + mulQ15(z10, kQ15_1_848));
    const std::int32_t o12 = mulQ15(z12, kQ15_1_848) - mulQ15(z10, kQ15_0_765);
    const std::int32_t o6 = o12 - o7, o5 = o11 - o6, o4 = o10 + o5;
    out[0][i] = e0 + o7, out[7][i] = e0 - o7;
    out[1][i] = e1 + o6, out[6][i] = e1 - o6;
    out[2][i] = e2 + o5, out[5][i] = e2 - o5;
    out[4][i] = e3 + o4, out[3][i] = e3 - o4;
  }
}

// Values held in 16 bits, wrapping as the vector lanes do.
inline std::int16_t w16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
inline std::int16_t add16(std::int16_t a, std::int16_t b) { return w16(a + b); }
inline std::int16_t sub16(std::int16_t a, std::int16_t b) { return w16(a - b); }
inline std::int16_t mul16(std::int16_t x, std::int32_t c) { return w16((x * c + 16384) >> 15); }

// One-dimensional forward transform of eight 16-bit values in [-16384, 16383]: the transposed flow
// of the inverse transform, so output k is sum_n x[n] cos((2n + 1) k pi / 16) / cos(k pi / 16)
// (output 0 the plain sum), divided by 4 for k = 0 and 4, by 8 for 2 and 6 and by 16 for the odd
// ones. The halvings sit where they keep every sum within 16 bits.
inline void fdct8(const std::int16_t (&x)[8], std::int16_t (&y)[8]) {
  // Even half: sums of mirrored samples, halved.
  const std::int16_t p0 = add16(x[0], x[7]) >> 1, p1 = add16(x[1], x[6]) >> 1;
  const std::int16_t p2 = add16(x[2], x[5]) >> 1, p3 = add16(x[3], x[4]) >> 1;
  const std::int16_t a10 = add16(p0, p3), a13 = sub16(p0, p3), a11 = add16(p1, p2), a12 = sub16(p1, p2);
  y[0] = add16(a10 >> 1, a11 >> 1);
  y[4] = sub16(a10 >> 1, a11 >> 1);
  const std::int16_t r = mul16(a12, kQ15_0_707);
  y[2] = add16(a13 >> 1, sub16(r, a12 >> 1)) >> 1;  // (a13 + (sqrt(2) - 1) a12) / 4
  y[6] = sub16(sub16(a13 >> 2, a12 >> 2), r >> 1);  // (a13 - (sqrt(2) + 1) a12) / 4
  // Odd half: differences of mirrored samples, quartered.
  const std::int16_t d0 = sub16(x[0], x[7]) >> 2, d1 = sub16(x[1], x[6]) >> 2;
  const std::int16_t d2 = sub16(x[2], x[5]) >> 2, d4 = sub16(x[4], x[3]) >> 2;
  const std::int16_t o5 = add16(d2, d4), o6 = sub16(d1, o5), o7 = sub16(d0, o6);
  // Halves of the rotation by pi/8 and of o7 +- sqrt(2) o5.
  const std::int16_t z12 = sub16(mul16(o6, kQ15_0_924), mul16(d4, kQ15_0_383));
  const std::int16_t z10 = w16(-add16(mul16(o6, kQ15_0_383), mul16(d4, kQ15_0_924)));
  const std::int16_t r5 = mul16(o5, kQ15_0_707);
  const std::int16_t z11 = add16(o7 >> 1, r5), z13 = sub16(o7 >> 1, r5);
  y[1] = add16(z11 >> 1, z12 >> 1);
  y[7] = sub16(z11 >> 1, z12 >> 1);
  y[5] = add16(z13 >> 1, z10 >> 1);
  y[3] = sub16(z13 >> 1, z10 >> 1);
}

void scalarIdctBlock(std::int16_t* coef, std::int16_t* out, std::size_t stride) {
  std::int32_t in[8][8], a[8][8], b[8][8];
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 8; ++i) in[k][i] = coef[k * 8 + i];
  idct8(in, a);  // a[y][v]: the columns, one for each horizontal frequency v
  // Held in 16 bits between the passes.
  for (int v = 0; v < 8; ++v)
    for (int y = 0; y < 8; ++y) b[v][y] = std::clamp(a[y][v], -32768, 32767);
  idct8(b, a);  // a[x][y]: the rows
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) out[y * stride + x] = static_cast<std::int16_t>(std::clamp(a[x][y], -4096, 4095) * 8);
  std::fill_n(coef, 64, 0);
}

std::uint64_t scalarFdctQuantBlock(const std::int16_t* inp, std::size_t stride, const std::int16_t* mult,
                                   std::int16_t* q) {
  std::int16_t rows[8][8];  // rows[y][v]
  for (int y = 0; y < 8; ++y) {
    std::int16_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = inp[y * stride + i];
    fdct8(x, rows[y]);
  }
  for (int v = 0; v < 8; ++v) {
    std::int16_t col[8], out[8];
    for (int y = 0; y < 8; ++y) col[y] = static_cast<std::int16_t>(rows[y][v] >> 1);
    fdct8(col, out);
    for (int u = 0; u < 8; ++u) {
      const std::int32_t m = mult[u * 8 + v];
      // Within the sizes the Huffman tables code: 10 bits, and DC differences of 11.
      q[u * 8 + v] = static_cast<std::int16_t>(std::clamp((out[u] * m + 16384) >> 15, -1023, 1023));
    }
  }
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= std::uint64_t(q[kZigzag[k]] != 0) << k;
  return mask;
}

void scalarYccToBgrRow(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, std::uint8_t* out,
                       std::size_t n, int chromaStep) {
  // In chunks: chroma widened when it is sampled 2 x 1, the arithmetic on planes (vectorised),
  // then the interleaving.
  for (std::size_t i0 = 0; i0 < n; i0 += 64) {
    const std::size_t m = std::min<std::size_t>(64, n - i0);
    alignas(32) std::uint8_t bb[64], gg[64], rr[64];
    alignas(32) std::int16_t cbw[64], crw[64];
    const std::int16_t* cbs = cb + i0;
    const std::int16_t* crs = cr + i0;
    if (chromaStep == 2) {
      const std::int16_t* cbh = cb + i0 / 2;
      const std::int16_t* crh = cr + i0 / 2;
      const std::size_t pairs = (m + 1) / 2;
      if (pairs == 32) {
        for (std::size_t j = 0; j < 32; ++j) {
          cbw[2 * j] = cbw[2 * j + 1] = cbh[j];
          crw[2 * j] = crw[2 * j + 1] = crh[j];
        }
      } else {
        for (std::size_t j = 0; j < pairs; ++j) {
          cbw[2 * j] = cbw[2 * j + 1] = cbh[j];
          crw[2 * j] = crw[2 * j + 1] = crh[j];
        }
      }
      cbs = cbw, crs = crw;
    }
    for (std::size_t i = 0; i < m; ++i) {
      const std::int32_t l = (y[i0 + i] >> 1) + 16384 + 64;   // 128 x sample, and the +64 of the chroma terms
      const std::int32_t qb = cbs[i] >> 6, qr = crs[i] >> 6;  // quarter levels
      // 32 x K x q: contributions in 1/128 sample (K = 1.772, -0.34414, -0.71414, 1.402)
      const std::int32_t bc = (qb * kCbToB + 2048) >> 12;
      const std::int32_t gc = (-qb * kCbToG - qr * kCrToG + 2048) >> 12;
      const std::int32_t rc = (qr * kCrToR + 2048) >> 12;
      bb[i] = sevenBitLevel(l + bc);
      gg[i] = sevenBitLevel(l + gc);
      rr[i] = sevenBitLevel(l + rc);
    }
    std::uint8_t* o = out + 3 * i0;
    for (std::size_t i = 0; i < m; ++i) {
      o[3 * i] = bb[i];
      o[3 * i + 1] = gg[i];
      o[3 * i + 2] = rr[i];
    }
  }
}

void scalarBgrToYccRow(const std::uint8_t* in, std::int16_t* y, std::int16_t* cb, std::int16_t* cr, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
    // 128 x (0.299 R + 0.587 G + 0.114 B) - 16384 and the colour differences, Q16 rounded
    y[i] = static_cast<std::int16_t>(((2508194 * r + 4924113 * g + 956301 * b + 32768) >> 16) - 16384);
    cb[i] = static_cast<std::int16_t>((-1415460 * r - 2778844 * g + 4194304 * b + 32768) >> 16);
    cr[i] = static_cast<std::int16_t>((4194304 * r - 3512210 * g - 682094 * b + 32768) >> 16);
  }
}

void scalarDownsampleRow(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x)
    out[x] = static_cast<std::int16_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
}

#if defined(__SSE2__)
// Weights bounding the inverse transform's intermediate values, in sixteenths: each is the largest
// factor a coefficient has in any product input or output of either pass (the second pass's
// products of first-pass outputs decide them all). When the sum of |coefficient| x weight stays
// under the limit, all of those fit in 16 bits with room for the roundings, so the first pass's
// 16-bit clamp never acts and the 16-bit lanes give the scalar results.
alignas(16) const std::int16_t kIdctWeight[64] = {16, 16, 16, 19, 16, 29, 39, 81,  16, 16, 16, 19, 16, 29,  39,  81,
                                                  16, 16, 16, 19, 16, 29, 39, 81,  19, 19, 19, 23, 19, 34,  46,  95,
                                                  16, 16, 16, 19, 16, 29, 39, 81,  29, 29, 29, 34, 29, 50,  69,  143,
                                                  39, 39, 39, 46, 39, 69, 94, 195, 81, 81, 81, 95, 81, 143, 195, 405};
constexpr std::int32_t kIdctWeightLimit = (32767 - 128) * 16;

// pshufb masks: blue, green and red planes to triplets, and back.
struct ShuffleMasks {
  alignas(16) std::uint8_t interleave[3][3][16];    // [output chunk][colour][byte]
  alignas(16) std::uint8_t deinterleave[3][3][16];  // [colour][input chunk][byte]
  constexpr ShuffleMasks() : interleave(), deinterleave() {
    for (int o = 0; o < 3; ++o)
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) {
          const int idx = 16 * o + j;
          interleave[o][c][j] = static_cast<std::uint8_t>(idx % 3 == c ? idx / 3 : 0x80);
          const int src = 3 * j + c;
          deinterleave[c][o][j] = static_cast<std::uint8_t>(src / 16 == o ? src % 16 : 0x80);
        }
  }
};
constexpr ShuffleMasks kShuffle;
#define kInterleave (reinterpret_cast<const __m128i(*)[3]>(kShuffle.interleave))
#define kDeinterleave (reinterpret_cast<const __m128i(*)[3]>(kShuffle.deinterleave))

namespace sse2 {
#include "formats/imagekit/jpeg_dsp_simd.inc"
}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#define JPEG_SIMD_AVX2 1
#include "formats/imagekit/jpeg_dsp_simd.inc"
#undef JPEG_SIMD_AVX2
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef kInterleave
#undef kDeinterleave
#endif

const Kernels kScalar = {scalarIdctBlock, scalarFdctQuantBlock, scalarYccToBgrRow, scalarBgrToYccRow,
                         scalarDownsampleRow};
#if defined(__SSE2__)
const Kernels kSse2 = {sse2::idctBlockSimd, sse2::fdctQuantBlockSimd, sse2::yccToBgrRowSimd, sse2::bgrToYccRowSimd,
                       sse2::downsampleRowSimd};
const Kernels kAvx2 = {avx2::idctBlockSimd, avx2::fdctQuantBlockSimd, avx2::yccToBgrRowSimd, avx2::bgrToYccRowSimd,
                       avx2::downsampleRowSimd};
#endif

const Kernels& best() {
  static const Kernels* k = [] {
    for (Isa isa : {Isa::Avx2, Isa::Sse2})
      if (const Kernels* p = kernelsFor(isa)) return p;
    return &kScalar;
  }();
  return *k;
}

}  // namespace

const Kernels* kernelsFor(Isa isa) {
  switch (isa) {
    case Isa::Scalar: return &kScalar;
#if defined(__SSE2__)
    case Isa::Sse2: return &kSse2;
    case Isa::Avx2: return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
#else
    default: break;
#endif
  }
  return nullptr;
}

void idctBlock(std::int16_t* coef, std::int16_t* out, std::size_t stride) { best().idctBlock(coef, out, stride); }

std::uint64_t fdctQuantBlock(const std::int16_t* in, std::size_t stride, const std::int16_t* mult, std::int16_t* q) {
  return best().fdctQuantBlock(in, stride, mult, q);
}

void yccToBgrRow(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, std::uint8_t* out,
                 std::size_t n, int chromaStep) {
  best().yccToBgrRow(y, cb, cr, out, n, chromaStep);
}

void bgrToYccRow(const std::uint8_t* in, std::int16_t* y, std::int16_t* cb, std::int16_t* cr, std::size_t n) {
  best().bgrToYccRow(in, y, cb, cr, n);
}

void downsampleRow(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, std::size_t n) {
  best().downsampleRow(a, b, out, n);
}

void grayRow(const std::int16_t* y, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((y[i] >> 8) + 128);
}

void grayToYRow(const std::uint8_t* in, std::int16_t* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<std::int16_t>((in[i] - 128) * 128);
}

}  // namespace imagekit::detail::jpeg
