// The WAV reader and the converter against hostile files: the input is the whole file. Whatever
// Open accepts is converted (PCM and ADPCM) into an output that only counts; nothing may read or
// write outside its buffers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/engine/wave_file.h"
#include "platform/core/testing/fuzz_scratch.h"

namespace {

class CountingOutput : public engine::WaveOutput {
 public:
  int Write(std::span<const std::uint8_t> bytes) override {
    total += bytes.size();
    return 0;
  }
  std::uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::testing::ScratchFile file("wave_file_fuzz");
  if (!file.rewrite(data, size)) return 0;

  engine::CWaveFile wave;
  if (wave.Open(file.path().string()) != 0) return 0;
  CountingOutput out;
  const int rc = wave.ConvertTo(out, 0, 0, nullptr);
  // Every input frame becomes 44100 / rate output frames of 4 bytes; input frames are at least
  // half a byte each (4-bit ADPCM), and an ADPCM block adds at most its two header frames.
  if (rc == 0 && wave.GetSampleRate() && out.total > (std::uint64_t{size} * 2 + 4) * 4 * (44100 / wave.GetSampleRate()))
    std::abort();
  return 0;
}
