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

// Q11 constants of the forward transform.
constexpr std::int32_t k0_707 = 1448;  // 1/sqrt(2)
constexpr std::int32_t k0_382 = 784;   // cos(3pi/8)
constexpr std::int32_t k0_541 = 1108;  // sqrt(2) cos(3pi/8)
constexpr std::int32_t k1_306 = 2676;  // sqrt(2) cos(pi/8)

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

inline std::int32_t mul(std::int32_t x, std::int32_t c) { return (x * c + 1024) >> 11; }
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

// One-dimensional forward transform on eight lanes: in[n][lane] -> out[k][lane].
inline __attribute__((always_inline)) void fdct8(const std::int32_t (&in)[8][8], std::int32_t (&out)[8][8]) {
  for (int i = 0; i < 8; ++i) {
    const std::int32_t t0 = in[0][i] + in[7][i], t7 = in[0][i] - in[7][i];
    const std::int32_t t1 = in[1][i] + in[6][i], t6 = in[1][i] - in[6][i];
    const std::int32_t t2 = in[2][i] + in[5][i], t5 = in[2][i] - in[5][i];
    const std::int32_t t3 = in[3][i] + in[4][i], t4 = in[3][i] - in[4][i];
    const std::int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    out[0][i] = t10 + t11;
    out[4][i] = t10 - t11;
    const std::int32_t z1 = mul(t12 + t13, k0_707);
    out[2][i] = t13 + z1;
    out[6][i] = t13 - z1;
    const std::int32_t s10 = t4 + t5, s11 = t5 + t6, s12 = t6 + t7;
    const std::int32_t z5 = mul(s10 - s12, k0_382);
    const std::int32_t z2 = mul(s10, k0_541) + z5;
    const std::int32_t z4 = mul(s12, k1_306) + z5;
    const std::int32_t z3 = mul(s11, k0_707);
    const std::int32_t z11 = t7 + z3, z13 = t7 - z3;
    out[5][i] = z13 + z2;
    out[3][i] = z13 - z2;
    out[1][i] = z11 + z4;
    out[7][i] = z11 - z4;
  }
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

std::uint64_t scalarFdctQuantBlock(const std::int16_t* inp, std::size_t stride, const float* recipT, std::int16_t* q) {
  std::int32_t in[8][8], a[8][8], b[8][8];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) in[y][x] = inp[y * stride + x];  // lanes are columns
  fdct8(in, a);                                                  // a[u][x]: vertical pass
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x) b[x][u] = a[u][x];
  fdct8(b, a);  // a[v][u]: coefficients transposed
  const std::int32_t* coef = &a[0][0];
  for (int i = 0; i < 64; ++i) {
    const float v = static_cast<float>(coef[i]) * recipT[i];
    // Within the sizes the Huffman tables code: 10 bits, and DC differences of 11.
    q[i] = static_cast<std::int16_t>(std::clamp(static_cast<std::int32_t>(v + (v < 0 ? -0.5f : 0.5f)), -1023, 1023));
  }
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= std::uint64_t(q[kZigzagT[k]] != 0) << k;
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

std::uint64_t fdctQuantBlock(const std::int16_t* in, std::size_t stride, const float* recipT, std::int16_t* zz) {
  return best().fdctQuantBlock(in, stride, recipT, zz);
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
