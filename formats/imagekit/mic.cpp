// MIC reader and writer: a 20-byte header, then plain rows or Y, Cb, Cr samples.
#include <cstring>

#include "formats/imagekit/codecs.h"

namespace imagekit::detail {

// Validates the header and the total row size first, then allocates, then converts row by row.
// Each kind of failure has its own code: short header, bad field, rows cut short, no pixels.
int readMic(Image& img, ByteReader& in, std::uint16_t flags) {
  const std::uint8_t* h = in.take(20);
  if (!h) return kImgErrShortHeader;
  if (h[0] != 0x99 || (h[3] != 8 && h[3] != 12) || h[2] != 1) return kImgErrBadField;
  const int b = h[3];
  // The field holds bits per row: 5120 at 8 bits gives a width of 640. Values from 0x8000 up turn
  // negative and are refused by the width test below.
  const int rowBits = static_cast<std::int16_t>(le16(h + 16));
  const int w = rowBits / b;
  const std::uint32_t height = le16(h + 18);
  if (w <= 0 || height == 0) return kImgErrBadField;
  const auto width = static_cast<std::uint32_t>(w);
  const int kind = h[11];

  std::uint16_t f = flags & ~(IMG_PALETTE | IMG_GRAY);
  std::uint16_t depth;
  std::size_t rowFile;
  // 'D' stores three bytes per pixel. 'B' stores four bytes per pair of pixels, so a width of 6
  // takes 12 bytes in the file and 18 in memory.
  if (kind == 'D' || kind == 'B') {
    depth = 24;
    f |= IMG_YCBCR;
    rowFile = kind == 'D' ? 3 * std::size_t(width) : 4 * std::size_t(width / 2);
  } else {
    depth = static_cast<std::uint16_t>(b);
    f |= IMG_PALETTE;
    rowFile = (std::size_t(width) * b + 7) / 8;
  }
  // Testing before Allocate keeps a false header from claiming memory for rows that are not there,
  // and means that take(rowFile) in the loop has enough bytes for every row.
  if (rowFile * height > in.left()) return kImgErrRead;  // the rows are cut short
  if (img.Allocate(depth, width, height, f) != kImgOk) return kImgErrNoPixels;

  for (std::uint32_t r = 0; r < height; ++r) {
    const std::uint8_t* src = in.take(rowFile);
    std::uint8_t* dst = img.RowPointer(r);
    if (kind == 'D') {
      for (std::uint32_t x = 0; x < width; ++x) {
        dst[3 * x] = src[3 * x];
        // Flipping the top bit moves chroma from values centred on 0 to values centred on 128:
        // 0x00 becomes 0x80 and 0xFF (-1) becomes 0x7F.
        dst[3 * x + 1] = src[3 * x + 1] ^ 0x80;
        dst[3 * x + 2] = src[3 * x + 2] ^ 0x80;
      }
    } else if (kind == 'B') {
      for (std::uint32_t g = 0; g < width / 2; ++g) {
        const std::uint8_t* s = src + 4 * g;
        // Both pixels of a pair share one Cb and one Cr. The bytes 10 00 00 20 (hex) become the
        // pixels 10 80 80 and 20 80 80.
        const std::uint8_t cb = s[1] ^ 0x80, cr = s[2] ^ 0x80;
        std::uint8_t* d = dst + 6 * g;
        d[0] = s[0], d[1] = cb, d[2] = cr;
        d[3] = s[3], d[4] = cb, d[5] = cr;
      }
    } else {
      std::memcpy(dst, src, rowFile);
    }
  }
  // Plain samples get a grey ramp of 64 steps, 0 to 252. It matches the 0 to 63 range that
  // writeMic stores for 8-bit images without a palette.
  if (kind != 'D' && kind != 'B')
    for (int i = 0; i < 64; ++i)
      img.palette[i][0] = img.palette[i][1] = img.palette[i][2] = static_cast<std::uint8_t>(4 * i);
  return kImgOk;
}

int writeMic(const Image& img, tStreamAble& stream) {
  if (img.empty()) return kImgErrGeometry;
  // These samples are shifted down by two bits when written, so 255 is stored as 63, which the
  // ramp in readMic shows as 252. Palette indices must stay as they are and are copied unshifted.
  const bool raw8 = img.bitsPerPixel == 8 && !(img.flags & IMG_PALETTE);
  // The row field counts bits of 8-bit samples for an 8-bit image and pixels for any other depth
  // (the reader takes only 8- and 12-bit files). It is read as a signed 16-bit value.
  const std::uint64_t rowField = img.bitsPerPixel == 8 ? std::uint64_t(img.width) * 8 : img.width;
  if (rowField > 32767 || img.height > 65535) return kImgErrGeometry;
  // 768 is 256 entries of three bytes and 48 is 16 entries. The same count goes into the header
  // and sets how much of the palette follows the rows.
  const std::uint32_t paletteBytes = !(img.flags & IMG_PALETTE) ? 0 : img.bitsPerPixel == 8 ? 768 : 48;
  std::uint8_t h[20] = {};
  h[0] = 0x99;
  h[2] = 1;
  h[3] = static_cast<std::uint8_t>(img.bitsPerPixel);
  putLe32(h + 4, paletteBytes);
  putLe16(h + 16, static_cast<std::uint32_t>(rowField));
  putLe16(h + 18, img.height);

  OutBuffer out(stream);
  out.put(h, sizeof h);
  for (std::uint32_t r = 0; r < img.height && !out.failed(); ++r) {
    const std::uint8_t* row = img.RowPointer(r);
    if (raw8) {
      for (std::uint32_t x = 0; x < img.width; ++x) out.put(static_cast<std::uint8_t>(row[x] >> 2));
    } else {
      out.put(row, img.rowBytes);
    }
  }
  if (!raw8) out.put(img.palette, paletteBytes);
  return out.finish();
}

}  // namespace imagekit::detail
