#pragma once
// What the next image will look like and how it reaches the application: Prepare asks the
// scanner for what it can do and notes what the data source must do itself (colour reduction,
// rotation and mirroring); the three transfers then read the scanner into the application's
// memory block, its buffer strips or its file, through a scan file whenever something has to be
// done to the data on the way. Failures raise CCImageInfoException (image_errors.h); exceptions
// of the image buffer, the binding and the paths are mapped to its codes.
// The application's thread only; the log, the binding, the parameter set and a scanning
// progress model given must outlive the object.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/scansrc/image.h"
#include "platform/twain/twain.h"

namespace scansrc {

class CErrorLog;
class CScanParameters;
class ProgressModel;
class ScannerDS;

// A width (or, for a quarter-turn rotation, a length) the scanner is asked for: whole 4-byte
// lines of its pixel type (0 black and white, 1 grey, 2 colour, 3 palette).
std::uint32_t PrepareWidth(std::uint32_t w, int pixelType);

class CImageInfo {
 public:
  explicit CImageInfo(CErrorLog* log);
  ~CImageInfo();  // deletes the last scan file
  CImageInfo(const CImageInfo&) = delete;
  CImageInfo& operator=(const CImageInfo&) = delete;

  void SetScanner(ScannerDS* scanner) { scanner_ = scanner; }
  void SetParameters(CScanParameters* p) { parameters_ = p; }
  void SetDirectory(std::string dir) { directory_ = std::move(dir); }
  const std::string& Directory() const { return directory_; }
  const std::string& FileName() const { return fileName_; }
  void SetScanProgress(ProgressModel* p) { scanProgress_ = p; }
  ProgressModel* ScanProgress() const { return scanProgress_; }
  void SetProgressCallback(std::uint32_t handle) { progressCallback_ = handle; }
  void SetTransferMode(std::uint32_t mode, std::string destination = "") {
    xferMode_ = mode;
    destination_ = std::move(destination);
  }
  void SetReduceMode(std::uint16_t mode) { reduceMode_ = mode; }

  void Prepare();
  int AcquireToFile();
  platform::twain::TW_HANDLE NativeTransfer();
  std::uint32_t MemoryTransfer(std::uint8_t* buffer, std::uint32_t size);
  platform::twain::TW_HANDLE LoadImage();

  std::uint32_t OutLineBytes() const;
  std::uint32_t OutImageBytes() const { return (flags_ & 1) ? outImageBytes_ : imageBytes_; }
  std::uint32_t Flags() const { return flags_; }
  std::uint32_t Interleave() const { return interleave_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Length() const { return length_; }
  CImage& Image() { return image_; }

 private:
  [[noreturn]] void raise(std::uint32_t code, const char* location) const;
  template <class F>
  auto mapped(const char* location, F&& f) -> decltype(f());
  void allocBuffer(std::uint64_t size);
  void readScanner(std::uint8_t* into);
  std::string newTempName();
  void softReduce();
  void softTransform();
  void moveOver(const std::string& from, const std::string& to);
  std::uint32_t rotationCode() const;
  std::uint32_t mirrorCode() const;

  CErrorLog* log_;
  CScanParameters* parameters_ = nullptr;
  CImage image_;
  platform::twain::TW_HANDLE result_ = 0;
  std::uint32_t bitsPerPixel_ = 24, samplesPerPixel_ = 3;
  std::string fileName_, directory_;
  std::uint32_t colorMode_ = 2, rotation_ = 0, mirror_ = 0, flags_ = 0, xferMode_ = 0;
  std::string destination_, scanPath_;
  std::uint32_t depthMask_ = 0x1000000;
  std::uint16_t reduceMode_ = 0;
  bool nativeDepth_ = false;
  std::uint32_t imageBytes_ = 0, bytesRead_ = 0, transferBufferSize_ = 0, blockLeft_ = 0;
  std::uint32_t lineBytes_ = 0, colorLineBytes_ = 0, rotatedOutLineBytes_ = 0, packedLineBytes_ = 0;
  std::uint32_t outLineBytes_ = 0, outImageBytes_ = 0;
  std::uint32_t width_ = 0, length_ = 0, paramBpp_ = 24;
  ProgressModel* scanProgress_ = nullptr;
  std::unique_ptr<ProgressModel> progress_;
  std::uint32_t interleave_ = 1, interleaveBase_ = 1;
  bool memStarted_ = false;
  std::uint32_t memDelivered_ = 0;
  bool resolutionChanged_ = false;
  std::vector<std::uint8_t> buffer_;
  ScannerDS* scanner_ = nullptr;
  std::uint32_t progressCallback_ = 0;
};

}  // namespace scansrc
