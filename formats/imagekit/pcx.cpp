// PCX writer (PCX is written, never read).
#include <cstring>
#include <vector>

#include "formats/imagekit/codecs.h"
#include "formats/imagekit/color.h"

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
  // Readers take 24 bits as three 8-bit planes (red, green, blue) of `width` bytes each.
  const bool planar = img.bitsPerPixel == 24;
  const std::uint32_t lineBytes = planar ? img.width : img.rowBytes;
  std::uint8_t h[128] = {};
  h[0] = 0x0A;
  h[1] = img.bitsPerPixel == 8 ? 2 : 5;
  h[2] = 1;
  h[3] = static_cast<std::uint8_t>(planar ? 8 : img.bitsPerPixel);
  putLe16(h + 8, img.width - 1);
  putLe16(h + 10, img.height - 1);
  putLe16(h + 12, 300);
  putLe16(h + 14, 300);
  if (img.bitsPerPixel == 4 && (img.flags & IMG_PALETTE)) std::memcpy(h + 16, img.palette, 48);
  if (img.bitsPerPixel == 1) {
    // A two-colour picture takes its colours from the header palette.
    for (int i = 0; i < 2; ++i) storedToRgb(img.palette[i], img.flags & IMG_YCBCR, h + 16 + 3 * i);
  }
  h[65] = planar ? 3 : 1;
  putLe16(h + 66, lineBytes);

  OutBuffer out(stream);
  out.put(h, sizeof h);
  std::vector<std::uint8_t> enc(2 * std::size_t(lineBytes) + 2);
  std::vector<std::uint8_t> plane(planar ? 3 * std::size_t(img.width) : 0);
  for (std::uint32_t r = 0; r < img.height && !out.failed(); ++r) {
    const std::uint8_t* row = img.RowPointer(r);
    if (!planar) {
      out.put(enc.data(), pcxEncodeRow(row, lineBytes, enc.data()));
      continue;
    }
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t rgb[3];
      storedToRgb(row + 3 * x, img.flags, rgb);
      for (int c = 0; c < 3; ++c) plane[c * std::size_t(img.width) + x] = rgb[c];
    }
    for (int c = 0; c < 3; ++c)
      out.put(enc.data(), pcxEncodeRow(plane.data() + c * std::size_t(img.width), img.width, enc.data()));
  }
  if (img.flags & IMG_PALETTE) {
    out.put(0x0C);
    for (const auto& e : img.palette) {
      std::uint8_t rgb[3];
      storedToRgb(e, img.flags & IMG_YCBCR, rgb);
      out.put(rgb, 3);
    }
  }
  return out.finish();
}

}  // namespace imagekit::detail
