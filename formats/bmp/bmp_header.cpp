/*
 * Decodes the first two headers of a BMP file and refuses field values that the readers do not
 * take. parseHeader does the general checks, and isPlainLayout narrows its result for readers of
 * plain files.
 */
#include "formats/bmp/bmp_header.h"

namespace bmp {

namespace {
// Built byte by byte, so neither alignment nor the host's byte order matters.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
}  // namespace

HeaderStatus parseHeader(std::span<const std::uint8_t> file, std::uint32_t maxDimension, BmpHeader& out) {
  if (file.size() < 14) return HeaderStatus::shortFile;
  const std::uint8_t* fh = file.data();
  if (fh[0] != 'B' || fh[1] != 'M') return HeaderStatus::badField;
  BmpHeader h;
  h.fileSize = le32(fh + 2);
  h.dataOffset = le32(fh + 10);
  // 18 bytes are the file header plus the four-byte size read next.
  if (file.size() < 18) return HeaderStatus::truncated;
  h.headerSize = le32(fh + 14);
  // The range is checked before the length, so an absurd size is a bad field, not a truncated
  // file. A size of 50 passes here and is refused only once its bytes are present.
  if (h.headerSize < 12 || h.headerSize > 64) return HeaderStatus::badField;
  if (file.size() < 14 + std::size_t(h.headerSize)) return HeaderStatus::truncated;
  if (h.headerSize != 12 && h.headerSize != 40 && h.headerSize != 64) return HeaderStatus::badField;
  const std::uint8_t* ih = fh + 18;

  // 64 bits wide, so negating a stored height of -2147483648 cannot overflow.
  std::int64_t w, ht;
  std::uint16_t planes;
  if (h.headerSize == 12) {
    w = le16(ih);
    ht = le16(ih + 2);
    planes = le16(ih + 4);
    h.bits = le16(ih + 6);
    h.entrySize = 3;
    // The core header has no colour count: the table is always full.
    if (h.bits == 1)
      h.colours = 2;
    else if (h.bits == 4)
      h.colours = 16;
    else if (h.bits == 8)
      h.colours = 256;
    else if (h.bits != 24)
      return HeaderStatus::badField;
  } else {
    w = static_cast<std::int32_t>(le32(ih));
    ht = static_cast<std::int32_t>(le32(ih + 4));
    planes = le16(ih + 8);
    h.bits = le16(ih + 10);
    h.compression = le32(ih + 12);
    h.xPelsPerMeter = static_cast<std::int32_t>(le32(ih + 20));
    h.yPelsPerMeter = static_cast<std::int32_t>(le32(ih + 24));
    const std::uint32_t used = le32(ih + 28);
    h.entrySize = 4;
    if (h.bits == 1)
      h.colours = 2;
    else if (h.bits == 4)
      h.colours = (used < 1 || used > 16) ? 16 : used;
    else if (h.bits == 8)
      h.colours = used < 1 ? 256 : used;
    else if (h.bits != 24)
      return HeaderStatus::badField;
  }
  // Catches an 8-bit count above 256, which is taken as stored; a 4-bit count out of range has
  // already become 16.
  if (planes != 1 || h.colours > 256) return HeaderStatus::badField;
  h.topDown = ht < 0;
  if (h.topDown) ht = -ht;
  if (w <= 0 || ht == 0 || w > maxDimension || ht > maxDimension) return HeaderStatus::badField;
  if (h.compression > 2 || (h.compression == 1 && h.bits != 8) || (h.compression == 2 && h.bits != 4) ||
      (h.compression != 0 && h.topDown)) {
    return HeaderStatus::badField;
  }
  h.width = static_cast<std::uint32_t>(w);
  h.height = static_cast<std::uint32_t>(ht);
  // `out` is written only on success.
  out = h;
  return HeaderStatus::ok;
}

bool isPlainLayout(const BmpHeader& h, std::uint64_t fileSize) {
  if (h.headerSize != 40 || h.compression != 0 || h.topDown) return false;
  // For 10 by 10 pixels at 24 bits the table ends at 54 and the rows take 32 bytes each, so the
  // file needs at least 54 + 320 = 374 bytes.
  const std::uint64_t tableEnd = h.tableOffset() + h.tableBytes();
  return h.dataOffset >= tableEnd && std::uint64_t(h.dataOffset) + h.pixelBytes() <= fileSize;
}

}  // namespace bmp
