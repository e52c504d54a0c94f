#pragma once
// pcdforge's picture: one packed device-independent bitmap (40-byte header, colour table, rows
// bottom first, each padded to 4 bytes).
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/core/archive.h"

class QImage;
class QPainter;
class QPixmap;
class QSize;

namespace photocd {

class ImagePack;
class OverviewPack;

// Packed-bitmap arithmetic.
std::uint32_t DibStride(std::int32_t width, int bitCount);
int DibColourEntries(int bitCount);
// True when the header's sizes fit the block: no row lies past its end.
bool DibFits(const std::uint8_t* data, std::size_t length);
// The pixels of an uncompressed packed bitmap that fits its length; a null image otherwise.
QImage DibToImage(const std::uint8_t* data, std::size_t length);

class CProgressSink {
 public:
  virtual ~CProgressSink() = default;
  virtual int Segments() const = 0;
  virtual void Step() = 0;
};

class CDib : public platform::CObject {
 public:
  DECLARE_SERIAL(CDib)

  enum Status : std::uint8_t { good = 0, noMemory = 1, libraryFailed = 2, badArguments = 3 };

  CDib() = default;
  CDib(const CDib& other);
  CDib& operator=(const CDib& other);
  // Catalogue file: length bytes from the stream's position.
  CDib(std::istream& file, std::uint32_t length);
  CDib(const OverviewPack& overview, int imageNumber);
  CDib(const ImagePack& image, int resolution, int format);
  CDib(const std::uint8_t* packed, std::uint16_t length);
  CDib(std::int32_t width, std::int32_t height, int bitCount, const std::uint8_t* colourTable, bool compress);
  // A device's bitmap read back at 1, 4, 8 or 24 bits (any other count takes the bitmap's own
  // depth). Rows are stored uncompressed: the device reports no compressed size.
  CDib(const QImage& deviceBitmap, int bitCount, bool compress);

  std::uint32_t Length() const { return static_cast<std::uint32_t>(data_.size()); }
  const std::uint8_t* Data() const { return data_.empty() ? nullptr : data_.data(); }
  std::uint8_t* Bits() { return data_.empty() ? nullptr : data_.data() + BitsOffset(); }
  const std::uint8_t* Bits() const { return data_.empty() ? nullptr : data_.data() + BitsOffset(); }
  int BitCount() const { return bitCount_; }
  std::uint8_t GetStatus() const { return status_; }
  std::int32_t Width() const;
  std::int32_t Height() const;
  std::uint32_t Compression() const;
  std::size_t BitsOffset() const;

  // The whole picture stretched to the rectangle; a width of 0 draws it at its own size.
  // False for an empty or compressed picture.
  bool Draw(QPainter& dc, int x, int y, int width, int height) const;
  // The picture in a thumbnail cell: centre bit 0 horizontally, bit 1 vertically; the program's
  // icon when empty. Answers 1.
  int DrawThumbnailCell(QPainter& dc, int x, int y, int cellWidth, int cellHeight, int centre, bool selected) const;
  // A device bitmap of the picture (null when empty); size gets its width and height.
  QPixmap CreateDeviceBitmap(QSize* size) const;
  QImage ToImage() const;

  // Clipboard copy (CF_DIB): the packed bitmap, empty when there is no picture.
  std::vector<std::uint8_t> CopyToGlobal() const { return data_; }
  void StretchCopyFrom(const CDib& source, CProgressSink* progress);
  std::unique_ptr<CDib> Transpose() const;
  bool WriteToFile(std::ostream& file, bool withHeader) const;
  void Serialize(platform::CArchive& ar) override;
  // Converts a 24-bit uncompressed picture to the 236-colour palette; only when reduceAlways,
  // since every display here is true colour.
  void ReduceTo8Bit(bool reduceAlways);

 private:
  void adopt(std::vector<std::uint8_t> block);
  std::vector<std::uint8_t> data_;
  int bitCount_ = 0;
  std::uint8_t status_ = good;
};

}  // namespace photocd
