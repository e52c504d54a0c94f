#pragma once
// One packed DIB (40-byte header, colour table, bottom-up rows padded to 4 bytes) held in a
// protocol memory block, with what scansrc does around scanned pictures: building an empty DIB,
// its grey or black-and-white table, turning top-down packed rows into the DIB's rows (with an
// optional red/blue exchange), resampling and saving it as a BMP file. Painting is the preview's
// (Qt) business. Failures raise CCDIBUtilException (image_errors.h).
// The application's thread only; the log must outlive the object.
#include <cstdint>
#include <span>
#include <string>

#include "platform/twain/twain.h"

namespace scansrc {

class CErrorLog;

// The row operations on plain memory (a DIB's rows or a transfer strip): `rows` rows of
// `rowBytes` bytes swapped top for bottom; packed rows written one after the other moved to
// their places at `aligned` bytes (padding zeroed). With `exchangeRedBlue` every byte triple of
// every row has its first and third bytes swapped, the middle row of an odd height included.
void FlipRows(std::span<std::uint8_t> data, std::uint32_t rows, std::uint32_t rowBytes, bool exchangeRedBlue);
void SpreadRows(std::span<std::uint8_t> data, std::uint32_t rows, std::uint32_t packed, std::uint32_t aligned,
                bool exchangeRedBlue);

class CCDIBUtil {
 public:
  explicit CCDIBUtil(CErrorLog* log = nullptr) : log_(log) {}
  ~CCDIBUtil() { Free(); }
  CCDIBUtil(const CCDIBUtil&) = delete;
  CCDIBUtil& operator=(const CCDIBUtil&) = delete;

  int Attach(platform::twain::TW_HANDLE block);  // raises EX_DIB_EXISTS while one is held
  platform::twain::TW_HANDLE Detach();
  void Free();
  platform::twain::TW_HANDLE Handle() const { return dib_; }

  std::int32_t Width() const;
  std::int32_t Height() const;
  std::uint32_t NumColors() const;
  std::uint32_t ColorTableSize() const { return NumColors() * 4; }
  std::uint8_t* BitsPointer() const;
  std::uint16_t BitCount() const;

  // A new DIB of 1, 8 or 24 bits per pixel (others rounded up to 1, 4, 8 or 24).
  void Create(std::uint32_t width, std::uint32_t height, std::uint16_t bitsPerPixel);
  void SetGreyColorTable();
  void SetBlackWhiteColorTable();
  void FlipRows(std::uint32_t rowBytes);
  void FlipRowsExchangeRedBlue(std::uint32_t rowBytes);
  void SpreadRows(std::uint32_t packed, std::uint32_t aligned);
  void SpreadRowsExchangeRedBlue(std::uint32_t packed, std::uint32_t aligned);
  // Source rectangle inclusive, in stored row order.
  void Resample(std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t top, std::int32_t right,
                std::int32_t bottom);
  void WidenTo4();
  int SaveBMP(const std::string& path);  // through a temporary file: a good file is never cut

  void SetResolution(std::uint32_t x, std::uint32_t y) {
    xRes_ = x;
    yRes_ = y;
  }
  std::uint32_t XResolution() const { return xRes_; }
  std::uint32_t YResolution() const { return yRes_; }

 private:
  [[noreturn]] void raise(std::uint32_t code, const char* where) const;
  std::span<std::uint8_t> bytes(const char* where, std::uint32_t code) const;  // raises without a DIB

  CErrorLog* log_;
  std::uint32_t xRes_ = 0, yRes_ = 0;
  platform::twain::TW_HANDLE dib_ = 0;
};

}  // namespace scansrc
