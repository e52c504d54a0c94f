// BMP reader and writer.
#include <cstring>
#include <vector>

#include "formats/bmp/bmp_header.h"
#include "formats/imagekit/codecs.h"
#include "formats/imagekit/color.h"

namespace imagekit::detail {

namespace {

// Writes RLE pixels at a position that may lie outside the picture: what falls outside is dropped.
struct RleCursor {
  Image& img;
  std::int64_t x = 0;
  std::int64_t fromBottom = 0;  // rows counted from the bottom of the picture
  // x moves on even when the pixel is dropped, so later pixels of the run keep their columns.
  // fromBottom starts at 0 and only grows, so its upper bound is the one to test.
  void put(int v) {
    if (fromBottom < img.height && x >= 0 && x < img.width)
      img.RowPointer(static_cast<std::uint32_t>(img.height - 1 - fromBottom))[x] = static_cast<std::uint8_t>(v);
    ++x;
  }
};

// Reads byte pairs until the end-of-bitmap code: a non-zero count repeats a value, a zero count
// introduces an escape. Input that ends before that code gives kImgErrRead, with the pixels
// decoded so far left in img.
int decodeRle(Image& img, ByteReader& in, bool rle4) {
  RleCursor cur{img};
  for (;;) {
    const int c = in.byte();
    if (c < 0) return kImgErrRead;
    if (c > 0) {
      const int v = in.byte();
      if (v < 0) return kImgErrRead;
      if (cur.fromBottom >= img.height || cur.x >= img.width) {
        cur.x += c;  // the whole run is outside the picture
        continue;
      }
      // RLE4 alternates the two halves of the byte, high first: count 5 with value 0x12 gives 1,
      // 2, 1, 2, 1.
      for (int i = 0; i < c; ++i) cur.put(rle4 ? ((i & 1) ? v & 0x0F : v >> 4) : v);
      continue;
    }
    const int m = in.byte();
    if (m < 0) return kImgErrRead;
    // After a zero count, 0 ends the row, 1 ends the bitmap, 2 moves the cursor, and 3 to 255
    // announce that many literal pixels.
    if (m == 0) {
      cur.x = 0;
      ++cur.fromBottom;
    } else if (m == 1) {
      return kImgOk;
    } else if (m == 2) {
      const int dx = in.byte();
      const int dy = in.byte();
      if (dy < 0) return kImgErrRead;
      cur.x += dx;
      cur.fromBottom += dy;
    } else {
      const std::size_t bytes = rle4 ? (m + 1) / 2 : m;
      const std::uint8_t* p = in.take(bytes);
      if (!p) return kImgErrRead;
      for (int i = 0; i < m; ++i) cur.put(rle4 ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
      // Literal data is padded to an even byte count: 5 pixels of RLE4 take 3 bytes and one pad
      // byte.
      if ((bytes & 1) && !in.skip(1)) return kImgErrRead;
    }
  }
}

}  // namespace

int readBmp(Image& img, ByteReader& in, std::uint16_t flags) {
  bmp::BmpHeader head;
  switch (bmp::parseHeader({in.data() + in.pos(), in.left()}, kMaxDimension, head)) {
    case bmp::HeaderStatus::ok: break;
    case bmp::HeaderStatus::shortFile: return kImgErrShortHeader;
    case bmp::HeaderStatus::badField: return kImgErrBadField;
    case bmp::HeaderStatus::truncated: return kImgErrRead;
  }
  // parseHeader saw a view of the bytes and left the reader where it was, so the reader is moved
  // to the colour table here.
  in.skip(head.tableOffset());
  const std::uint32_t dataOffset = head.dataOffset;
  const std::uint16_t bits = head.bits;
  const std::uint32_t compression = head.compression;
  const std::uint32_t colours = head.colours;
  const std::size_t entrySize = head.entrySize;
  const bool topDown = head.topDown;

  if (colours > 0) {
    const std::uint8_t* table = in.take(colours * entrySize);
    if (!table) return kImgErrRead;
    for (std::uint32_t i = 0; i < colours; ++i) {
      const std::uint8_t* e = table + i * entrySize;
      // Entries are stored blue first in the file; they go into the palette red first, whatever
      // the flags say.
      img.palette[i][0] = e[2];
      img.palette[i][1] = e[1];
      img.palette[i][2] = e[0];
    }
  }
  // The pixel data normally follows the colour table; a writer may leave a gap, which the data
  // offset tells.
  if (dataOffset >= in.pos() && dataOffset <= in.size()) in.seek(dataOffset);

  const std::uint32_t width = head.width;
  const std::uint32_t height = head.height;
  const std::size_t rowData = (std::size_t(width) * bits + 7) / 8;
  const std::size_t rowFile = (rowData + 3) & ~std::size_t(3);
  // The last row may lack its padding. With width 5 and 8 bits, rowData is 5 and rowFile 8, so 3
  // rows need 2 * 8 + 5 = 21 bytes. Checking before Allocate keeps a short file from claiming
  // memory; RLE data has no fixed size and is checked while decoding.
  if (compression == 0 && (height - 1) * rowFile + rowData > in.left())
    return bits == 24 ? kImgErrRead : kImgErrNoMemory;  // rows cut short

  std::uint16_t f = flags;
  // IMG_BGR is dropped because the palette above was filled red first.
  if (colours > 0) f = static_cast<std::uint16_t>((f & ~IMG_BGR) | IMG_PALETTE);
  // Depths below 8 are unpacked to one index per byte.
  if (img.Allocate(bits == 24 ? 24 : 8, width, height, f) != kImgOk) return kImgErrNoPixels;
  if ((f & (IMG_YCBCR | IMG_PALETTE)) == (IMG_YCBCR | IMG_PALETTE)) {
    for (auto& e : img.palette) {
      const int r = e[0], g = e[1], b = e[2];
      e[0] = static_cast<std::uint8_t>(lumaOf(r, g, b));
      e[1] = static_cast<std::uint8_t>(cbOf(r, g, b));
      e[2] = static_cast<std::uint8_t>(crOf(r, g, b));
    }
  }

  if (compression != 0) return decodeRle(img, in, compression == 2);

  for (std::uint32_t i = 0; i < height; ++i) {
    const std::uint8_t* src = in.take(rowData);
    if (!src) return bits == 24 ? kImgErrRead : kImgErrNoMemory;
    // The final row's padding is not skipped, as the file may end without it.
    if (i + 1 < height) in.skip(rowFile - rowData);
    std::uint8_t* dst = img.RowPointer(topDown ? i : height - 1 - i);
    switch (bits) {
      case 1:
        for (std::uint32_t x = 0; x < width; ++x) dst[x] = (src[x / 8] >> (7 - x % 8)) & 1;
        break;
      case 4:
        for (std::uint32_t x = 0; x < width; ++x) dst[x] = (x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4;
        break;
      case 8: std::memcpy(dst, src, width); break;
      default:
        if (flags & IMG_YCBCR) {
          for (std::uint32_t x = 0; x < width; ++x) {
            const int b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
            dst[3 * x] = static_cast<std::uint8_t>(lumaOf(r, g, b));
            dst[3 * x + 1] = static_cast<std::uint8_t>(cbOf(r, g, b));
            dst[3 * x + 2] = static_cast<std::uint8_t>(crOf(r, g, b));
          }
        } else if (flags & IMG_BGR) {
          std::memcpy(dst, src, 3 * std::size_t(width));
        } else {
          for (std::uint32_t x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
          }
        }
    }
  }
  return kImgOk;
}

int writeBmp(const Image& img, tStreamAble& stream) {
  const std::uint16_t bits = img.bitsPerPixel;
  if (img.empty() || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) return kImgErrGeometry;
  // A 1-bit bitmap needs its two colour entries like any paletted depth.
  const std::uint32_t entries = bits == 8 ? 256 : bits == 4 ? 16 : bits == 1 ? 2 : 0;
  const std::uint64_t rowFile = (std::uint64_t(img.rowBytes) + 3) & ~std::uint64_t(3);
  // 14 + 40 header bytes make 54. An 8-bit image of 5 x 3 takes 54 + 1024 + 3 * 8 = 1102 bytes.
  // The 64-bit sum lets the next line catch a size that the 32-bit field cannot hold.
  const std::uint64_t fileSize = 54 + 4ull * entries + img.height * rowFile;
  if (fileSize > 0xFFFFFFFFull) return kImgErrGeometry;

  OutBuffer out(stream);
  out.put('B');
  out.put('M');
  out.le32(static_cast<std::uint32_t>(fileSize));
  out.le32(0);
  out.le32(54 + 4 * entries);
  BitmapInfoHeader ih;
  img.FillBitmapinfo(&ih, static_cast<int>(entries));
  ih.biClrUsed = entries;
  out.le32(ih.biSize);
  out.le32(static_cast<std::uint32_t>(ih.biWidth));
  out.le32(img.height);  // rows are always written bottom row first
  out.le16(ih.biPlanes);
  out.le16(ih.biBitCount);
  out.le32(ih.biCompression);
  out.le32(ih.biSizeImage);
  out.le32(static_cast<std::uint32_t>(ih.biXPelsPerMeter));
  out.le32(static_cast<std::uint32_t>(ih.biYPelsPerMeter));
  out.le32(ih.biClrUsed);
  out.le32(ih.biClrImportant);
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t rgb[3];
    storedToRgb(img.palette[i], img.flags & IMG_YCBCR, rgb);  // palettes hold RGB or YCbCr
    out.put(rgb[2]);
    out.put(rgb[1]);
    out.put(rgb[0]);
    out.put(0);
  }
  const std::size_t pad = static_cast<std::size_t>(rowFile - img.rowBytes);
  std::vector<std::uint8_t> bgr(bits == 24 ? img.rowBytes : 0);
  // r-- > 0 runs from height - 1 down to 0 without the unsigned counter wrapping inside the loop.
  // A failed stream ends it early, and finish() gives the status.
  for (std::uint32_t r = img.height; r-- > 0 && !out.failed();) {
    const std::uint8_t* row = img.RowPointer(r);
    if (bits == 24 && !(img.flags & IMG_BGR)) {
      // The file holds blue, green, red whatever order the image keeps.
      for (std::uint32_t x = 0; x < img.width; ++x) {
        std::uint8_t rgb[3];
        storedToRgb(row + 3 * x, img.flags, rgb);
        bgr[3 * x] = rgb[2], bgr[3 * x + 1] = rgb[1], bgr[3 * x + 2] = rgb[0];
      }
      row = bgr.data();
    }
    out.put(row, img.rowBytes);
    out.zeros(pad);
  }
  return out.finish();
}

}  // namespace imagekit::detail
