// Runs a libFuzzer entry point without libFuzzer: a fixed number of pseudo-random inputs and
// mutations of the seed files named on the command line (or in $FUZZ_SEEDS). Deterministic, so a
// failure repeats. The clang build (preset "fuzz") runs the real fuzzer.
//
// A run also ends after -max_total_time=N seconds on the command line (CTest passes it; a test's
// ENVIRONMENT property cannot drop it), or $FUZZ_DRIVER_SECONDS, which wins; default 120. On a
// loaded machine a slow target under the sanitizers would otherwise outlast its test's time-out.
// The seeds always run; the generated inputs stay the same sequence, so what is run is always a
// prefix of the full run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> seeds;
  double budget = 120.0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (constexpr std::string_view opt = "-max_total_time="; arg.starts_with(opt)) {
      budget = std::atof(argv[i] + opt.size());
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::mt19937 rng(12345);
  const int runs = std::getenv("FUZZ_RUNS") ? std::atoi(std::getenv("FUZZ_RUNS")) : 20000;
  if (const char* seconds = std::getenv("FUZZ_DRIVER_SECONDS")) budget = std::atof(seconds);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budget);
  for (auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  int r = 0;
  for (; r < runs; ++r) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::vector<std::uint8_t> buf;
    if (!seeds.empty() && (r & 1)) {
      buf = seeds[rng() % seeds.size()];
      int flips = 1 + static_cast<int>(rng() % 8);
      for (int f = 0; f < flips && !buf.empty(); ++f) {
        switch (rng() % 4) {
          case 0: buf[rng() % buf.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
          case 1: buf[rng() % buf.size()] = static_cast<std::uint8_t>(rng()); break;
          case 2: buf.resize(rng() % (buf.size() + 1)); break;
          default:
            buf.insert(buf.begin() + static_cast<long>(rng() % (buf.size() + 1)), static_cast<std::uint8_t>(rng()));
            break;
        }
      }
    } else {
      buf.resize(rng() % 512);
      for (auto& b : buf) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : (rng() % 3 == 0 ? 0xFF : 0));
    }
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::printf("fuzz driver: %d runs, no fault\n", r + static_cast<int>(seeds.size()));
  return 0;
}
