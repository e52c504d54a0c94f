#pragma once
// One scanned picture kept in a bottom-up BMP file (the scan file), filled from the scanner's
// data in any colour interleave, read back as lines, as a packed DIB or as a copy of the file,
// and rotated, mirrored or reduced to 8-bit colour (image_transform.cpp). Only a work buffer is
// held in memory. Every failure raises CCImageException (image_errors.h); nothing else escapes.
//
// Modes: 3 closed, 0 being filled (OpenForWrite .. the last Append), 1 complete, 2 being read
// back by GetBytes. Files written for somebody else (CopyToFile, the transforms) appear whole
// or not at all.
// The application's thread only; the log and a progress model given must outlive the image.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/scansrc/image_log.h"
#include "platform/core/unique_fd.h"
#include "platform/twain/twain.h"

namespace scansrc {

class ProgressModel;

inline constexpr std::uint32_t kImageBufferSize = 131072;

// Bytes of a stored line: padded to a multiple of 4.
inline std::uint64_t PaddedLine(std::uint64_t width, std::uint32_t bpp) {
  return ((bpp * width + 31) & ~std::uint64_t(31)) / 8;
}
inline std::uint64_t PackedLine(std::uint64_t width, std::uint32_t bpp) { return (bpp * width + 7) / 8; }

// One 8-bit line from `width` pixels of three bytes. Blue-first: byte 0 weighs 36, byte 2 one
// (stored order); red-first the other way round (scanner order). Mode 0 maps to the colour cube,
// mode 1 dithers with the 8 x 8 matrix on row `lineIndex`.
void ReduceLine(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t width, std::uint16_t mode,
                std::uint32_t lineIndex, bool redFirst);
// Writes a 40-byte BITMAPINFOHEADER of an uncompressed bottom-up picture at `at`: lines padded to
// 4 bytes, the resolutions in dots per inch stored per metre.
void PutInfoHeader(std::uint8_t* at, std::uint32_t width, std::uint32_t height, std::uint16_t bpp, std::uint32_t xDpi,
                   std::uint32_t yDpi);
// The 256-entry palette a new image of `bpp` bits and `cpp` components gets (4 bytes each).
std::vector<std::uint8_t> DefaultPalette(std::uint16_t bpp, std::uint16_t cpp);

class CImage {
 public:
  explicit CImage(CErrorLog* log);
  ~CImage();  // an image still open is discarded (its file deleted)
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  void OpenForWrite(const std::string& path);
  void OpenForRead(const std::string& path);  // refuses (EX_FILE) what is not a plain scan file
  void Close();
  void Discard();

  void SetInterleave(std::uint16_t cpp, std::uint16_t interleave);
  void SetResolution(std::uint32_t x, std::uint32_t y);
  void Create(std::uint32_t width, std::uint32_t length, std::uint16_t bpp);
  int Reserve();
  void Append(const std::uint8_t* data, std::uint32_t n);

  std::uint32_t GetBytes(std::uint8_t* dest, std::uint32_t n);
  platform::twain::TW_HANDLE GetImage();  // packed DIB after the pending transform
  void CopyToFile(const std::string& path);

  void SetRotation(std::uint16_t code) { transform_ = static_cast<std::uint16_t>((transform_ & 0x80) | (code & 0x7F)); }
  void SetMirror(std::uint16_t code) { transform_ = static_cast<std::uint16_t>((transform_ & 0x7F) | (code & 0x80)); }
  int TransformToFile(const std::string& path);
  platform::twain::TW_HANDLE TransformToMemory();
  int DitherToFile(const std::string& path, std::uint16_t mode);
  platform::twain::TW_HANDLE DitherToMemory(std::uint16_t mode);

  void UseMemory(bool on);
  void SetColorReduction(bool on, std::uint16_t mode) {
    reduceColors_ = on;
    reduceMode_ = mode;
  }
  void SetProgressMode(std::uint16_t mode) { progressMode_ = mode; }
  void SetProgressDialog(ProgressModel* dialog);
  void SetCaption(const std::string& text, bool force);
  void Info() const;
  void Dump() const;

  std::uint16_t Mode() const { return mode_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Length() const { return length_; }
  std::uint16_t Bpp() const { return bpp_; }
  std::uint16_t Cpp() const { return cpp_; }
  std::uint32_t LineSize() const { return lineSize_; }
  std::uint32_t Begin() const { return begin_; }
  std::uint32_t End() const { return end_; }
  std::uint32_t Position() const { return position_; }
  std::uint16_t Transform() const { return transform_; }
  std::uint16_t Plane() const { return plane_; }
  std::uint32_t XResolution() const { return xRes_; }
  std::uint32_t YResolution() const { return yRes_; }
  const std::string& FileName() const { return fileName_; }

 private:
  friend class ImageTransformer;
  [[noreturn]] void raise(std::uint32_t code, const char* where) const;
  void need(bool ok, const char* where) const {
    if (!ok) raise(0x100, where);
  }
  void openFile(const std::string& path, int flags);
  void writeAt(std::uint64_t offset, const std::uint8_t* p, std::size_t n);
  void readAt(std::uint64_t offset, std::uint8_t* p, std::size_t n) const;
  void writeHeaders(const std::vector<std::uint8_t>& palette);
  std::vector<std::uint8_t> headerBytes(std::uint32_t width, std::uint32_t height, std::uint16_t bpp,
                                        const std::vector<std::uint8_t>& palette, bool fileHeader) const;
  void startProgress(const char* text, std::int32_t range);
  void setProgress(std::int64_t value);
  void endProgress();
  void resizeBuffer(std::uint64_t size);

  // Append's parts.
  void appendStored(const std::uint8_t* data, std::uint32_t n);
  void takeUnit(const std::uint8_t* unit);
  void flushLines();
  void flushPlane();

  std::uint16_t mode_ = 3;
  std::uint32_t xRes_ = 0, yRes_ = 0;
  platform::UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  ImageLog log_;
  ProgressModel* progress_ = nullptr;
  std::uint16_t progressMode_ = 2;
  bool large_ = false;
  std::uint32_t width_ = 0, length_ = 0, lineSize_ = 0;
  std::uint16_t bpp_ = 1, cpp_ = 1, interleave_ = 1, plane_ = 0, bytesPerPixel_ = 1;
  std::uint32_t begin_ = 0, end_ = 0, position_ = 0, writeBytes_ = 0;
  std::uint16_t transform_ = 0;
  bool useMemory_ = false;
  std::string fileName_;
  std::string caption_;
  bool reduceColors_ = false;
  std::uint16_t reduceMode_ = 0;

  // The fill of an image (mode 0).
  bool reducing_ = false;              // 24-bit data stored at 8 bits
  std::uint32_t unitSize_ = 0;         // bytes of one incoming line or colour line
  std::vector<std::uint8_t> carry_;    // a unit cut between two Appends
  std::vector<std::uint8_t> partial_;  // a line-interleaved line with 1 or 2 colours so far
  std::vector<std::uint8_t> pending_;  // finished lines (or plane lines), top line first
  std::uint32_t pendingFirst_ = 0;     // row of the first pending line, from the top
  std::uint32_t pendingCount_ = 0;
  std::uint32_t rowsDone_ = 0;  // rows (of the current plane) taken so far
  std::uint16_t planesDone_ = 0;
  enum class Fill { lines, lineInterleaved, planes, stored, bad } fill_ = Fill::lines;
  bool swapRedBlue_ = false;
  void setupFill();
  void flushStored();
};

}  // namespace scansrc
