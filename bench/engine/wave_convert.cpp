// Converts one WAV file to CD quality (44100 Hz, 16 bits, stereo) as the engine does for an audio
// track: wave_convert IN OUT. Exit status 0 on success, else the converter's code is printed.
#include <cstdio>

#include "model/engine/wave_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.wav OUT.wav\n", argv[0]);
    return 2;
  }
  engine::CWaveFile wave;
  if (const int rc = wave.Open(argv[1]); rc != 0) {
    std::fprintf(stderr, "open: %d\n", rc);
    return 1;
  }
  if (const int rc = wave.ConvertToFile(argv[2], 0, 0, nullptr); rc != 0) {
    std::fprintf(stderr, "convert: %d\n", rc);
    return 1;
  }
  return 0;
}
