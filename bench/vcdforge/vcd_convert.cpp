// vcd_convert IN OUT [segment]: one MPEG-1 system stream into the 2,332-byte sectors of a Video CD
// track (or segment), as the builder's worker converts it. Prints the seconds the conversion took.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "apps/vcdforge/build/form2.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vcd_convert IN OUT [segment]\n");
    return 2;
  }
  vcdforge::Form2Target target;
  target.segment = argc > 3 && std::strcmp(argv[3], "segment") == 0;
  const auto t0 = std::chrono::steady_clock::now();
  const platform::Result r = vcdforge::ConvertMpegToForm2(argv[1], argv[2], target);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r.isOk()) {
    std::fprintf(stderr, "%s\n", r.message().c_str());
    return 1;
  }
  std::printf("%.3f\n", s);
  return 0;
}
