// PCX is written, not read: random pictures are written and the run-length data decoded again
// here; every row must come back as it was.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const std::uint16_t depths[] = {1, 4, 8, 24};
  const std::uint16_t bits = depths[data[0] & 3];
  const std::uint32_t w = 1 + data[1] % 80, h = 1 + data[2] % 20;
  imagekit::Image img(bits, w, h, (data[3] & 1) ? imagekit::IMG_PALETTE : 0);
  std::size_t k = 4;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < img.rowBytes; ++x) img.RowPointer(y)[x] = size > 4 ? data[4 + (k++ % (size - 4))] : 0;
  imagekit::tMemoryStream out;
  if (img.Write_PCX(nullptr, &out) != 0) std::abort();
  const auto& b = out.bytes;
  std::size_t p = 128;
  std::vector<std::uint8_t> row, expect;
  for (std::uint32_t y = 0; y < h; ++y) {
    // 24 bits go as three planes, red, green, blue, of `w` bytes each.
    const std::uint8_t* stored = img.RowPointer(y);
    if (bits == 24) {
      expect.resize(3 * std::size_t(w));
      for (std::uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) expect[c * std::size_t(w) + x] = stored[3 * x + c];
    } else {
      expect.assign(stored, stored + img.rowBytes);
    }
    row.clear();
    while (row.size() < expect.size()) {
      if (p >= b.size()) std::abort();
      std::uint8_t c = b[p++];
      std::size_t n = 1;
      if (c >= 0xC0) {
        n = c & 0x3F;
        if (p >= b.size() || n == 0) std::abort();
        c = b[p++];
      }
      row.insert(row.end(), n, c);
    }
    if (row != expect) std::abort();
  }
  if (p != b.size() - ((img.flags & imagekit::IMG_PALETTE) ? 769 : 0)) std::abort();
  return 0;
}
