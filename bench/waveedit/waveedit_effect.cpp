// Runs one effect as the editor's command does and saves the result into another file: the file
// is opened with a work copy in WORKDIR, the effect runs over every block (Amplify 200 % with its
// undo recording, or the conversion from stereo to mono), and the document is saved to OUT.
// Usage: waveedit_effect amplify|mono IN.wav OUT.wav WORKDIR
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/waveedit/model/audio_sequence.h"
#include "apps/waveedit/model/fx_effects.h"
#include "apps/waveedit/model/fx_engine.h"

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "amplify") != 0 && std::strcmp(argv[1], "mono") != 0)) {
    std::fprintf(stderr, "usage: %s amplify|mono IN.wav OUT.wav WORKDIR\n", argv[0]);
    return 2;
  }
  waveedit::CWAVESettings settings;
  settings.m_workingDirectory = std::string(argv[4]) + "/";
  waveedit::CAudioSequence seq(argv[2], settings.m_blockSize, settings.m_numberOfBlocks, settings);
  if (!seq.OpenExisting()) {
    std::fprintf(stderr, "%s: not a WAV file the editor can edit\n", argv[2]);
    return 1;
  }
  const std::string work = settings.m_workingDirectory + waveedit::FileTitle(argv[2]) + ".WRK";
  seq.CreateCopy(work, 0, seq.CurrentFormat());
  const auto t0 = std::chrono::steady_clock::now();
  int result = 0;
  if (std::strcmp(argv[1], "amplify") == 0) {
    const waveedit::WaveFormat f = seq.CurrentFormat();
    waveedit::CFxAmplify amplify(f.channels, f.blockAlign);
    result = waveedit::RunEffectBlocks(seq, amplify, {}, waveedit::NullProgress::instance());
  } else {
    result =
        waveedit::ConvertSequenceFormat(seq, {seq.CurrentFormat().samplesPerSec, seq.CurrentFormat().bitsPerSample, 1},
                                        waveedit::NullProgress::instance(), work);
  }
  const auto t1 = std::chrono::steady_clock::now();
  const bool ok = result == 0 && seq.SaveTo(argv[3]);
  std::printf("effect %.3f\n", std::chrono::duration<double>(t1 - t0).count());
  if (!ok) std::fprintf(stderr, "failed: %d %s\n", result, seq.LastError().c_str());
  seq.DeleteCopy(1);
  seq.DeleteCopy(0);
  seq.Close();
  return ok ? 0 : 1;
}
