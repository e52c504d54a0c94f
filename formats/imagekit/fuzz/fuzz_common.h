#pragma once
// Shared by the imagekit fuzz targets: load bytes as a picture, then put a loaded picture through
// the conversions and writers so that what a reader made is used everywhere.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/imagekit/image.h"
#include "formats/imagekit/stream.h"

namespace imagekit::fuzz {

// A picture through the conversions and every writer.
inline void convertAndWrite(Image& img, std::size_t size) {
  if (img.empty() || std::uint64_t(img.width) * img.height > (1u << 16)) return;
  Image expanded(img, IMG_BGR, 24, 0, 0);
  Image gray(img, IMG_PALETTE | IMG_GRAY, 8, 7, 5);
  Image cube(img, IMG_PALETTE | IMG_CUBE236, 8, 0, 0);
  Image quantized(expanded, IMG_PALETTE, 8, 0, 0);
  Image rect(1, 1, 9, 9, img);
  for (Image* i : {&img, &expanded, &quantized}) {
    tMemoryStream a, b, c, d, e;
    (void)i->Write_BMP(nullptr, &a);
    (void)i->Write_PCX(nullptr, &b);
    (void)i->Write_MIC(nullptr, &c);
    (void)i->Write_GIF(nullptr, &d);
    (void)i->Write_JPEG(nullptr, &e, 50, 1 + (size % 6));
  }
}

inline void exercise(const std::uint8_t* data, std::size_t size, std::uint16_t flags) {
  setPixelBudget(std::size_t(64) << 20);
  Image img;
  const int status = img.LoadMemory(data, size, flags);
  if (status < 0 && !img.empty()) std::abort();  // a failed load leaves the image empty
  convertAndWrite(img, size);
}

// The input with a fixed signature at its start (the rest as given).
inline std::vector<std::uint8_t> withPrefix(const std::uint8_t* data, std::size_t size,
                                            std::initializer_list<std::uint8_t> prefix) {
  std::vector<std::uint8_t> v(prefix);
  if (size > v.size()) v.insert(v.end(), data + v.size(), data + size);
  return v;
}

}  // namespace imagekit::fuzz
