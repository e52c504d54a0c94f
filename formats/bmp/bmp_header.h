#pragma once
// The checks every BMP reader here applies to a file's first two headers: the "BM" signature, an
// information header of 12 (core), 40 or 64 bytes, one plane, 1, 4, 8 or 24 bits per pixel, a
// colour table of at most 256 entries, a width and height within the reader's limit, and RLE only
// where the depth allows it. Pure functions, any thread.
#include <cstddef>
#include <cstdint>
#include <span>

namespace bmp {

enum class HeaderStatus {
  ok,
  shortFile,  // not even the 14-byte file header
  badField,   // a field has a value no reader here accepts
  truncated,  // the information header is cut short
};

struct BmpHeader {
  std::uint32_t fileSize = 0;    // bfSize as stored
  std::uint32_t dataOffset = 0;  // bfOffBits as stored
  std::uint32_t headerSize = 0;  // 12, 40 or 64
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // always positive; topDown tells a negative stored height
  bool topDown = false;
  std::uint16_t bits = 0;                             // 1, 4, 8 or 24
  std::uint32_t compression = 0;                      // 0, 1 (RLE8) or 2 (RLE4)
  std::uint32_t colours = 0;                          // colour-table entries
  std::uint32_t entrySize = 0;                        // 3 for the core header, else 4
  std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;  // 0 for the core header

  std::size_t tableOffset() const { return 14 + std::size_t(headerSize); }
  std::size_t tableBytes() const { return std::size_t(colours) * entrySize; }
  // Bytes of one stored row: the pixels, then padding to a multiple of 4.
  std::uint64_t rowBytes() const { return ((std::uint64_t(width) * bits + 31) & ~std::uint64_t(31)) / 8; }
  std::uint64_t pixelBytes() const { return rowBytes() * height; }
};

// Reads the headers from the start of `file` (as many bytes as are at hand; the information
// header must be complete). `maxDimension` bounds width and height.
HeaderStatus parseHeader(std::span<const std::uint8_t> file, std::uint32_t maxDimension, BmpHeader& out);

// For a reader that takes only plain bottom-up files with a 40-byte header (the scan files):
// uncompressed, bottom-up, the pixel data behind the colour table and, row size times height,
// inside a file of `fileSize` bytes. Call after parseHeader answered ok.
bool isPlainLayout(const BmpHeader& h, std::uint64_t fileSize);

}  // namespace bmp
