// The WAV reader and the converter against hostile files: the input is the whole file. Whatever
// Open accepts is converted (PCM and ADPCM) into an output that only counts; nothing may read or
// write outside its buffers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/engine/wave_file.h"

namespace {

class CountingOutput : public engine::WaveOutput {
 public:
  int Write(std::span<const std::uint8_t> bytes) override {
    total += bytes.size();
    return 0;
  }
  std::uint64_t total = 0;
};

std::string scratchPath() {
  std::string templ = "/tmp/wave_file_fuzz.XXXXXX";
  const int fd = ::mkstemp(templ.data());
  if (fd >= 0) ::close(fd);
  return templ;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = scratchPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  engine::CWaveFile wave;
  if (wave.Open(path) != 0) return 0;
  CountingOutput out;
  const int rc = wave.ConvertTo(out, 0, 0, nullptr);
  // Every input frame becomes 44100 / rate output frames of 4 bytes; input frames are at least
  // half a byte each (4-bit ADPCM), and an ADPCM block adds at most its two header frames.
  if (rc == 0 && wave.GetSampleRate() && out.total > (std::uint64_t{size} * 2 + 4) * 4 * (44100 / wave.GetSampleRate()))
    std::abort();
  return 0;
}
