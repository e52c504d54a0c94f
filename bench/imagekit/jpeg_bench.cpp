// Decode and encode of a 12-megapixel photo-like picture, imagekit against libjpeg-turbo.
// bench/imagekit/compare.sh runs this and prints the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"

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
        const double v[3] = {128 + 90 * std::sin(7 * fx + 3 * fy) + tex,
                             120 + 80 * std::cos(6 * fy - 4 * fx * fx) - tex,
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

// Both sides write into an output buffer of this size reserved up front for each picture.
constexpr std::size_t kOutReserve = 8 << 20;

// libjpeg-turbo, compressing to memory (blue-green-red input as imagekit's encoder takes it).
// Answers the buffer and sets `size` to the bytes written.
unsigned char* turboEncode(int quality, int hsamp, unsigned long& size) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = static_cast<unsigned char*>(std::malloc(kOutReserve));
  size = kOutReserve;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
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
  return mem;
}

std::vector<std::uint8_t> turboFile(int quality, int hsamp) {
  unsigned long size = 0;
  unsigned char* mem = turboEncode(quality, hsamp, size);
  std::vector<std::uint8_t> out(mem, mem + size);
  std::free(mem);
  return out;
}

// Decodes into a zeroed buffer allocated for the picture, as imagekit's Image allocates its pixels.
std::uint8_t* turboDecode(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  auto* out = static_cast<std::uint8_t*>(std::calloc(std::size_t(d.output_width) * d.output_height, 3));
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &out[std::size_t(d.output_scanline) * d.output_width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// Photos as cameras save them: quality 85, 4:2:0; and 4:4:4 as imagekit writes by default.
const std::vector<std::uint8_t>& photo(int hsamp) {
  static const std::vector<std::uint8_t> p420 = turboFile(85, 2), p444 = turboFile(85, 1);
  return hsamp == 2 ? p420 : p444;
}

void BM_DecodeImagekit(benchmark::State& state) {
  const auto& file = photo(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    imagekit::Image img;
    if (img.LoadMemory(file.data(), file.size(), 0) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img.pixels);
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeTurbo(benchmark::State& state) {
  const auto& file = photo(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::uint8_t* out = turboDecode(file);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Encoding: quality 50 (the Annex K tables unscaled, as imagekit's scale 50), same sampling.
void BM_EncodeImagekit(benchmark::State& state) {
  imagekit::Image img(24, kWidth, kHeight, imagekit::IMG_BGR);
  std::memcpy(img.pixels, picture().data(), picture().size());
  const std::uint16_t mode = state.range(0) == 2 ? 3 : 5;
  for (auto _ : state) {
    imagekit::tMemoryStream out;
    out.bytes.reserve(kOutReserve);
    if (img.Write_JPEG(nullptr, &out, 50, mode) != 0) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.bytes.data());
    state.counters["bytes"] = double(out.bytes.size());
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EncodeTurbo(benchmark::State& state) {
  (void)picture();  // made before the clock starts, as for imagekit
  for (auto _ : state) {
    unsigned long size = 0;
    unsigned char* out = turboEncode(50, static_cast<int>(state.range(0)), size);
    benchmark::DoNotOptimize(out);
    state.counters["bytes"] = double(size);
    std::free(out);
  }
  state.counters["MPix/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_DecodeImagekit)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTurbo)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeImagekit)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTurbo)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
