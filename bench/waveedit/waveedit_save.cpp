// Opens a WAV file as the editor does (with a work copy in `workdir`), changes ten blocks spread
// over it and saves: the committed file is written beside the source and renamed over it.
// Usage: waveedit_save FILE.wav WORKDIR
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/waveedit/model/audio_sequence.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE.wav WORKDIR\n", argv[0]);
    return 2;
  }
  waveedit::CWAVESettings settings;
  settings.m_workingDirectory = std::string(argv[2]) + "/";
  waveedit::CAudioSequence seq(argv[1], settings.m_blockSize, settings.m_numberOfBlocks, settings);
  if (!seq.OpenExisting()) {
    std::fprintf(stderr, "%s: not a WAV file the editor can edit\n", argv[1]);
    return 1;
  }
  seq.CreateCopy(settings.m_workingDirectory + waveedit::FileTitle(argv[1]) + ".WRK", 0, seq.CurrentFormat());
  const std::uint32_t last = seq.GetLastBlockIndex();
  for (std::uint32_t k = 0; k < 10; ++k) {
    waveedit::CDataBlock b(0, {}, settings.m_blockSize);
    b.m_index = static_cast<std::uint32_t>(std::uint64_t{last} * k / 10);
    seq.ReadBlock(b);
    for (std::uint32_t i = 0; i < b.length_; ++i) b.data()[i] = static_cast<std::uint8_t>(b.data()[i] ^ 0xFF);
    seq.WriteBlock(b);
  }
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = seq.Save();
  // The Save alone, without opening the file and making the work copy (registry writes included).
  std::printf("save %.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  if (!ok) std::fprintf(stderr, "save failed: %s\n", seq.LastError().c_str());
  seq.DeleteCopy(0);
  seq.Close();
  return ok ? 0 : 1;
}
