// Decode and encode of a 12-megapixel photo-like picture, imagekit against libjpeg-turbo.
// bench/imagekit/compare.sh runs this and prints the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "imagekit/image.h"
#include "imagekit/stream.h"

namespace {

constexpr unsigned kWidth = 4000, kHeight = 3000;

// Smooth shapes, gradients and fine texture: compresses to a size typical of a photo.
const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight * 3);
    std::mt19937 rng(5);
    for (unsigned y = 0; y < kHeight; ++y)
      for (unsigned x = 0; x < kWidth; ++x) {
        const double fx = double(x) / kWidth, fy = double(y) / kHeight;
        const double d = std::hypot(fx - 0.4, fy - 0.5);
        const double tex = 12 * std::sin(x * 0.21) * std::cos(y * 0.17);
        const double v[3] = {128 + 90 * std::sin(7 * fx + 3 * fy) + tex, 120 + 80 * std::cos(6 * fy - 4 * fx * fx) - tex,
                             d < 0.25 ? 220 - 300 * d : 60 + 90 * fy + tex};
        for (int c = 0; c < 3; ++c) {
          const int n = int(rng() % 9) - 4;
          p[(std::size_t(y) * kWidth + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(int(v[c]) + n, 0, 255));
        }
      }
    return p;
  }();
  return px;
}

// libjpeg-turbo, compressing to memory (blue-green-red input as imagekit's encoder takes it).
std::vector<std::uint8_t> turboEncode(int quality, int hsamp, J_COLOR_SPACE in = JCS_EXT_BGR) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = hsamp;
  c.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&c, TRUE);
  const auto& px = picture();
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&px[std::size_t(c.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> out(mem, mem + size);
  free(mem);
  return out;
}

void turboDecode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& out) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  out.resize(std::size_t(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &out[std::size_t(d.output_scanline) * d.output_width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// Photos as cameras save them: quality 85, 4:2:0; and 4:4:4 as imagekit writes by default.
const std::vector<std::uint8_t>& photo(int hsamp) {
  static const std::vector<std::uint8_t> p420 = turboEncode(85, 2), p444 = turboEncode(85, 1);
  return hsamp == 2 ? p420 : p444;
}

void BM_DecodeImagekit(benchmark::State& state) {
  const auto& file = photo(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    imagekit::Image img;
    if (img.LoadMemory(file.data(), file.size(), 0) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img.pixels);
  }
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeTurbo(benchmark::State& state) {
  const auto& file = photo(static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    turboDecode(file, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Encoding: quality 50 (the Annex K tables unscaled, as imagekit's scale 50), same sampling.
void BM_EncodeImagekit(benchmark::State& state) {
  imagekit::Image img(24, kWidth, kHeight, imagekit::IMG_BGR);
  std::memcpy(img.pixels, picture().data(), picture().size());
  const std::uint16_t mode = state.range(0) == 2 ? 3 : 5;
  for (auto _ : state) {
    imagekit::tMemoryStream out;
    out.bytes.reserve(8 << 20);
    if (img.Write_JPEG(nullptr, &out, 50, mode) != 0) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.bytes.data());
    state.counters["bytes"] = double(out.bytes.size());
  }
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EncodeTurbo(benchmark::State& state) {
  for (auto _ : state) {
    auto out = turboEncode(50, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(out.data());
    state.counters["bytes"] = double(out.size());
  }
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_DecodeImagekit)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeTurbo)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeImagekit)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeTurbo)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
