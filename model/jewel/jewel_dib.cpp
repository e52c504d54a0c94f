/*
 * Builds, measures, converts and stores device-independent bitmaps, each held as one block of
 * header, colour table and pixel rows. The small readers take their fields through DibHeaderSize,
 * and DibTotalBytes combines them into the length that DibIsValid compares with the block.
 * Painting, palette building, file writing and archiving go through that check before they touch
 * table or pixels. Bitmap files are decoded by imagekit and repacked here, and CDIB keeps a bitmap
 * together with the palette derived from it.
 */
#include "model/jewel/jewel_dib.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byte_order.h"
#include "platform/core/files.h"

namespace discforge::jewel {

using platform::CArchive;
using platform::CArchiveException;

IMPLEMENT_SERIAL(CDIB, CObject, 0)

namespace {

// Largest DIB made or loaded here; a picture on an insert is far smaller.
constexpr std::uint64_t kMaxDibBytes = 256u << 20;

using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

// Rounds up to the next supported depth, so 5 becomes 8; anything above 24 falls back to 4.
int roundBits(int bits) {
  if (bits <= 1) return 1;
  if (bits <= 4) return 4;
  if (bits <= 8) return 8;
  if (bits <= 24) return 24;
  return 4;
}

// Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, which take 16
// bytes.
std::uint64_t rowBytes(std::uint64_t width, int bits) { return (bits * width + 31) / 32 * 4; }

// A core header has no compression field, so it reads as 0, uncompressed.
std::uint32_t compression(std::span<const std::uint8_t> dib) {
  return DibHeaderSize(dib) >= kInfoHeaderSize ? get32(dib.data() + 16) : 0;
}

}  // namespace

// Gives a zeroed bitmap with its info header filled in and room for a full colour table, or null
// for a non-positive size, a total above the limit or lack of memory.
HDIB CreateDib(std::int32_t width, std::int32_t height, int bitCount) {
  if (width <= 0 || height <= 0) return nullptr;
  const int bits = roundBits(bitCount);
  const std::uint64_t colours = bits == 24 ? 0 : 1u << bits;
  const std::uint64_t total =
      kInfoHeaderSize + 4 * colours + rowBytes(std::uint64_t(width), bits) * std::uint64_t(height);
  if (total > kMaxDibBytes) return nullptr;
  HDIB dib;
  try {
    // The zero fill matters: it leaves compression at 0 and the used-colour count at 0, which
    // means a full table.
    dib = std::make_unique<Dib>(total, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  std::uint8_t* h = dib->data();
  put32(h, kInfoHeaderSize);
  put32(h + 4, static_cast<std::uint32_t>(width));
  put32(h + 8, static_cast<std::uint32_t>(height));
  put16(h + 12, 1);
  put16(h + 14, static_cast<std::uint32_t>(bits));
  return dib;
}

// Returns 0 unless the block really holds the header it announces. The field readers rely on this
// to stay inside the block.
std::uint32_t DibHeaderSize(std::span<const std::uint8_t> dib) {
  if (dib.size() < 4) return 0;
  const std::uint32_t size = get32(dib.data());
  if (size == kCoreHeaderSize && dib.size() >= kCoreHeaderSize) return size;
  if (size >= kInfoHeaderSize && size <= dib.size()) return size;
  return 0;
}

// Core headers store 16-bit unsigned sizes, info headers signed 32-bit ones.
std::int32_t DibWidth(std::span<const std::uint8_t> dib) {
  const std::uint32_t hs = DibHeaderSize(dib);
  if (hs == kCoreHeaderSize) return get16(dib.data() + 4);
  return hs ? static_cast<std::int32_t>(get32(dib.data() + 4)) : 0;
}

// A negative height in an info header means the rows run from top to bottom.
std::int32_t DibHeight(std::span<const std::uint8_t> dib) {
  const std::uint32_t hs = DibHeaderSize(dib);
  if (hs == kCoreHeaderSize) return get16(dib.data() + 6);
  return hs ? static_cast<std::int32_t>(get32(dib.data() + 8)) : 0;
}

int DibBitCount(std::span<const std::uint8_t> dib) {
  const std::uint32_t hs = DibHeaderSize(dib);
  if (hs == kCoreHeaderSize) return get16(dib.data() + 10);
  return hs ? get16(dib.data() + 14) : 0;
}

std::int32_t DibXResolution(std::span<const std::uint8_t> dib) {
  return DibHeaderSize(dib) >= kInfoHeaderSize ? static_cast<std::int32_t>(get32(dib.data() + 24)) : 0;
}

std::int32_t DibYResolution(std::span<const std::uint8_t> dib) {
  return DibHeaderSize(dib) >= kInfoHeaderSize ? static_cast<std::int32_t>(get32(dib.data() + 28)) : 0;
}

std::uint32_t DibNumColors(std::span<const std::uint8_t> dib) {
  const std::uint32_t hs = DibHeaderSize(dib);
  if (hs >= kInfoHeaderSize) {
    // The stored count is returned unchecked, and even a 24-bit bitmap may announce a table;
    // DibTotalBytes sets the limits.
    if (const std::uint32_t used = get32(dib.data() + 32); used != 0) return used;
  }
  switch (DibBitCount(dib)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

std::uint32_t PaletteSize(std::span<const std::uint8_t> dib) {
  // Core tables use three bytes per colour, others four. The product is formed in 64 bits and
  // capped, so 0x40000000 colours give 0xFFFFFFFF instead of wrapping to 0.
  const std::uint64_t n = std::uint64_t(DibNumColors(dib)) * (DibHeaderSize(dib) == kCoreHeaderSize ? 3 : 4);
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

std::uint64_t DibImageBytes(std::span<const std::uint8_t> dib) {
  const std::int64_t w = DibWidth(dib), h = DibHeight(dib);
  const int bits = DibBitCount(dib);
  if (w <= 0 || h == 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) return 0;
  // The height is already 64 bits wide, so even the lowest 32-bit value can be negated.
  return rowBytes(std::uint64_t(w), bits) * std::uint64_t(h < 0 ? -h : h);
}

// Returns 0 for whatever the code does not handle: a bad header, compression, an odd depth or too
// many colours. An 8-bit picture of 10 by 10 with 256 colours gives 40 + 1024 + 120 = 1184.
std::uint64_t DibTotalBytes(std::span<const std::uint8_t> dib) {
  const std::uint32_t hs = DibHeaderSize(dib);
  const std::uint64_t image = DibImageBytes(dib);
  if (hs == 0 || image == 0 || compression(dib) != 0 || DibNumColors(dib) > 256) return 0;
  // A table may not exceed what the depth can index: 17 colours at 4 bits are refused.
  if (DibBitCount(dib) != 24 && DibNumColors(dib) > (1u << DibBitCount(dib))) return 0;
  return hs + std::uint64_t(PaletteSize(dib)) + image;
}

bool DibIsValid(std::span<const std::uint8_t> dib) {
  const std::uint64_t total = DibTotalBytes(dib);
  // Extra bytes after the picture are allowed here, though CDIB::Serialize does not store them.
  return total != 0 && total <= dib.size();
}

std::size_t FindDibBits(std::span<const std::uint8_t> dib) { return DibHeaderSize(dib) + PaletteSize(dib); }

std::vector<PaletteEntry> CreateDibPalette(const Dib* dib) {
  std::vector<PaletteEntry> pal;
  if (!dib || !DibIsValid(*dib)) return pal;
  const std::uint32_t n = DibNumColors(*dib);
  const std::size_t entry = DibHeaderSize(*dib) == kCoreHeaderSize ? 3 : 4;
  const std::uint8_t* t = dib->data() + DibHeaderSize(*dib);
  // The table stores blue, green, red; the palette entry takes red first. The validity check above
  // guarantees that the table lies inside the block.
  for (std::uint32_t i = 0; i < n; ++i) pal.push_back({t[i * entry + 2], t[i * entry + 1], t[i * entry], 0});
  return pal;
}

// The stride counts pixels, not bytes, and may exceed the width.
HDIB DibFromPixels(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride) {
  if (!pixels || stride < width) return nullptr;
  HDIB dib = CreateDib(width, height, 24);
  if (!dib) return nullptr;
  const std::size_t row = rowBytes(std::uint64_t(width), 24);
  put32(dib->data() + 20, static_cast<std::uint32_t>(row * std::size_t(height)));
  for (std::int32_t y = 0; y < height; ++y) {
    // Rows are stored bottom up: with height 3, row 0 of the bitmap comes from source row 2.
    const std::uint32_t* src = pixels + std::size_t(height - 1 - y) * std::size_t(stride);
    std::uint8_t* dst = dib->data() + kInfoHeaderSize + std::size_t(y) * row;
    for (std::int32_t x = 0; x < width; ++x) {
      dst[3 * x] = static_cast<std::uint8_t>(src[x]);
      dst[3 * x + 1] = static_cast<std::uint8_t>(src[x] >> 8);
      dst[3 * x + 2] = static_cast<std::uint8_t>(src[x] >> 16);
    }
  }
  return dib;
}

int PaintDib(DrawContext& dc, const Rect& dst, const Dib* dib, const Rect& src) {
  if (!dib || !DibIsValid(*dib)) return 0;
  return dc.StretchDib(dst, *dib, src);
}

HDIB DibTo8Bit(const Dib*) { return nullptr; }

HDIB CopyGlobalMemory(const Dib* dib) {
  if (!dib) return nullptr;
  try {
    return std::make_unique<Dib>(*dib);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Accepts uncompressed depths of 1, 4, 8 and 24 bits and gives a bottom-up bitmap with a plain
// info header, or null.
HDIB ReadDibMemory(std::span<const std::uint8_t> file) {
  if (file.size() < 14 + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M') return nullptr;
  const std::uint8_t* ih = file.data() + 14;
  if (get32(ih) < kInfoHeaderSize) return nullptr;  // core headers are refused
  const int bits = get16(ih + 14);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return nullptr;
  imagekit::Image img;
  if (img.LoadMemory(file.data(), file.size(), imagekit::IMG_BGR | imagekit::IMG_BOTTOMUP) != 0 || img.empty())
    return nullptr;
  // The decoder must deliver one byte per pixel for the palette depths, as the packing below reads
  // one source byte for each pixel.
  if (bits == 24 ? img.bitsPerPixel != 24 : img.bitsPerPixel != 8) return nullptr;
  const std::uint32_t used = get32(ih + 32);
  // A used count of 0 means the full table, and larger counts are cut: 300 at 8 bits becomes 256.
  const std::uint32_t colours = bits == 24 ? 0 : std::min<std::uint32_t>(used ? used : 1u << bits, 1u << bits);

  HDIB dib = CreateDib(static_cast<std::int32_t>(img.width), static_cast<std::int32_t>(img.height), bits);
  if (!dib) return nullptr;
  const std::size_t row = rowBytes(img.width, bits);
  // CreateDib made room for a full table, so a shorter one shrinks the block. The rows must still
  // be zero, as the packing only sets bits.
  dib->resize(kInfoHeaderSize + 4 * std::size_t(colours) + row * img.height);
  std::uint8_t* h = dib->data();
  put32(h + 20, static_cast<std::uint32_t>(row * img.height));
  put32(h + 24, get32(ih + 24));
  put32(h + 28, get32(ih + 28));
  // The reduced count has to be recorded, or FindDibBits would look for the pixels behind a full
  // table.
  put32(h + 32, colours);
  for (std::uint32_t i = 0; i < colours; ++i) {
    std::uint8_t* e = h + kInfoHeaderSize + 4 * i;
    e[0] = img.palette[i][2], e[1] = img.palette[i][1], e[2] = img.palette[i][0], e[3] = 0;
  }
  std::uint8_t* rows = h + kInfoHeaderSize + 4 * colours;
  for (std::uint32_t i = 0; i < img.height; ++i) {
    const std::uint8_t* src = img.RowPointer(img.height - 1 - i);
    std::uint8_t* dst = rows + i * row;
    switch (bits) {
      case 1:
        // The leftmost pixel takes the highest bit: x = 10 lands in byte 1, bit 5.
        for (std::uint32_t x = 0; x < img.width; ++x)
          dst[x / 8] |= static_cast<std::uint8_t>((src[x] & 1) << (7 - x % 8));
        break;
      case 4:
        // Even pixels take the high half of the byte, odd ones the low half.
        for (std::uint32_t x = 0; x < img.width; ++x)
          dst[x / 2] |= static_cast<std::uint8_t>((src[x] & 15) << ((x & 1) ? 0 : 4));
        break;
      default: std::memcpy(dst, src, img.rowBytes);
    }
  }
  return dib;
}

HDIB ReadDibFile(const std::string& path) {
  std::ifstream in;
  if (!platform::openRegularStream(path, in)) return nullptr;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // One MiB above the bitmap limit leaves room for what a file holds besides the picture.
  if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxDibBytes + (1u << 20)) return nullptr;
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
  return ReadDibMemory(bytes);
}

int WriteDibFile(const Dib* dib, const std::string& path) {
  if (!dib) return kDibNone;
  // The colour table is read right behind a plain info header below, so other header sizes are
  // refused.
  if (DibHeaderSize(*dib) != kInfoHeaderSize) return kDibWriteFailed;
  if (!DibIsValid(*dib)) return kDibNoMemory;
  const int bits = DibBitCount(*dib);
  const std::int32_t w = DibWidth(*dib), h = DibHeight(*dib);
  const std::uint32_t rows = static_cast<std::uint32_t>(h < 0 ? -std::int64_t(h) : h);
  const bool bottomUp = h > 0;
  using namespace imagekit;
  Image img(static_cast<std::uint16_t>(bits), static_cast<std::uint32_t>(w), rows,
            bits == 24 ? IMG_BGR | IMG_BOTTOMUP : IMG_PALETTE | IMG_BOTTOMUP);
  if (img.empty()) return kDibNoMemory;
  const std::uint32_t colours = DibNumColors(*dib);
  const std::uint8_t* table = dib->data() + kInfoHeaderSize;
  for (std::uint32_t i = 0; i < colours; ++i)
    img.palette[i][0] = table[4 * i + 2], img.palette[i][1] = table[4 * i + 1], img.palette[i][2] = table[4 * i];
  const std::size_t row = rowBytes(std::uint64_t(w), bits);
  const std::uint8_t* bitsAt = dib->data() + FindDibBits(*dib);
  // RowPointer counts from the top, so bottom-up rows are mirrored and top-down rows keep their
  // index.
  for (std::uint32_t i = 0; i < rows; ++i)
    std::memcpy(img.RowPointer(bottomUp ? rows - 1 - i : i), bitsAt + i * row, img.rowBytes);
  tMemoryStream out;
  // The length test also covers the resolution patch, which writes bytes 38 to 45.
  if (img.Write_BMP(nullptr, &out) != 0 || out.bytes.size() < 54) return kDibWriteFailed;
  // The picture's resolution travels with it.
  std::memcpy(out.bytes.data() + 38, dib->data() + 24, 8);
  platform::AtomicFile file(path);
  if (!file.write(out.bytes.data(), out.bytes.size()).isOk() || !file.commit().isOk()) return kDibWriteFailed;
  return kDibOk;
}

// Palette and bitmap change together; a null or invalid bitmap leaves the palette empty.
void CDIB::SetDib(HDIB dib) {
  m_hDib = std::move(dib);
  m_palette = CreateDibPalette(m_hDib.get());
}

// The stored form is a 32-bit length followed by that many bytes, with length 0 for no picture.
void CDIB::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Only what the header describes and the block holds; anything else is no picture.
    const std::uint64_t n = m_hDib && DibIsValid(*m_hDib) ? DibTotalBytes(*m_hDib) : 0;
    ar << static_cast<std::uint32_t>(n);
    if (n) ar.Write(m_hDib->data(), static_cast<std::size_t>(n));
    return;
  }
  std::uint32_t n = 0;
  ar >> n;
  if (n == 0) {
    m_hDib.reset();
    m_palette.clear();
    return;
  }
  // Checked before allocating, so a damaged length cannot request memory the archive could never
  // fill.
  ar.RequireRemaining(n);
  auto dib = std::make_unique<Dib>(n);
  ar.Read(dib->data(), n);
  // The length must match exactly: a header describing 1184 bytes is refused in a record of 1200.
  // The throw comes before SetDib, so the previous picture survives.
  if (DibTotalBytes(*dib) != n)
    throw CArchiveException(CArchiveException::badIndex, "a picture whose length disagrees with its header");
  SetDib(std::move(dib));
}

}  // namespace discforge::jewel
