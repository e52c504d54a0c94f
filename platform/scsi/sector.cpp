#include "platform/scsi/sector.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace scsi {
namespace {

struct Tables {
  std::uint32_t edc[16][256];  // slicing by sixteen: edc[k] advances a byte k places further on
  std::uint8_t eccF[256];      // multiply by alpha
  std::uint8_t eccB[256];      // divide by (alpha + 1)
  Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
      edc[0][i] = e;
      const std::uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      eccF[i] = static_cast<std::uint8_t>(f);
      eccB[i ^ f] = static_cast<std::uint8_t>(i);
    }
    for (int k = 1; k < 16; ++k)
      for (std::uint32_t i = 0; i < 256; ++i) edc[k][i] = (edc[k - 1][i] >> 8) ^ edc[0][edc[k - 1][i] & 0xFF];
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// Reed-Solomon parity over the sector seen as two interleaved byte planes: `majorCount` code words
// of `minorCount` symbols; symbol `minor` of word `major` sits at index(major, minor). The byte at a
// time form, kept as the reference the fast one is checked against.
template <std::size_t kMajor, std::size_t kMinor>
void eccBlock(const std::uint8_t* src, const std::uint16_t (&index)[kMinor][kMajor], std::uint8_t* dest) {
  const Tables& t = tables();
  std::uint8_t a[kMajor] = {}, b[kMajor] = {};
  for (std::size_t minor = 0; minor < kMinor; ++minor) {
    const std::uint16_t* row = index[minor];
    for (std::size_t major = 0; major < kMajor; ++major) {
      const std::uint8_t v = src[row[major]];
      a[major] = t.eccF[a[major] ^ v];
      b[major] ^= v;
    }
  }
  for (std::size_t major = 0; major < kMajor; ++major) {
    const std::uint8_t p = t.eccB[t.eccF[a[major]] ^ b[major]];
    dest[major] = p;
    dest[major + kMajor] = static_cast<std::uint8_t>(p ^ b[major]);
  }
}

// P: 86 columns of 24 symbols; Q: 52 diagonals of 43 symbols over the data and P parity.
struct EccIndex {
  std::uint16_t p[24][86];
  std::uint16_t q[43][52];
  std::uint16_t qPairs[43][26];  // q's even entries: where each diagonal's two planes start
  EccIndex() {
    for (std::size_t major = 0; major < 86; ++major)
      for (std::size_t minor = 0; minor < 24; ++minor) p[minor][major] = static_cast<std::uint16_t>(major + 86 * minor);
    for (std::size_t major = 0; major < 52; ++major)
      for (std::size_t minor = 0; minor < 43; ++minor)
        q[minor][major] = static_cast<std::uint16_t>(((major >> 1) * 86 + (major & 1) + minor * 88) % (52 * 43));
    for (std::size_t minor = 0; minor < 43; ++minor)
      for (std::size_t major = 0; major < 26; ++major) qPairs[minor][major] = q[minor][2 * major];
  }
};
const EccIndex& eccIndex() {
  static const EccIndex e;
  return e;
}

// The same parity sixteen code words at a time: the words' symbols of one step lie side by side
// (P rows are contiguous, Q diagonals are gathered), and multiplying by alpha in GF(2^8) is a
// doubling and a conditional xor of 0x1D, done on every byte of a lane at once.
using Lane = std::uint8_t __attribute__((vector_size(16)));
using SignedLane = std::int8_t __attribute__((vector_size(16)));

inline Lane mulAlpha(Lane x) { return (x + x) ^ (reinterpret_cast<Lane>(reinterpret_cast<SignedLane>(x) < 0) & 0x1D); }

template <std::size_t kLanes>
inline void eccStep(Lane (&a)[kLanes], Lane (&b)[kLanes], const std::uint8_t* symbols) {
  for (std::size_t k = 0; k < kLanes; ++k) {
    Lane v;
    std::memcpy(&v, symbols + sizeof(Lane) * k, sizeof(Lane));
    a[k] = mulAlpha(a[k] ^ v);
    b[k] ^= v;
  }
}

template <std::size_t kMajor, std::size_t kLanes>
inline void eccFinish(const Lane (&a)[kLanes], const Lane (&b)[kLanes], std::uint8_t* dest) {
  const Tables& t = tables();
  std::uint8_t fa[sizeof(Lane) * kLanes], bb[sizeof(Lane) * kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) {
    const Lane f = mulAlpha(a[k]) ^ b[k];
    std::memcpy(fa + sizeof(Lane) * k, &f, sizeof(Lane));
    std::memcpy(bb + sizeof(Lane) * k, &b[k], sizeof(Lane));
  }
  for (std::size_t major = 0; major < kMajor; ++major) {
    const std::uint8_t p = t.eccB[fa[major]];
    dest[major] = p;
    dest[major + kMajor] = static_cast<std::uint8_t>(p ^ bb[major]);
  }
}

void eccLanes(std::uint8_t* sector) {
  const std::uint8_t* src = sector + 12;
  {
    // The last lane of a row runs ten bytes into the next; those bytes are never read back.
    Lane a[6] = {}, b[6] = {};
    for (std::size_t minor = 0; minor < 24; ++minor) eccStep(a, b, src + 86 * minor);
    eccFinish<86>(a, b, sector + 2076);
  }
  {
    Lane a[4] = {}, b[4] = {};
    const auto& pairs = eccIndex().qPairs;
    using Words = std::uint64_t __attribute__((vector_size(16)));
    auto pair = [&](const std::uint16_t* at, std::size_t k) {
      std::uint16_t v;
      std::memcpy(&v, src + at[k], 2);
      return std::uint64_t(v);
    };
    // A diagonal's pairs are gathered in registers: through memory, each lane would wait on eight
    // small stores.
    auto quad = [&](const std::uint16_t* at, std::size_t k) {
      return pair(at, k) | pair(at, k + 1) << 16 | pair(at, k + 2) << 32 | pair(at, k + 3) << 48;
    };
    for (std::size_t minor = 0; minor < 43; ++minor) {
      const std::uint16_t* at = pairs[minor];
      const Words w[4] = {{quad(at, 0), quad(at, 4)},
                          {quad(at, 8), quad(at, 12)},
                          {quad(at, 16), quad(at, 20)},
                          {pair(at, 24) | pair(at, 25) << 16, 0}};
      for (std::size_t k = 0; k < 4; ++k) {
        const Lane v = reinterpret_cast<Lane>(w[k]);
        a[k] = mulAlpha(a[k] ^ v);
        b[k] ^= v;
      }
    }
    eccFinish<52>(a, b, sector + 2248);
  }
}

#if defined(__x86_64__)
// The parity with 64-byte registers and GF(2^8) affine transforms. Multiplying by a constant is
// linear over GF(2) whatever the field's polynomial, so one 8x8 bit matrix per byte does it.
//   P: a row of 86 bytes is a step of all 86 words: two registers, Horner's rule as above.
//   Q: word pair j takes, at step m, the pair in row (j + m) mod 26, column m (the 2,236 bytes as
//      26 rows of 43 pairs). Rather than gathering a diagonal per step, each row is taken whole:
//      its pair m weighed by alpha^(43 - m) (what Horner's rule gives it), pairs m and m + 26 go
//      to the same word and are folded together, and the 26 sums are moved onto their words,
//      j = (row - m) mod 26, by one byte permutation per row.
// The affine matrix of the linear map `f` on bytes: row i (byte 7 - i) picks the input bits of
// output bit i.
template <class F>
std::uint64_t affineOf(F f) {
  std::uint64_t m = 0;
  for (int k = 0; k < 8; ++k) {
    const std::uint8_t column = f(static_cast<std::uint8_t>(1u << k));
    for (int i = 0; i < 8; ++i)
      if (column >> i & 1) m |= std::uint64_t(1) << (8 * (7 - i) + k);
  }
  return m;
}

struct WideTables {
  std::uint64_t alpha = 0, divide = 0;  // times alpha; divided by alpha + 1
  // Q weights: for the pairs of row bytes 0..63 and 64..127, in four phases (pair m = 4q + p of
  // qword q), each qword the matrix of alpha^(43 - m) (m past 42: never used).
  alignas(64) std::uint64_t weight[2][4][8] = {};
  alignas(64) std::uint8_t fold[64] = {};      // byte i: byte 52 + i of a row
  alignas(64) std::uint8_t move[26][64] = {};  // per row: folded pair m onto word (row - m) mod 26
  WideTables() {
    const Tables& t = tables();
    alpha = affineOf([&](std::uint8_t x) { return t.eccF[x]; });
    divide = affineOf([&](std::uint8_t x) { return t.eccB[x]; });
    for (int half = 0; half < 2; ++half)
      for (int phase = 0; phase < 4; ++phase)
        for (int q = 0; q < 8; ++q) {
          const int m = 32 * half + 4 * q + phase;
          weight[half][phase][q] = affineOf([&](std::uint8_t x) {
            for (int e = 0; m <= 42 && e < 43 - m; ++e) x = t.eccF[x];
            return x;
          });
        }
    for (int i = 0; i < 64; ++i) fold[i] = static_cast<std::uint8_t>(52 + i);
    for (int row = 0; row < 26; ++row)
      for (int d = 0; d < 52; ++d) move[row][d] = static_cast<std::uint8_t>(2 * ((row - d / 2 + 26) % 26) + d % 2);
  }
};
const WideTables& wideTables() {
  static const WideTables w;
  return w;
}

bool haveWide() {
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
  return have;
}

#define DF_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni")))

DF_WIDE inline __m512i times(__m512i x, std::uint64_t matrix) {
  return _mm512_gf2p8affine_epi64_epi8(x, _mm512_set1_epi64(static_cast<long long>(matrix)), 0);
}

// Stores the parity of words with accumulators `a` (Horner) and `b` (plain sum): `n` bytes of P
// or Q parity, then the other `n`.
DF_WIDE inline void wideFinish(__m512i a, __m512i b, __mmask64 n, std::uint8_t* dest, std::size_t size) {
  const WideTables& w = wideTables();
  const __m512i p = times(_mm512_xor_si512(times(a, w.alpha), b), w.divide);
  _mm512_mask_storeu_epi8(dest, n, p);
  _mm512_mask_storeu_epi8(dest + size, n, _mm512_xor_si512(p, b));
}

// Row bytes times their pairs' Q weights: four transforms, each on the pairs of one phase.
DF_WIDE inline __m512i weigh(__m512i x, const __m512i (&weights)[4]) {
  // Pair phase p of each qword: bytes 2p and 2p + 1.
  constexpr __mmask64 kPhase = 0x0303030303030303ull;
  __m512i r = _mm512_maskz_gf2p8affine_epi64_epi8(kPhase, x, weights[0], 0);
  for (int p = 1; p < 4; ++p) r = _mm512_mask_gf2p8affine_epi64_epi8(r, kPhase << (2 * p), x, weights[p], 0);
  return r;
}

DF_WIDE void eccWide(std::uint8_t* sector) {
  const WideTables& w = wideTables();
  const std::uint8_t* src = sector + 12;
  constexpr __mmask64 k22 = (__mmask64{1} << 22) - 1, k34 = (__mmask64{1} << 34) - 1, k52 = (__mmask64{1} << 52) - 1;
  {
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, b0 = a0, b1 = a0;
    for (std::size_t minor = 0; minor < 24; ++minor) {
      const std::uint8_t* row = src + 86 * minor;
      const __m512i v0 = _mm512_loadu_si512(row), v1 = _mm512_maskz_loadu_epi8(k22, row + 64);
      a0 = times(_mm512_xor_si512(a0, v0), w.alpha);
      a1 = times(_mm512_xor_si512(a1, v1), w.alpha);
      b0 = _mm512_xor_si512(b0, v0);
      b1 = _mm512_xor_si512(b1, v1);
    }
    const __m512i p0 = times(_mm512_xor_si512(times(a0, w.alpha), b0), w.divide);
    const __m512i p1 = times(_mm512_xor_si512(times(a1, w.alpha), b1), w.divide);
    std::uint8_t* dest = sector + 2076;
    _mm512_storeu_si512(dest, p0);
    _mm512_mask_storeu_epi8(dest + 64, k22, p1);
    _mm512_storeu_si512(dest + 86, _mm512_xor_si512(p0, b0));
    _mm512_mask_storeu_epi8(dest + 150, k22, _mm512_xor_si512(p1, b1));
  }
  {
    __m512i weights[2][4];
    for (int half = 0; half < 2; ++half)
      for (int p = 0; p < 4; ++p) weights[half][p] = _mm512_load_si512(w.weight[half][p]);
    const __m512i fold = _mm512_load_si512(w.fold);
    __m512i a = _mm512_setzero_si512(), b = a;
    for (std::size_t row = 0; row < 26; ++row) {
      const std::uint8_t* at = src + 86 * row;
      const __m512i r0 = _mm512_loadu_si512(at), r1 = _mm512_maskz_loadu_epi8(k22, at + 64);
      const __m512i w0 = weigh(r0, weights[0]), w1 = weigh(r1, weights[1]);
      const __m512i plain = _mm512_xor_si512(r0, _mm512_maskz_permutex2var_epi8(k34, r0, fold, r1));
      const __m512i weighed = _mm512_xor_si512(w0, _mm512_maskz_permutex2var_epi8(k34, w0, fold, w1));
      const __m512i move = _mm512_load_si512(w.move[row]);
      a = _mm512_xor_si512(a, _mm512_maskz_permutexvar_epi8(k52, move, weighed));
      b = _mm512_xor_si512(b, _mm512_maskz_permutexvar_epi8(k52, move, plain));
    }
    wideFinish(a, b, k52, sector + 2248, 52);
  }
}
#undef DF_WIDE
#endif

void eccFast(std::uint8_t* sector) {
#if defined(__x86_64__)
  if (haveWide()) return eccWide(sector);
#endif
  eccLanes(sector);
}

void putEdc(std::uint8_t* at, std::uint32_t edc) {
  at[0] = static_cast<std::uint8_t>(edc);
  at[1] = static_cast<std::uint8_t>(edc >> 8);
  at[2] = static_cast<std::uint8_t>(edc >> 16);
  at[3] = static_cast<std::uint8_t>(edc >> 24);
}

}  // namespace

Msf lbaToMsf(std::int32_t lba) {
  Msf m = Msf::fromLba(lba);
  m.minute = std::min<std::uint32_t>(m.minute, 255);
  return m;
}

namespace {

std::uint32_t load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t edcBytewise(std::span<const std::uint8_t> bytes, std::uint32_t edc) {
  const auto& t = tables().edc;
  for (std::uint8_t v : bytes) edc = (edc >> 8) ^ t[0][(edc ^ v) & 0xFF];
  return edc;
}

void eccTable(std::uint8_t* p) {
  const EccIndex& e = eccIndex();
  eccBlock<86, 24>(p + 12, e.p, p + 2076);
  eccBlock<52, 43>(p + 12, e.q, p + 2248);
}

struct Fast {
  static std::uint32_t edc(std::span<const std::uint8_t> b) { return computeEdc(b); }
  static void ecc(std::uint8_t* p) { eccFast(p); }
};
struct Reference {
  static std::uint32_t edc(std::span<const std::uint8_t> b) { return edcBytewise(b, 0); }
  static void ecc(std::uint8_t* p) { eccTable(p); }
};

template <class Code>
void encode(SectorKind kind, std::int32_t lba, std::span<const std::uint8_t> user,
            std::span<std::uint8_t, kRawSectorSize> out, std::array<std::uint8_t, 4> subheader) {
  std::uint8_t* p = out.data();
  auto copyUser = [&](std::size_t at, std::size_t n) {
    const std::size_t k = std::min(n, user.size());
    if (k && user.data() != p + at) std::memcpy(p + at, user.data(), k);
    std::memset(p + at + k, 0, n - k);
  };
  if (kind == SectorKind::audio) {
    copyUser(0, kRawSectorSize);
    return;
  }
  static const std::uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::memcpy(p, kSync, 12);
  const Msf m = lbaToMsf(lba);
  p[12] = toBcd(m.minute);
  p[13] = toBcd(m.second);
  p[14] = toBcd(m.frame);
  p[15] = kind == SectorKind::mode1 ? 1 : 2;
  switch (kind) {
    case SectorKind::mode1:
      copyUser(16, kMode1UserSize);
      putEdc(p + 2064, Code::edc({p, 2064}));
      std::memset(p + 2068, 0, 8);
      Code::ecc(p);
      break;
    case SectorKind::mode2Formless: copyUser(16, kMode2FormlessUserSize); break;
    case SectorKind::mode2Form1:
    case SectorKind::mode2Form2: {
      const bool form2 = kind == SectorKind::mode2Form2;
      subheader[2] = static_cast<std::uint8_t>(form2 ? (subheader[2] | 0x20) : (subheader[2] & ~0x20));
      std::memcpy(p + 16, subheader.data(), 4);
      std::memcpy(p + 20, subheader.data(), 4);
      if (form2) {
        copyUser(24, kForm2UserSize);
        putEdc(p + 2348, Code::edc({p + 16, 2332}));
      } else {
        copyUser(24, kMode1UserSize);
        putEdc(p + 2072, Code::edc({p + 16, 2056}));
        // The header takes no part in a Form 1 sector's parity.
        std::uint8_t header[4];
        std::memcpy(header, p + 12, 4);
        std::memset(p + 12, 0, 4);
        Code::ecc(p);
        std::memcpy(p + 12, header, 4);
      }
      break;
    }
    case SectorKind::audio: break;
  }
}

}  // namespace

namespace {

// EDC by carry-less multiplication: the data is folded, 64 bytes a step, into one 16-byte block
// that leaves the same remainder, and that block and the tail go through the tables. A block of
// reflected bits times reflect(x^(k-1) mod P) stands for it moved on k bits (the product carries
// one x of its own).
struct FoldKeys {
  std::uint64_t by512[2], by128[2];  // for the block's low and high eight bytes
  FoldKeys() {
    auto key = [](unsigned k) {
      std::uint64_t r = 1;  // x^k mod P, P = x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1
      for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if (r >> 32) r ^= 0x18001801Bull;
      }
      std::uint64_t reflected = 0;
      for (int i = 0; i < 32; ++i)
        if (r >> i & 1) reflected |= std::uint64_t(1) << (63 - i);
      return reflected;
    };
    by512[0] = key(512 + 64 - 1);
    by512[1] = key(512 - 1);
    by128[0] = key(128 + 64 - 1);
    by128[1] = key(128 - 1);
  }
};

#if defined(__x86_64__)
bool haveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i keys, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, keys, 0x00), _mm_clmulepi64_si128(x, keys, 0x11)), next);
}

// n is a multiple of 16 and at least 64; `out` gets the 16-byte block with the data's remainder.
__attribute__((target("pclmul,sse4.1"))) void foldBlocks(const std::uint8_t* p, std::size_t n, std::uint32_t seed,
                                                         std::uint8_t* out) {
  static const FoldKeys keys;
  auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  const __m128i k512 = _mm_set_epi64x(std::int64_t(keys.by512[1]), std::int64_t(keys.by512[0]));
  const __m128i k128 = _mm_set_epi64x(std::int64_t(keys.by128[1]), std::int64_t(keys.by128[0]));
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(std::int32_t(seed)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x0 = fold(x0, k512, load(p));
    x1 = fold(x1, k512, load(p + 16));
    x2 = fold(x2, k512, load(p + 32));
    x3 = fold(x3, k512, load(p + 48));
  }
  __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
  for (; n >= 16; n -= 16, p += 16) x = fold(x, k128, load(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}
#endif

std::uint32_t edcSliced(const std::uint8_t* p, std::size_t n, std::uint32_t edc) {
  const auto& t = tables().edc;
  for (; n >= 16; n -= 16, p += 16) {
    edc ^= load32(p);
    const std::uint32_t b = load32(p + 4), c = load32(p + 8), d = load32(p + 12);
    edc = t[15][edc & 0xFF] ^ t[14][(edc >> 8) & 0xFF] ^ t[13][(edc >> 16) & 0xFF] ^ t[12][edc >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^
          t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^
          t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  return edcBytewise({p, n}, edc);
}

}  // namespace

std::uint32_t computeEdc(std::span<const std::uint8_t> bytes, std::uint32_t edc) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
#if defined(__x86_64__)
  if (n >= 64 && haveClmul()) {
    const std::size_t folded = n / 16 * 16;
    std::uint8_t rest[16];
    foldBlocks(p, folded, edc, rest);
    return edcSliced(p + folded, n - folded, edcSliced(rest, 16, 0));
  }
#endif
  return edcSliced(p, n, edc);
}

void computeEcc(std::span<std::uint8_t, kRawSectorSize> s) { eccFast(s.data()); }

void encodeSector(SectorKind kind, std::int32_t lba, std::span<const std::uint8_t> user,
                  std::span<std::uint8_t, kRawSectorSize> out, std::array<std::uint8_t, 4> subheader) {
  encode<Fast>(kind, lba, user, out, subheader);
}

namespace portable {
void computeEcc(std::span<std::uint8_t, kRawSectorSize> sector) { eccLanes(sector.data()); }
}  // namespace portable

namespace reference {
std::uint32_t computeEdc(std::span<const std::uint8_t> bytes, std::uint32_t edc) { return edcBytewise(bytes, edc); }
void computeEcc(std::span<std::uint8_t, kRawSectorSize> sector) { eccTable(sector.data()); }
void encodeSector(SectorKind kind, std::int32_t lba, std::span<const std::uint8_t> user,
                  std::span<std::uint8_t, kRawSectorSize> out, std::array<std::uint8_t, 4> subheader) {
  encode<Reference>(kind, lba, user, out, subheader);
}
}  // namespace reference

UserSpan userDataOf(std::span<const std::uint8_t, kRawSectorSize> raw, TrackMode mode) {
  switch (mode) {
    case TrackMode::audio: return {0, kRawSectorSize, SectorKind::audio};
    case TrackMode::mode1: return {16, kMode1UserSize, SectorKind::mode1};
    case TrackMode::mode2Formless: return {16, kMode2FormlessUserSize, SectorKind::mode2Formless};
    case TrackMode::mode2Xa: break;
  }
  if (raw[18] & 0x20) return {24, kForm2UserSize, SectorKind::mode2Form2};
  return {24, kMode1UserSize, SectorKind::mode2Form1};
}

}  // namespace scsi
