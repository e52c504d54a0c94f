// The scan-file work of a transfer, timed by compare.sh beside outside tools:
//   make OUT.bmp          an A4 colour scan at 300 dpi, filled as a transfer fills it
//   rotate IN.bmp OUT.bmp the software rotation by 90 degrees a file transfer applies
//   memory IN.bmp N       N passes of a memory transfer's strips (32256-byte buffers, as preferred)
//   copy IN.bmp N         N plain reads of the file in the same strips
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/image.h"

namespace {

constexpr std::uint32_t kWidth = 2480, kLength = 3508;  // A4 at 300 dpi

int make(const char* out) {
  scansrc::CImage img(nullptr);
  img.OpenForWrite(out);
  img.UseMemory(true);
  img.SetInterleave(3, 1);
  img.SetResolution(300, 300);
  img.Create(kWidth, kLength, 24);
  img.Reserve();
  // Reads of 1 MiB of whole lines, as the acquisition makes them.
  const std::size_t line = std::size_t(kWidth) * 3, lines = (1u << 20) / line;
  std::vector<std::uint8_t> block(line * lines);
  for (std::uint32_t y = 0; y < kLength;) {
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(lines), kLength - y);
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::size_t b = 0; b < line; ++b) block[i * line + b] = static_cast<std::uint8_t>(b * 3 + (y + i) * 7);
    img.Append(block.data(), static_cast<std::uint32_t>(n * line));
    y += n;
  }
  img.Close();
  return 0;
}

int rotate(const char* in, const char* out) {
  scansrc::CImage img(nullptr);
  img.OpenForRead(in);
  img.SetRotation(1);
  img.TransformToFile(out);
  img.Close();
  return 0;
}

int memory(const char* in, int passes) {
  std::uint64_t total = 0, sum = 0;
  for (int pass = 0; pass < passes; ++pass) {
    scansrc::CImage img(nullptr);
    img.OpenForRead(in);
    std::vector<std::uint8_t> strip(0x7E00);
    total = 0;
    // One reading pass: a call after the last line would start the next.
    const std::uint64_t pixels = img.End() - img.Begin();
    while (total < pixels) {
      const std::uint32_t n = img.GetBytes(strip.data(), static_cast<std::uint32_t>(strip.size()));
      if (n == 0) break;
      total += n;
      sum += strip[0];
    }
    img.Close();
  }
  std::printf("%llu bytes %llu\n", static_cast<unsigned long long>(total), static_cast<unsigned long long>(sum));
  return 0;
}

// The peer of a memory transfer: the same bytes read in the same strips, as they lie.
int copy(const char* in, int passes) {
  std::uint64_t sum = 0;
  for (int pass = 0; pass < passes; ++pass) {
    std::FILE* f = std::fopen(in, "rb");
    if (!f) return 1;
    std::vector<std::uint8_t> strip(0x7E00);
    while (const std::size_t n = std::fread(strip.data(), 1, strip.size(), f)) sum += strip[0] + n;
    std::fclose(f);
  }
  std::printf("%llu\n", static_cast<unsigned long long>(sum));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc == 3) return make(argv[2]);
    if (what == "rotate" && argc == 4) return rotate(argv[2], argv[3]);
    if (what == "memory" && argc == 4) return memory(argv[2], std::atoi(argv[3]));
    if (what == "copy" && argc == 4) return copy(argv[2], std::atoi(argv[3]));
  } catch (const scansrc::CCException& e) {
    std::fprintf(stderr, "failed: %s (0x%x)\n", e.what(), e.GetCode());
    return 1;
  }
  std::fprintf(stderr, "usage: scansrc_bench make OUT | rotate IN OUT | memory IN N | copy IN N\n");
  return 2;
}
