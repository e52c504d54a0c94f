// The codec's vector kernels against its scalar arithmetic: the same bits on ordinary, extreme and
// adversarial inputs, for each instruction set this processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/imagekit/jpeg_dsp.h"
#include "formats/imagekit/jpeg_tables.h"

namespace imagekit::detail::jpeg {
namespace {

struct Level {
  Isa isa;
  const char* name;
};
const Level kLevels[] = {{Isa::Sse2, "SSE2"}, {Isa::Avx2, "AVX2"}};

const Kernels& scalar() { return *kernelsFor(Isa::Scalar); }

// Sign of the scaled inverse transform's basis at position p for frequency k.
int basisSign(int p, int k) { return std::cos((2 * p + 1) * k * M_PI / 16) >= 0 ? 1 : -1; }

// Blocks for the inverse transform, each named for the failure message.
std::vector<std::pair<std::string, std::vector<std::int16_t>>> idctBlocks() {
  std::vector<std::pair<std::string, std::vector<std::int16_t>>> blocks;
  auto add = [&](std::string name, auto fill) {
    std::vector<std::int16_t> b(64);
    for (int i = 0; i < 64; ++i) b[i] = static_cast<std::int16_t>(fill(i));
    blocks.emplace_back(std::move(name), std::move(b));
  };
  add("zero", [](int) { return 0; });
  for (int v : {-32768, -32767, -4097, -4096, 4095, 4096, 32767}) {
    add("dc " + std::to_string(v), [v](int i) { return i == 0 ? v : 0; });
    add("all " + std::to_string(v), [v](int) { return v; });
    add("alternating " + std::to_string(v), [v](int i) { return (i + i / 8) % 2 ? v : -v - (v < 0); });
  }
  // One coefficient at each position, over the whole range in steps that cross the 16-bit limit.
  for (int k = 0; k < 64; ++k)
    for (int v = 1; v <= 32767; v = v * 3 + 1) {
      add("single " + std::to_string(k) + " " + std::to_string(v), [=](int i) { return i == k ? v : 0; });
      add("single " + std::to_string(k) + " " + std::to_string(-v), [=](int i) { return i == k ? -v : 0; });
    }
  // Worst cases for each output sample: every coefficient pushing it the same way, at magnitudes
  // around where the 16-bit path hands over to the 32-bit one.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int m = 40; m <= 400; m += 9)
        for (int s : {1, -1})
          add("aligned " + std::to_string(y) + "," + std::to_string(x) + " x" + std::to_string(m * s), [=](int i) {
            const int v = i / 8, u = i % 8;
            const int w = (v >= 5 ? 4 : 1) * (u >= 5 ? 4 : 1);  // more on the high frequencies
            return s * basisSign(x, v) * basisSign(y, u) * m * w / 2;
          });
  std::mt19937 rng(20);
  for (int n = 0; n < 4000; ++n) {
    const int bits = 1 + n % 16, density = 1 + n % 7;
    std::vector<std::int16_t> b(64);
    for (auto& c : b)
      if (int(rng() % 8) < density) c = static_cast<std::int16_t>(int(rng() % (2u << bits)) - (1 << bits));
    blocks.emplace_back("random " + std::to_string(n), b);
  }
  return blocks;
}

TEST(ImagekitJpegKernels, InverseTransformMatchesScalar) {
  const auto blocks = idctBlocks();
  for (const Level& level : kLevels) {
    const Kernels* k = kernelsFor(level.isa);
    if (!k) continue;
    for (const auto& [name, block] : blocks) {
      for (std::size_t stride : {8, 24}) {
        alignas(32) std::int16_t coef[2][64];
        std::memcpy(coef[0], block.data(), sizeof coef[0]);
        std::memcpy(coef[1], block.data(), sizeof coef[1]);
        std::vector<std::int16_t> want(8 * stride, 0x5A5A), got(8 * stride, 0x5A5A);
        scalar().idctBlock(coef[0], want.data(), stride);
        k->idctBlock(coef[1], got.data(), stride);
        ASSERT_EQ(got, want) << level.name << " " << name << " stride " << stride;
        ASSERT_TRUE(std::all_of(&coef[1][0], &coef[1][64], [](std::int16_t c) { return c == 0; })) << name;
      }
    }
  }
}

// One frequency alone, horizontal (coef[k]) or vertical (coef[k * 8]): the transform's Q15
// products give the nearest whole value of the exact basis, cos((2n + 1) k pi / 16) / cos(k pi / 16)
// times the coefficient, at every sample; products of less precision miss it by one here.
TEST(ImagekitJpegKernels, InverseTransformOfOneFrequencyGivesTheNearestValueOfTheExactBasis) {
  struct Case {
    int k, value;
  };
  for (const Case& c : {Case{1, 2047}, Case{1, -2047}, Case{2, 3000}, Case{5, 1234}}) {
    std::int16_t want[8];
    for (int n = 0; n < 8; ++n)
      want[n] = static_cast<std::int16_t>(
          8 * std::floor(c.value * std::cos((2 * n + 1) * c.k * M_PI / 16) / std::cos(c.k * M_PI / 16) + 0.5));
    for (bool vertical : {false, true}) {
      for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2}) {
        const Kernels* kernels = kernelsFor(isa);
        if (!kernels) continue;
        alignas(32) std::int16_t coef[64] = {};
        coef[vertical ? c.k * 8 : c.k] = static_cast<std::int16_t>(c.value);
        std::int16_t out[64];
        kernels->idctBlock(coef, out, 8);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            ASSERT_EQ(out[y * 8 + x], want[vertical ? y : x])
                << "frequency " << c.k << (vertical ? " vertical" : " horizontal") << " of " << c.value
                << ", instruction set " << int(isa) << ", at row " << y << " column " << x;
      }
    }
  }
}

TEST(ImagekitJpegKernels, ForwardTransformMatchesScalar) {
  // Multipliers as the encoder makes them for the quantisers it allows and some beyond them, and
  // the extremes.
  std::vector<std::vector<std::int16_t>> mults;
  const int e[8] = {0, 2, 1, 2, 0, 2, 1, 2};
  for (double q : {1.0, 2.0, 16.0, 99.0, 255.0}) {
    std::vector<std::int16_t> m(64);
    for (int i = 0; i < 64; ++i) {
      const int u = i / 8, v = i % 8;
      const double cu = u ? std::cos(u * M_PI / 16) : std::sqrt(0.5), cv = v ? std::cos(v * M_PI / 16) : std::sqrt(0.5);
      m[i] = static_cast<std::int16_t>(
          std::min(32767.0, std::round(std::ldexp(cu * cv * 32768 / (q + i % 5), e[u] + e[v] - 4))));
    }
    mults.push_back(m);
  }
  mults.push_back(std::vector<std::int16_t>(64, 32767));
  mults.push_back(std::vector<std::int16_t>(64, 1));
  std::vector<std::vector<std::int16_t>> blocks;
  for (int v : {-16384, -1, 0, 1, 16383}) blocks.push_back(std::vector<std::int16_t>(64, static_cast<std::int16_t>(v)));
  for (int p = 0; p < 4; ++p) {  // checkerboards, stripes and edges at full swing
    std::vector<std::int16_t> b(64);
    for (int i = 0; i < 64; ++i) {
      const int y = i / 8, x = i % 8;
      const bool hi = p == 0 ? (x + y) % 2 : p == 1 ? x % 2 : p == 2 ? y < 4 : x + y < 7;
      b[i] = hi ? 16383 : -16384;
    }
    blocks.push_back(b);
  }
  std::mt19937 rng(21);
  for (int n = 0; n < 3000; ++n) {
    const int span = 1 << (1 + n % 15);
    std::vector<std::int16_t> b(64);
    const int base = int(rng() % 32768) - 16384;
    for (auto& s : b) s = static_cast<std::int16_t>(std::clamp(base + int(rng() % (2 * span)) - span, -16384, 16383));
    blocks.push_back(b);
  }
  for (const Level& level : kLevels) {
    const Kernels* k = kernelsFor(level.isa);
    if (!k) continue;
    for (std::size_t b = 0; b < blocks.size(); ++b)
      for (std::size_t r = 0; r < mults.size(); ++r) {
        const std::size_t stride = 8 + 8 * (b % 3);
        std::vector<std::int16_t> in(8 * stride, 0x7FFF);
        for (int i = 0; i < 64; ++i) in[(i / 8) * stride + i % 8] = blocks[b][i];
        alignas(32) std::int16_t want[64], got[64];
        const std::uint64_t wantMask = scalar().fdctQuantBlock(in.data(), stride, mults[r].data(), want);
        const std::uint64_t gotMask = k->fdctQuantBlock(in.data(), stride, mults[r].data(), got);
        ASSERT_EQ(gotMask, wantMask) << level.name << " block " << b << " multipliers " << r;
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << level.name << " block " << b << " multipliers " << r;
      }
  }
}

// Blocks whose quantised coefficients were worked out by hand from the DCT's definition,
// F(u, v) = 1/4 C(u) C(v) sum f(y, x) cos((2x + 1) v pi / 16) cos((2y + 1) u pi / 16), divided by the
// example luminance quantiser and rounded. A flat block of level a has F(0, 0) = 8 (a - 128) alone.
// Left half 178 and right half 78 (or top and bottom): F(0, 1) = 362.45, F(0, 3) = -127.28,
// F(0, 5) = 85.05, F(0, 7) = -72.10, every other 0. The multipliers are the Q15 values
// 2^(e(u) + e(v) - 4) c(u) c(v) 32768 / q for those quantisers, rounded by hand.
TEST(ImagekitJpegKernels, ForwardTransformQuantisesHandWorkedBlocks) {
  struct At {
    int u, v, mult, want;
  };
  struct Case {
    const char* name;
    int level[2];  // [0] the left (or top) half, [1] the other
    bool vertical;
    std::vector<At> nonzero;
  };
  const Case cases[] = {
      {"flat 200", {200, 200}, false, {{0, 0, 64, 36}}},  // 576 / 16
      {"flat 0", {0, 0}, false, {{0, 0, 64, -64}}},       // -1024 / 16
      {"flat 16", {16, 16}, false, {{0, 0, 64, -56}}},    // -896 / 16
      {"left 178, right 78",
       {178, 78},
       false,
       {{0, 0, 64, 0}, {0, 1, 516, 33}, {0, 3, 301, -8}, {0, 5, 80, 2}, {0, 7, 19, -1}}},  // q 16, 11, 16, 40, 61
      {"top 178, bottom 78",
       {178, 78},
       true,
       {{0, 0, 64, 0}, {1, 0, 473, 30}, {3, 0, 344, -9}, {5, 0, 134, 4}, {7, 0, 16, -1}}},  // q 16, 12, 14, 24, 72
      {"left 78, right 178",
       {78, 178},
       false,
       {{0, 0, 64, 0}, {0, 1, 516, -33}, {0, 3, 301, 8}, {0, 5, 80, -2}, {0, 7, 19, 1}}},
  };
  for (const Case& c : cases)
    for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2}) {
      const Kernels* kernels = kernelsFor(isa);
      if (!kernels) continue;
      std::int16_t in[64];
      for (int i = 0; i < 64; ++i) {
        const int half = (c.vertical ? i / 8 : i % 8) < 4 ? 0 : 1;
        in[i] = static_cast<std::int16_t>((c.level[half] - 128) * 128);
      }
      std::int16_t mult[64];
      std::fill_n(mult, 64, std::int16_t(2048));  // coefficients that are 0 stay 0 under any of these
      int want[64] = {};
      for (const At& a : c.nonzero)
        mult[a.u * 8 + a.v] = static_cast<std::int16_t>(a.mult), want[a.u * 8 + a.v] = a.want;
      alignas(32) std::int16_t q[64];
      const std::uint64_t mask = kernels->fdctQuantBlock(in, 8, mult, q);
      for (int i = 0; i < 64; ++i)
        EXPECT_EQ(q[i], want[i]) << c.name << ", instruction set " << int(isa) << ", u " << i / 8 << " v " << i % 8;
      std::uint64_t wantMask = 0;
      for (int k = 0; k < 64; ++k) wantMask |= std::uint64_t(want[kZigzag[k]] != 0) << k;
      EXPECT_EQ(mask, wantMask) << c.name;
    }
}

TEST(ImagekitJpegKernels, ColourConversionsMatchScalar) {
  std::mt19937 rng(22);
  const std::size_t n = 203;  // whole vectors and a tail
  // Samples over the whole 16-bit range, then as the transform gives them, then at the edges.
  std::vector<std::vector<std::int16_t>> planes;
  for (int kind = 0; kind < 3; ++kind)
    for (int rep = 0; rep < 30; ++rep) {
      std::vector<std::int16_t> p(n);
      for (auto& s : p) {
        const std::int16_t any = static_cast<std::int16_t>(rng());
        s = kind == 0   ? any
            : kind == 1 ? static_cast<std::int16_t>(8 * (int(rng() % 8192) - 4096))
                        : static_cast<std::int16_t>(rng() % 2 ? 32767 - int(rng() % 600) : -32768 + int(rng() % 600));
      }
      planes.push_back(p);
    }
  for (const Level& level : kLevels) {
    const Kernels* k = kernelsFor(level.isa);
    if (!k) continue;
    for (std::size_t i = 0; i + 2 < planes.size(); ++i)
      for (int step : {1, 2})
        for (std::size_t len : {n, std::size_t(16), std::size_t(47), std::size_t(1), std::size_t(0)}) {
          std::vector<std::uint8_t> want(3 * n + 1, 0xA5), got(3 * n + 1, 0xA5);
          scalar().yccToBgrRow(planes[i].data(), planes[i + 1].data(), planes[i + 2].data(), want.data(), len, step);
          k->yccToBgrRow(planes[i].data(), planes[i + 1].data(), planes[i + 2].data(), got.data(), len, step);
          ASSERT_EQ(got, want) << level.name << " planes " << i << " step " << step << " length " << len;
        }
    std::vector<std::vector<std::uint8_t>> rows = {std::vector<std::uint8_t>(3 * n, 0),
                                                   std::vector<std::uint8_t>(3 * n, 255)};
    for (int rep = 0; rep < 40; ++rep) {
      std::vector<std::uint8_t> row(3 * n);
      for (auto& b : row) b = static_cast<std::uint8_t>(rep % 2 ? (rng() % 2) * 255 : rng());
      rows.push_back(row);
    }
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t len : {n, std::size_t(16), std::size_t(31), std::size_t(0)}) {
        std::vector<std::int16_t> want(3 * n, 0x5A5A), got(3 * n, 0x5A5A);
        scalar().bgrToYccRow(rows[r].data(), want.data(), want.data() + n, want.data() + 2 * n, len);
        k->bgrToYccRow(rows[r].data(), got.data(), got.data() + n, got.data() + 2 * n, len);
        ASSERT_EQ(got, want) << level.name << " row " << r << " length " << len;
      }
  }
}

TEST(ImagekitJpegKernels, DownsamplingMatchesScalar) {
  std::mt19937 rng(23);
  for (const Level& level : kLevels) {
    const Kernels* k = kernelsFor(level.isa);
    if (!k) continue;
    for (int rep = 0; rep < 60; ++rep) {
      const std::size_t n = 1 + rep * 7 % 97;
      std::vector<std::int16_t> a(2 * n), b(2 * n);
      for (std::size_t i = 0; i < 2 * n; ++i) {
        const int edge = rep % 3 == 0 ? 32767 : rep % 3 == 1 ? -32768 : 0;
        a[i] = static_cast<std::int16_t>(edge ? edge - int(rng() % 3) * (edge > 0 ? 1 : -1) : int(rng()));
        b[i] = static_cast<std::int16_t>(edge ? edge : int(rng()));
      }
      std::vector<std::int16_t> want(n + 1, 0x5A5A), got(n + 1, 0x5A5A);
      scalar().downsampleRow(a.data(), b.data(), want.data(), n);
      k->downsampleRow(a.data(), b.data(), got.data(), n);
      ASSERT_EQ(got, want) << level.name << " row " << rep;
    }
  }
}

// Every colour through the encoder's conversion, and every pair of chroma steps through the
// decoder's, for each instruction set.
TEST(ImagekitJpegKernels, EveryColourConverts) {
  std::vector<std::uint8_t> row(3 * 256 * 256);
  for (const Level& level : kLevels) {
    const Kernels* k = kernelsFor(level.isa);
    if (!k) continue;
    std::vector<std::int16_t> y(1024), cb(1024), cr(1024);
    for (int i = 0; i < 1024; ++i) cr[i] = static_cast<std::int16_t>(i * 64 - 32768 + i % 64);
    for (int b = 0; b < 1024; ++b) {
      for (int i = 0; i < 1024; ++i) {
        cb[i] = static_cast<std::int16_t>(b * 64 - 32768 + (i * 7) % 64);
        y[i] = static_cast<std::int16_t>((i * 613 + b * 97) % 65536 - 32768);
      }
      std::vector<std::uint8_t> want(3 * 1024), got(3 * 1024);
      scalar().yccToBgrRow(y.data(), cb.data(), cr.data(), want.data(), 1024, 1);
      k->yccToBgrRow(y.data(), cb.data(), cr.data(), got.data(), 1024, 1);
      ASSERT_EQ(got, want) << level.name << " cb step " << b;
    }
    for (int b = 0; b < 256; ++b) {
      for (int i = 0; i < 256 * 256; ++i)
        row[3 * i] = static_cast<std::uint8_t>(b), row[3 * i + 1] = static_cast<std::uint8_t>(i >> 8),
                row[3 * i + 2] = static_cast<std::uint8_t>(i);
      std::vector<std::int16_t> want(3 * 65536), got(3 * 65536);
      scalar().bgrToYccRow(row.data(), want.data(), want.data() + 65536, want.data() + 131072, 65536);
      k->bgrToYccRow(row.data(), got.data(), got.data() + 65536, got.data() + 131072, 65536);
      ASSERT_EQ(got, want) << level.name << " blue " << b;
    }
  }
}

}  // namespace
}  // namespace imagekit::detail::jpeg
