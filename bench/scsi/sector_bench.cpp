// Encoding one raw sector of each kind: sync, header, sub-header, EDC and (Form 1, Mode 1) ECC.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "platform/scsi/sector.h"

namespace {

// Times one sector kind per run. The address grows with each pass, so no two neighbouring passes
// encode the same input, and one user buffer of the Form 2 size serves all three kinds.
void encode(benchmark::State& state, scsi::SectorKind kind) {
  std::vector<std::uint8_t> user(scsi::kForm2UserSize);
  // A fixed pattern that wraps at a byte: index 8 gives 255, index 9 gives 286 - 256 = 30.
  for (std::size_t i = 0; i < user.size(); ++i) user[i] = static_cast<std::uint8_t>(i * 31 + 7);
  std::array<std::uint8_t, scsi::kRawSectorSize> out{};
  std::int32_t lba = 0;
  for (auto _ : state) {
    scsi::encodeSector(kind, lba++, user, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts whole raw sectors, not user bytes, so the rates of the three kinds compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * scsi::kRawSectorSize);
}

void Mode1(benchmark::State& s) { encode(s, scsi::SectorKind::mode1); }
void Form1(benchmark::State& s) { encode(s, scsi::SectorKind::mode2Form1); }
void Form2(benchmark::State& s) { encode(s, scsi::SectorKind::mode2Form2); }
// The two halves of a Mode 1 sector's cost, each in its fast and its reference form.
template <bool kFast>
void Edc(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(2064, 0x5A);
  for (auto _ : state) {
    // Changing one input byte per pass keeps the compiler from computing the checksum once and
    // reusing it.
    bytes[0]++;
    benchmark::DoNotOptimize(kFast ? scsi::computeEdc(bytes) : scsi::reference::computeEdc(bytes));
  }
}
template <bool kFast>
void Ecc(benchmark::State& state) {
  std::array<std::uint8_t, scsi::kRawSectorSize> s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 31 + 7);
  for (auto _ : state) {
    s[20]++;
    kFast ? scsi::computeEcc(s) : scsi::reference::computeEcc(s);
    // Marks the buffer as used, so the work on it is not dropped.
    benchmark::DoNotOptimize(s.data());
  }
}

BENCHMARK(Edc<true>);
BENCHMARK(Edc<false>);
BENCHMARK(Ecc<true>);
BENCHMARK(Ecc<false>);
BENCHMARK(Mode1);
BENCHMARK(Form1);
BENCHMARK(Form2);

}  // namespace

BENCHMARK_MAIN();
