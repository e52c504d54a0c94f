#pragma once
// vcdforge's picture: a device-independent bitmap kept as its bytes (a 40-byte header with the
// colour table after it, and the rows, bottom row first unless the height is negative, each padded
// to 4 bytes). Drawing is the windows' business: they turn the bytes into a QImage.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/archive.h"
#include "platform/core/result.h"

namespace imagekit {
class Image;
}

namespace vcdforge {

struct RgbQuad {
  std::uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  bool operator==(const RgbQuad&) const = default;
};

// Colour count and colour-table bytes of a header block (40-byte info header or 12-byte core
// header); 0 for a block too short to hold either.
std::uint32_t GetColorCount(const std::uint8_t* header, std::size_t length);
std::uint32_t GetColorTableSize(const std::uint8_t* header, std::size_t length);

// The application's shared palette: the 6x6x6 colour cube (red slowest) and up to 20 greys.
// `greyTable`, when given, receives 32 palette indexes for grey levels 0 to 31.
std::vector<RgbQuad> BuildHalftonePalette(int count, std::uint8_t (*greyTable)[32] = nullptr);
// The palette that 8-bit pictures made without a colour table take (236 entries), or none.
void SetSharedPalette(std::vector<RgbQuad> palette);
const std::vector<RgbQuad>& SharedPalette();

// Receives progress of a resampling: Step(row, steps) every target height / steps rows.
class StretchProgress {
 public:
  virtual ~StretchProgress() = default;
  virtual int Steps() const = 0;
  virtual void Step(int row, int steps) = 0;
};

class CDib : public platform::CObject {
 public:
  DECLARE_SERIAL(CDib)

  CDib() = default;
  CDib(const CDib& other) = default;
  CDib& operator=(const CDib& other) = default;

  void Free();
  bool Empty() const { return header_.empty(); }

  std::int32_t Width() const;
  std::int32_t Height() const;  // as stored: positive for bottom-up rows
  int BitCount() const;
  std::uint32_t Stride() const;
  std::uint32_t GetImageSize() const;
  std::uint32_t BitsSize() const { return static_cast<std::uint32_t>(bits_.size()); }
  std::uint32_t ColorTableSize() const { return header_.empty() ? 0 : static_cast<std::uint32_t>(header_.size() - 40); }
  const std::uint8_t* Header() const { return header_.empty() ? nullptr : header_.data(); }
  std::uint8_t* Bits() { return bits_.empty() ? nullptr : bits_.data(); }
  const std::uint8_t* Bits() const { return bits_.empty() ? nullptr : bits_.data(); }
  // Row y counted from the top, whatever the row order.
  const std::uint8_t* Row(std::int32_t y) const;
  std::uint8_t* Row(std::int32_t y);
  RgbQuad TableEntry(int i) const;

  // Blank zero-filled bitmap; the bit count is rounded up to 1, 4, 8, 16, 24 or 32.
  // `table` holds the colour count's entries (2, 16 or 256 for 1, 4 and 8 bits).
  bool Create(std::int32_t width, std::int32_t height, int bitCount, const RgbQuad* table = nullptr,
              bool compress = false);
  // Blank bitmap with the source's header and colour table; a 0 in `width` or `height` keeps the
  // source's size.
  bool CreateLike(const CDib& source, std::int32_t width, std::int32_t height);
  // Header and colour table copied from `info` (`length` bytes); the pixels are zero.
  bool CreateFromHeader(const std::uint8_t* info, std::size_t length);
  // A packed bitmap: header, colour table, then the rows.
  bool CreateFromPacked(const std::uint8_t* packed, std::size_t length);
  // 24-bit copy of a picture imagekit loaded with bottom-up rows in blue-green-red order (flags 0x30);
  // 8- and 16-bit pictures keep their depth. False for an empty picture or another depth.
  bool CreateFromImage(const imagekit::Image& image);
  void SetBits(const std::uint8_t* data);

  bool SetColors(RgbQuad colour0, RgbQuad colour1);  // 1-bit bitmaps only
  bool GetColors(RgbQuad& colour0, RgbQuad& colour1) const;

  // Nearest-pixel resampling of a source of the same bit count (8, 16 or 24) into this bitmap's size.
  bool StretchFrom(const CDib& source, StretchProgress* progress = nullptr);
  // This 24-bit bitmap from an 8- or 16-bit source of the same size.
  bool ConvertTo24(const CDib& source);

  // The packed bitmap (header, table, rows).
  std::vector<std::uint8_t> Packed() const;
  // A bitmap file: file header then the packed bitmap, replacing `path` atomically.
  platform::Result WriteBmpFile(const std::filesystem::path& path) const;

  void Serialize(platform::CArchive& ar) override;

 private:
  bool allocate(std::vector<std::uint8_t> header);
  std::vector<std::uint8_t> header_;  // 40-byte header and colour table
  std::vector<std::uint8_t> bits_;
};

}  // namespace vcdforge
