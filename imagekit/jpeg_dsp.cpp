// The JPEG codec's arithmetic. Loops run over eight lanes so that the compiler vectorises them;
// the AVX2 clone is picked at load time where the processor has it.
#include "imagekit/jpeg_dsp.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagekit/jpeg_tables.h"

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define JPEG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define JPEG_CLONES
#endif

namespace imagekit::detail::jpeg {

namespace {

// Q11 constants of the scaled factorisation.
constexpr std::int32_t k1_414 = 2896;  // sqrt(2)
constexpr std::int32_t k1_847 = 3784;  // 2 cos(pi/8)
constexpr std::int32_t k1_082 = 2217;  // 2 (cos(pi/8) - cos(3pi/8))
constexpr std::int32_t k2_613 = 5352;  // 2 (cos(pi/8) + cos(3pi/8))
constexpr std::int32_t k0_707 = 1448;  // 1/sqrt(2)
constexpr std::int32_t k0_382 = 784;   // cos(3pi/8)
constexpr std::int32_t k0_541 = 1108;  // sqrt(2) cos(3pi/8)
constexpr std::int32_t k1_306 = 2676;  // sqrt(2) cos(pi/8)

// Rounded Q11 product. x * c has to fit 32 bits, which the clamps in idctBlock ensure for the
// inverse transform. mul(100, k1_414) = (289600 + 1024) >> 11 = 141.
inline std::int32_t mul(std::int32_t x, std::int32_t c) { return (x * c + 1024) >> 11; }

// One-dimensional inverse transform on eight lanes: in[k][lane] -> out[n][lane].
inline __attribute__((always_inline)) void idct8(const std::int32_t (&in)[8][8], std::int32_t (&out)[8][8]) {
  // Even inputs make e0 to e3 and odd inputs o4 to o7; outputs n and 7 - n are then the sum and
  // difference of one such pair. With only in[0] set, all eight outputs equal it.
  for (int i = 0; i < 8; ++i) {
    const std::int32_t t10 = in[0][i] + in[4][i], t11 = in[0][i] - in[4][i];
    const std::int32_t t13 = in[2][i] + in[6][i];
    const std::int32_t t12 = mul(in[2][i] - in[6][i], k1_414) - t13;
    const std::int32_t e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
    const std::int32_t z13 = in[5][i] + in[3][i], z10 = in[5][i] - in[3][i];
    const std::int32_t z11 = in[1][i] + in[7][i], z12 = in[1][i] - in[7][i];
    const std::int32_t o7 = z11 + z13;
    const std::int32_t o11 = mul(z11 - z13, k1_414);
    const std::int32_t z5 = mul(z10 + z12, k1_847);
    const std::int32_t o10 = mul(z12, k1_082) - z5;
    const std::int32_t o12 = z5 - mul(z10, k2_613);
    // Each term builds on the one before it, so the order o6, o5, o4 matters.
    const std::int32_t o6 = o12 - o7, o5 = o11 - o6, o4 = o10 + o5;
    out[0][i] = e0 + o7, out[7][i] = e0 - o7;
    out[1][i] = e1 + o6, out[6][i] = e1 - o6;
    out[2][i] = e2 + o5, out[5][i] = e2 - o5;
    // o4 comes out with the opposite sign to the other odd terms, so the sum belongs to output 4
    // and the difference to output 3.
    out[4][i] = e3 + o4, out[3][i] = e3 - o4;
  }
}

// One-dimensional forward transform on eight lanes: in[n][lane] -> out[k][lane].
inline __attribute__((always_inline)) void fdct8(const std::int32_t (&in)[8][8], std::int32_t (&out)[8][8]) {
  // Sums of mirrored inputs give the even outputs, differences the odd ones. Eight inputs of 10
  // give out[0] = 80 and zeros elsewhere; after both passes a flat block of 10 has 640 in its
  // first coefficient. The remaining scale factors are left to recipT.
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

}  // namespace

// Two passes of idct8 with a transpose between them. Because coefT arrives transposed, the first
// pass needs no reordering. A lone first coefficient of 100 passes through both as 100 and is
// written as 800 in all 64 places.
JPEG_CLONES void idctBlock(const std::int32_t* coefT, std::int16_t* out, std::size_t stride) {
  std::int32_t in[8][8], a[8][8], b[8][8];
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 8; ++i) in[k][i] = std::clamp(coefT[k * 8 + i], -32768, 32767);
  idct8(in, a);  // a[x][u]: horizontal pass for each vertical frequency u
  // The clamp keeps the second pass within 32 bits: the widest product is four inputs times
  // k1_847, 4 x 131072 x 3784 = 1983905792, below 2^31.
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x) b[u][x] = std::clamp(a[x][u], -131072, 131071);
  idct8(b, a);  // a[y][x]
  // Clamping before the multiplication makes the result span -32768 to 32760, so the narrowing
  // cannot wrap.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) out[y * stride + x] = static_cast<std::int16_t>(std::clamp(a[y][x], -4096, 4095) * 8);
}

namespace {
// pos[k] is the place in the transposed coefficient array of the value with zig-zag index k: row
// and column of kZigzag[k] are swapped, so an entry of 8 (row 1, column 0) becomes 0 x 8 + 1 = 1.
struct TransposedZigzag {
  std::uint8_t pos[64];
  TransposedZigzag() {
    for (int k = 0; k < 64; ++k) pos[k] = static_cast<std::uint8_t>((kZigzag[k] % 8) * 8 + kZigzag[k] / 8);
  }
};
// Filled by its constructor at program start, so fdctQuantBlock must not be called from static
// initialisers in other source files.
const TransposedZigzag kTzz;
}  // namespace

JPEG_CLONES std::uint64_t fdctQuantBlock(const std::int16_t* inp, std::size_t stride, const float* recipT, std::int16_t* zz) {
  std::int32_t in[8][8], a[8][8], b[8][8];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) in[y][x] = inp[y * stride + x];  // lanes are columns
  fdct8(in, a);                                                    // a[u][x]: vertical pass
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x) b[x][u] = a[u][x];
  // The result is left transposed. recipT has the same layout, and kTzz undoes it during the
  // zig-zag reordering, which saves a second transpose.
  fdct8(b, a);  // a[v][u]: coefficients transposed
  const std::int32_t* coef = &a[0][0];
  alignas(32) std::int16_t q[64];
  // Adding half with the sign of v and then truncating rounds halves away from zero: 2.5 gives 3
  // and -2.5 gives -3.
  for (int i = 0; i < 64; ++i) {
    const float v = static_cast<float>(coef[i]) * recipT[i];
    // Within the sizes the Huffman tables code: 10 bits, and DC differences of 11.
    q[i] = static_cast<std::int16_t>(std::clamp(static_cast<std::int32_t>(v + (v < 0 ? -0.5f : 0.5f)), -1023, 1023));
  }
  for (int k = 0; k < 64; ++k) zz[k] = q[kTzz.pos[k]];
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; k += 16) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + k));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + k + 8));
    // Each zero value compares as -1, which packs to a byte of 0xFF; lo lands in the lower eight
    // bytes, so bit order follows zz.
    const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(lo, zero), _mm_cmpeq_epi16(hi, zero));
    // The inversion turns zero flags into non-zero flags and also sets the bits above 16; without
    // the 0xFFFF they would spill into the groups that follow.
    mask |= std::uint64_t(~_mm_movemask_epi8(eq) & 0xFFFF) << k;
  }
  return mask;
#else
  std::uint64_t mask = 0;
  // The same mask bit by bit: with only zz[0] and zz[3] non-zero it is 9.
  for (int k = 0; k < 64; ++k) mask |= std::uint64_t(zz[k] != 0) << k;
  return mask;
#endif
}

JPEG_CLONES void yccToBgrRow(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, std::uint8_t* out,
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
      // Rounded up, so an odd width still covers its last pixel: m = 5 reads 3 chroma samples and
      // fills 6 entries. Chunks start at multiples of 64, so i0 / 2 is exact.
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
      // y = 0 gives 16448, and 16448 >> 7 = 128, the middle level.
      const std::int32_t l = (y[i0 + i] >> 1) + 16384 + 64;  // 128 x sample, and the rounding term
      const std::int32_t qb = cbs[i] >> 6, qr = crs[i] >> 6;  // quarter levels
      // 32 x K x q: contributions in 1/128 sample (K = 1.772, -0.34414, -0.71414, 1.402)
      const std::int32_t bc = (qb * 232260 + 2048) >> 12;
      const std::int32_t gc = (-qb * 45107 - qr * 93604 + 2048) >> 12;
      const std::int32_t rc = (qr * 183763 + 2048) >> 12;
      bb[i] = static_cast<std::uint8_t>(std::clamp((l + bc) >> 7, 0, 255));
      gg[i] = static_cast<std::uint8_t>(std::clamp((l + gc) >> 7, 0, 255));
      rr[i] = static_cast<std::uint8_t>(std::clamp((l + rc) >> 7, 0, 255));
    }
    std::uint8_t* o = out + 3 * i0;
    for (std::size_t i = 0; i < m; ++i) {
      o[3 * i] = bb[i];
      o[3 * i + 1] = gg[i];
      o[3 * i + 2] = rr[i];
    }
  }
}

JPEG_CLONES void grayRow(const std::int16_t* y, std::uint8_t* out, std::size_t n) {
  // A 16-bit value shifted right by 8 lies in -128 to 127, so the sum needs no clamp.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((y[i] >> 8) + 128);
}

JPEG_CLONES void bgrToYccRow(const std::uint8_t* in, std::int16_t* y, std::int16_t* cb, std::int16_t* cr, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
    // 128 x (0.299 R + 0.587 G + 0.114 B) - 16384 and the colour differences, Q16 rounded
    y[i] = static_cast<std::int16_t>(((2508194 * r + 4924113 * g + 956301 * b + 32768) >> 16) - 16384);
    cb[i] = static_cast<std::int16_t>((-1415460 * r - 2778844 * g + 4194304 * b + 32768) >> 16);
    cr[i] = static_cast<std::int16_t>((4194304 * r - 3512210 * g - 682094 * b + 32768) >> 16);
  }
}

JPEG_CLONES void grayToYRow(const std::uint8_t* in, std::int16_t* y, std::size_t n) {
  // The scale of bgrToYccRow: a gray level gives the same y through either function.
  for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<std::int16_t>((in[i] - 128) * 128);
}

}  // namespace imagekit::detail::jpeg
