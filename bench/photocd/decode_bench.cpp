// Decodes every pack named on the command line at Base (768 x 512) into a 24-bit bitmap and writes
// it as a PPM to /dev/null, as `convert x.pcd[3] ppm:-` does.
#include <cstdio>
#include <vector>

#include "formats/photocd/photocd.h"

int main(int argc, char** argv) {
  std::FILE* out = std::fopen("/dev/null", "wb");
  for (int i = 1; i < argc; ++i) {
    std::unique_ptr<photocd::ImagePack> pack;
    std::vector<std::uint8_t> dib;
    if (photocd::ImagePack::Open(argv[i], &pack) || pack->SetResolution(3) || pack->Decode(&dib)) {
      std::fprintf(stderr, "%s: cannot decode\n", argv[i]);
      return 1;
    }
    const int w = dib[4] | dib[5] << 8, h = dib[8] | dib[9] << 8;
    const std::size_t stride = ((w * 24 + 31) / 32) * 4;
    std::fprintf(out, "P6\n%d %d\n255\n", w, h);
    std::vector<std::uint8_t> row(3 * std::size_t(w));
    for (int y = h - 1; y >= 0; --y) {
      const std::uint8_t* s = &dib[40 + stride * y];
      for (int x = 0; x < w; ++x) row[3 * x] = s[3 * x + 2], row[3 * x + 1] = s[3 * x + 1], row[3 * x + 2] = s[3 * x];
      std::fwrite(row.data(), 1, row.size(), out);
    }
  }
  std::fclose(out);
  return 0;
}
