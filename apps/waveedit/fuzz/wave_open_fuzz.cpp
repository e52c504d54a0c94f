// Any bytes as a WAV file: Open either refuses them or gives a format the editor can edit, and
// ReadFrames then stays within the data, padding with silence.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/waveedit/model/riff_wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t == '/' ? t : "/tmp") + "/wave_open_fuzz." + std::to_string(::getpid()) + ".wav";
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  waveedit::CRiffWaveFile file(path);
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
  ::unlink(path.c_str());
  return 0;
}
