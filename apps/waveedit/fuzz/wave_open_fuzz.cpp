// Any bytes as a WAV file: Open either refuses them or gives a format the editor can edit, and
// ReadFrames then stays within the data, padding with silence.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/waveedit/model/riff_wave_file.h"
#include "platform/core/testing/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::testing::ScratchFile scratch("wave_open_fuzz", ".wav");
  if (!scratch.rewrite(data, size)) return 0;
  waveedit::CRiffWaveFile file(scratch.path().string());
  if (file.Open()) {
    if (!file.Format().isEditablePcm()) std::abort();
    const std::uint32_t frames = file.GetFrameCount();
    std::vector<std::uint8_t> buf(std::size_t{file.GetBlockAlign()} * 64);
    for (std::uint32_t first : {0u, frames > 32 ? frames - 32 : 0u, frames, frames + 5}) {
      std::uint32_t got = file.ReadFrames(buf.data(), first, 64);
      if (got > 64 || (got && std::uint64_t{first} + got > frames)) std::abort();
    }
    file.Close();
  }
  return 0;
}
