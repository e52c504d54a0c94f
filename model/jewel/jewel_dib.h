#pragma once
// Packed device-independent bitmaps as the insert keeps pictures: one byte block holding a 40-byte
// information header (or a 12-byte core header), the colour table and the pixel rows, bottom row
// first, each row padded to 4 bytes. Every function checks the header against the bytes present
// and treats a block that does not hold what its header says as no picture.
//
// Displays are true colour: there is no display palette, so pictures stay as they came.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/jewel/jewel_draw.h"
#include "platform/core/archive.h"

namespace discforge::jewel {

using Dib = std::vector<std::uint8_t>;
using HDIB = std::unique_ptr<Dib>;

struct PaletteEntry {
  std::uint8_t red = 0, green = 0, blue = 0, flags = 0;
  bool operator==(const PaletteEntry&) const = default;
};

inline constexpr std::uint32_t kInfoHeaderSize = 40, kCoreHeaderSize = 12;
// WriteDibFile's results.
inline constexpr int kDibOk = 0, kDibNoMemory = 3, kDibWriteFailed = 4, kDibNone = 20;

// A zero-filled DIB: 40-byte header with the size, planes 1 and the bit count rounded up to 1, 4,
// 8 or 24 (above 24: 4); null when the size is not positive or memory is short.
HDIB CreateDib(std::int32_t width, std::int32_t height, int bitCount);
std::uint32_t DibHeaderSize(std::span<const std::uint8_t> dib);  // 0 when the block is too short
std::int32_t DibWidth(std::span<const std::uint8_t> dib);
std::int32_t DibHeight(std::span<const std::uint8_t> dib);
int DibBitCount(std::span<const std::uint8_t> dib);
std::int32_t DibXResolution(std::span<const std::uint8_t> dib);  // pixels per metre; 0 for a core header
std::int32_t DibYResolution(std::span<const std::uint8_t> dib);
std::uint32_t DibNumColors(std::span<const std::uint8_t> dib);
std::uint32_t PaletteSize(std::span<const std::uint8_t> dib);
// Row bytes times the rows, from the header; 0 when the header is unusable.
std::uint64_t DibImageBytes(std::span<const std::uint8_t> dib);
// Header, colour table and rows as the header describes them; 0 when it describes no bitmap this
// program reads (bit count other than 1, 4, 8, 24, compressed, more than 256 colours, no size).
std::uint64_t DibTotalBytes(std::span<const std::uint8_t> dib);
// True when the block holds at least what its header describes.
bool DibIsValid(std::span<const std::uint8_t> dib);
std::size_t FindDibBits(std::span<const std::uint8_t> dib);  // offset of the rows

std::vector<PaletteEntry> CreateDibPalette(const Dib* dib);  // empty: none
// A 24-bit DIB of 0xAARRGGBB pixels, top row first (`stride` in pixels); null on failure.
HDIB DibFromPixels(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride);
// Draws the source rectangle (pixels, y from the top) of the DIB into `dst`; the context's result,
// 0 for a null or unusable DIB.
int PaintDib(DrawContext& dc, const Rect& dst, const Dib* dib, const Rect& src);
// Always null: there is no display palette to reduce to.
HDIB DibTo8Bit(const Dib* dib);
HDIB CopyGlobalMemory(const Dib* dib);

// A bitmap file into a new DIB through imagekit's BMP reader: "BM", a 40-byte (or larger Windows)
// information header, 1, 4, 8 or 24 bits; a core header is refused. Null on failure.
HDIB ReadDibFile(const std::string& path);
HDIB ReadDibMemory(std::span<const std::uint8_t> file);
// Writes the DIB through imagekit's BMP writer: 0, 20 without a DIB, 4 when the header is not 40
// bytes or the file cannot be written whole (no file is left then), 3 when the DIB does not hold
// what its header says.
int WriteDibFile(const Dib* dib, const std::string& path);

// The picture of a bitmap object.
class CDIB : public platform::CObject {
  DECLARE_SERIAL(CDIB)
 public:
  CDIB() = default;
  // Record: 32-bit size n, then n bytes; n is header, colour table and rows as the header says.
  // A record whose size disagrees with its header is refused (badIndex); an empty DIB stores 0.
  void Serialize(platform::CArchive& ar) override;
  void SetDib(HDIB dib);

  HDIB m_hDib;
  std::vector<PaletteEntry> m_palette;  // empty: no palette
};

}  // namespace discforge::jewel
