// PCX writer (PCX is written, never read).
#include <cstring>
#include <vector>

#include "imagekit/codecs.h"

namespace imagekit::detail {

// Run-length encodes one row: runs of up to 63 equal bytes, a lone byte below 0xC0 as itself.
std::size_t pcxEncodeRow(const std::uint8_t* row, std::size_t n, std::uint8_t* out) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t v = row[i];
    std::size_t run = 1;
    while (i + run < n && run < 63 && row[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) out[o++] = static_cast<std::uint8_t>(0xC0 | run);
    out[o++] = v;
    i += run;
  }
  return o;
}

int writePcx(const Image& img, tStreamAble& stream) {
  // Width, height (less one) and bytes per line are 16-bit fields.
  if (img.empty() || img.width > 65536 || img.height > 65536 || img.rowBytes > 65535) return kImgErrGeometry;
  std::uint8_t h[128] = {};
  h[0] = 0x0A;
  h[1] = img.bitsPerPixel == 8 ? 2 : 5;
  h[2] = 1;
  h[3] = static_cast<std::uint8_t>(img.bitsPerPixel);
  putLe16(h + 8, img.width - 1);
  putLe16(h + 10, img.height - 1);
  putLe16(h + 12, 300);
  putLe16(h + 14, 300);
  if (img.bitsPerPixel == 4 && (img.flags & IMG_PALETTE)) std::memcpy(h + 16, img.palette, 48);
  h[65] = 1;
  putLe16(h + 66, img.rowBytes);

  OutBuffer out(stream);
  out.put(h, sizeof h);
  std::vector<std::uint8_t> enc(2 * std::size_t(img.rowBytes) + 2);
  for (std::uint32_t r = 0; r < img.height && !out.failed(); ++r)
    out.put(enc.data(), pcxEncodeRow(img.RowPointer(r), img.rowBytes, enc.data()));
  if (img.flags & IMG_PALETTE) {
    out.put(0x0C);
    out.put(img.palette, 768);
  }
  return out.finish();
}

}  // namespace imagekit::detail
