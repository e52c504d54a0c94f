#pragma once
// Photo CD image library: the disc information file, overview packs and image packs read into
// packed device-independent bitmaps. Every offset, length and code taken from a file is bounded;
// a bad file answers a status, never a crash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace photocd {

// Statuses; 0 is success.
enum : std::uint16_t {
  kOk = 0,
  kErrOpen = 1,     // the file could not be read
  kErrFormat = 2,   // not a Photo CD file, or cut short
  kErrArgs = 3,     // a value out of range
  kErrCorrupt = 4,  // residual data that does not decode
};

// Output formats.
enum : int { kFormatRgb = 11, kFormatRgbAlt = 12, kFormatPalette = 13 };

constexpr std::size_t kDiscInfoSize = 40;
using DiscInfoRecord = std::array<std::uint8_t, kDiscInfoSize>;

// Disc information (INFO.PCD) into the 40-byte record:
//   0-7 "PHOTO_CD", 8-9 version (as stored), 10-21 serial text, 24-27 creation time (u32 LE),
//   28-31 modification time (u32 LE), 32-33 image count (u16 LE), the rest 0.
// The file holds the signature at 0, version at 8, serial at 10, creation and modification times
// as big-endian u32 at 22 and 26 and the image count as a big-endian u16 at 30.
std::uint16_t ReadDiscInfo(const std::string& path, DiscInfoRecord* record);
std::uint16_t ParseDiscInfo(const std::uint8_t* data, std::size_t size, DiscInfoRecord* record);

// Area record (8 bytes): the picture's rectangle at the current resolution.
struct Area {
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Called while a pack decodes: rows done of total.
using ProgressFn = void (*)(std::uint32_t done, std::uint32_t total, void* context);

// PhotoYCC planes, one byte per pixel each, chroma already brought to full size.
struct YccPlanes {
  int width = 0, height = 0;
  std::vector<std::uint8_t> y, c1, c2;
};

// The 236-entry display palette (216-colour cube, 20 greys) as blue, green, red.
struct PaletteEntry {
  std::uint8_t blue, green, red;
};
const std::array<PaletteEntry, 236>& Palette236();
// Ordered-dither palette index of one pixel.
int DitherIndex(int blue, int green, int red, int x, int y);

// PhotoYCC to RGB of one pixel.
void YccToRgb(std::uint8_t y, std::uint8_t c1, std::uint8_t c2, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
// Packed DIB (40-byte header, colour table, rows bottom first, 4-byte padded) of the planes:
// 24 bits for formats 11 and 12, 8 bits with the palette for 13.
std::uint16_t PlanesToDib(const YccPlanes& planes, int format, std::vector<std::uint8_t>* dib);

// One image pack (.pcd): Base/16, Base/4, Base and, when present, 4Base residuals.
class ImagePack {
 public:
  static std::uint16_t Open(const std::string& path, std::unique_ptr<ImagePack>* out);
  static std::uint16_t FromBytes(std::vector<std::uint8_t> bytes, std::unique_ptr<ImagePack>* out);

  // 0 as stored; 1 turned a quarter left when shown; 3 a quarter right.
  int Orientation() const { return orientation_; }
  // Resolutions 1 (192 x 128), 2, 3 (768 x 512, Base) and 4 (1536 x 1024).
  int Resolution() const { return resolution_; }
  std::uint16_t SetResolution(int resolution);
  Area GetArea() const;
  std::uint16_t SetFormat(int format);
  void SetProgress(ProgressFn fn, void* context) { progress_ = fn, progressContext_ = context; }
  // The 356-byte image information record; only the first bytes are filled (orientation).
  std::uint16_t GetInfo(std::array<std::uint8_t, 356>* info) const;

  std::uint16_t DecodeYcc(YccPlanes* planes) const;
  std::uint16_t Decode(std::vector<std::uint8_t>* dib) const;

 private:
  std::vector<std::uint8_t> bytes_;
  int orientation_ = 0;
  int resolution_ = 3;
  int format_ = kFormatRgb;
  ProgressFn progress_ = nullptr;
  void* progressContext_ = nullptr;
};

// The overview pack (overview.pcd): a run of 192 x 128 thumbnails.
class OverviewPack {
 public:
  static std::uint16_t Open(const std::string& path, std::unique_ptr<OverviewPack>* out);
  static std::uint16_t FromBytes(std::vector<std::uint8_t> bytes, std::unique_ptr<OverviewPack>* out);

  // Images the header announces that the file really holds.
  int ImageCount() const { return count_; }
  // 0: 96 x 64 thumbnails; 1: the stored 192 x 128.
  int Resolution() const { return resolution_; }
  std::uint16_t SetResolution(int resolution);
  int CurrentImage() const { return image_; }
  std::uint16_t SelectImage(int number);  // from 1
  Area GetArea() const;
  std::uint16_t SetFormat(int format);

  std::uint16_t DecodeYcc(YccPlanes* planes) const;
  std::uint16_t Read(std::vector<std::uint8_t>* dib) const;

 private:
  std::vector<std::uint8_t> bytes_;
  int count_ = 0;
  int resolution_ = 1;
  int image_ = 1;
  int format_ = kFormatRgb;
};

}  // namespace photocd
