/*
 * Manages the pixel memory of a picture and shows it as a bitmap header, a colour table or pixels
 * on a drawing surface. Constructors and copies get their geometry from Allocate, which releases
 * the old pixels, checks the size against a process-wide budget and sets the row layout.
 * IMG_BORROWED in the flags decides ownership: with it the pixels belong to the caller and are not
 * freed here. A failed allocation leaves a picture of zero size, which is how the constructors
 * report failure. The C functions at the end wrap creation, deletion and JPEG writing.
 */
#include "formats/imagekit/image.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "formats/imagekit/color.h"
#include "formats/imagekit/io.h"

namespace imagekit {

namespace {
// The limit applies to each allocation, not to the total of all pictures. Relaxed access is enough
// because no other data is published through this value.
std::atomic<std::size_t> budget{std::size_t(1) << 30};
}

void setPixelBudget(std::size_t bytes) { budget.store(bytes, std::memory_order_relaxed); }
std::size_t pixelBudget() { return budget.load(std::memory_order_relaxed); }

namespace detail {

void setGrayRamp(std::uint8_t palette[256][3]) {
  for (int i = 0; i < 256; ++i) palette[i][0] = palette[i][1] = palette[i][2] = static_cast<std::uint8_t>(i);
}

// Entry 36r + 6g + b holds the colour cube in steps of 51, so (5, 2, 0) is entry 192 with colour
// (255, 102, 0). Twenty grays follow from 216, where i = 10 gives 134. Entries 236 to 255 are not
// touched.
void setCube236(std::uint8_t palette[256][3]) {
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        auto* e = palette[36 * r + 6 * g + b];
        e[0] = static_cast<std::uint8_t>(51 * r);
        e[1] = static_cast<std::uint8_t>(51 * g);
        e[2] = static_cast<std::uint8_t>(51 * b);
      }
  for (int i = 0; i < 20; ++i) {
    auto v = static_cast<std::uint8_t>(i * 255 / 19);
    palette[216 + i][0] = palette[216 + i][1] = palette[216 + i][2] = v;
  }
}

}  // namespace detail

Image::Image() = default;

Image::Image(std::uint16_t bits, std::uint32_t w, std::uint32_t h, std::uint16_t f) { (void)Allocate(bits, w, h, f); }

// The pixels are used in place, so the caller's memory must outlive this picture. Input that fails
// a check leaves the picture without pixels.
Image::Image(void* dib, std::size_t bytes) {
  if (!dib || bytes < sizeof(BitmapInfoHeader)) return;
  auto* base = static_cast<std::uint8_t*>(dib);
  BitmapInfoHeader h;
  std::memcpy(&h, base, sizeof h);
  if (h.biSize < sizeof(BitmapInfoHeader) || h.biSize > bytes) return;
  if (h.biClrUsed > 256 || h.biCompression != 0 || h.biWidth <= 0 || h.biHeight == 0) return;
  const std::uint16_t bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return;
  // Widening before the negation keeps the lowest 32-bit height, -2147483648, from overflowing.
  const std::uint64_t absHeight = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
  if (std::uint32_t(h.biWidth) > kMaxDimension || absHeight > kMaxDimension) return;
  const std::uint64_t tableEnd = std::uint64_t(h.biSize) + 4ull * h.biClrUsed;
  const std::uint64_t rowBytesFile = (std::uint64_t(h.biWidth) * bits + 7) / 8;
  const std::uint64_t strideFile = (rowBytesFile + 3) & ~std::uint64_t(3);
  // tableEnd is compared first so that the subtraction cannot wrap below zero. A 24-bit row of 5
  // pixels has 15 bytes and counts as 16.
  if (tableEnd > bytes || strideFile * absHeight > bytes - tableEnd) return;

  std::uint16_t f = IMG_BORROWED | IMG_BGR;
  if (h.biHeight > 0) f |= IMG_BOTTOMUP;
  if (h.biClrUsed != 0) f |= IMG_PALETTE;
  // With IMG_BORROWED this sets only the geometry. It has to come before pixels is assigned,
  // because it resets that pointer.
  if (Allocate(bits, std::uint32_t(h.biWidth), std::uint32_t(absHeight), f) != kImgOk) return;
  pixels = base + tableEnd;
  for (std::uint32_t i = 0; i < h.biClrUsed; ++i) {
    const std::uint8_t* q = base + h.biSize + 4 * i;
    // File entries are blue, green, red and a spare byte; the palette holds red first.
    palette[i][0] = q[2];
    palette[i][1] = q[1];
    palette[i][2] = q[0];
  }
}

Image::Image(const Image& source) { copyFrom(source); }

Image::Image(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const Image& source) {
  whiteIndex = source.whiteIndex;
  blackIndex = source.blackIndex;
  if (source.empty() || x >= source.width || y >= source.height) return;
  // The borrowed flag is dropped so that the new picture gets, and later frees, its own memory.
  if (Allocate(source.bitsPerPixel, w, h, source.flags & ~IMG_BORROWED) != kImgOk) return;
  std::memcpy(palette, source.palette, sizeof palette);
  if (source.bitsPerPixel != 8 && source.bitsPerPixel != 24) return;
  const std::size_t bpp = source.bitsPerPixel / 8;
  // Only the overlap is copied and the rest stays zero: at x = 8 in a source 10 wide, w = 5 copies
  // 2 columns and leaves 3 blank.
  const std::size_t cols = std::min<std::size_t>(w, source.width - x);
  for (std::uint32_t i = 0; i < h && y + i < source.height; ++i)
    std::memcpy(RowPointer(i), source.RowPointer(y + i) + x * bpp, cols * bpp);
}

Image::~Image() {
  if (pixels && !(flags & IMG_BORROWED)) std::free(pixels);
}

// source must be another object, because Allocate frees this picture's pixels before the copy. An
// empty source still passes on its palette and the two indexes.
void Image::copyFrom(const Image& source) {
  whiteIndex = source.whiteIndex;
  blackIndex = source.blackIndex;
  std::memcpy(palette, source.palette, sizeof palette);
  if (source.empty()) return;
  if (Allocate(source.bitsPerPixel, source.width, source.height, source.flags & ~IMG_BORROWED) != kImgOk) return;
  // The palette again: Allocate may have set a standard one over it.
  std::memcpy(palette, source.palette, sizeof palette);
  // Equal strides allow one copy of the whole block, padding included; otherwise only the used
  // bytes of each row are copied.
  if (stride == source.stride) {
    std::memcpy(pixels, source.pixels, byteSize());
  } else {
    for (std::uint32_t r = 0; r < height; ++r) std::memcpy(RowPointer(r), source.RowPointer(r), rowBytes);
  }
}

// Ownership moves along with the flags. from ends with a null pointer and zero size, so its
// destructor frees nothing.
void Image::takeOver(Image& from) {
  FreePixels();
  whiteIndex = from.whiteIndex;
  blackIndex = from.blackIndex;
  bitsPerPixel = from.bitsPerPixel;
  width = from.width;
  height = from.height;
  rowBytes = from.rowBytes;
  stride = from.stride;
  flags = from.flags;
  std::memcpy(palette, from.palette, sizeof palette);
  pixels = from.pixels;
  from.pixels = nullptr;
  from.width = from.height = 0;
}

int Image::Allocate(std::uint16_t bits, std::uint32_t w, std::uint32_t h, std::uint16_t f) {
  // This must run before flags changes, since the old flags say whether the old pixels may be
  // freed.
  FreePixels();
  const std::uint64_t rb = (std::uint64_t(w) * bits + 7) / 8;
  // Rows are padded to 4 bytes: 10 pixels of 1 bit need 2 bytes and take 4. The 64-bit arithmetic
  // keeps large sizes from wrapping before the checks.
  const std::uint64_t st = (rb + 3) & ~std::uint64_t(3);
  if (w == 0 || h == 0 || bits == 0 || bits > 32 || w > kMaxDimension || h > kMaxDimension || st * h > pixelBudget()) {
    return kImgErrNoPixels;
  }
  bitsPerPixel = bits;
  flags = f;
  rowBytes = static_cast<std::uint32_t>(rb);
  stride = static_cast<std::uint32_t>(st);
  if (!(f & IMG_BORROWED)) {
    // Zeroed memory is part of the contract: the cropping constructor and the one-bit GIF rows
    // rely on it.
    pixels = static_cast<std::uint8_t*>(std::calloc(std::size_t(st) * h, 1));
    if (!pixels) return kImgErrNoPixels;
  }
  // The size is set last, so a failed calloc leaves width and height at zero.
  width = w;
  height = h;
  // Gray wins if both kinds are flagged. With neither, the palette is left as it was.
  if ((f & (IMG_PALETTE | IMG_GRAY)) == (IMG_PALETTE | IMG_GRAY))
    detail::setGrayRamp(palette);
  else if ((f & (IMG_PALETTE | IMG_CUBE236)) == (IMG_PALETTE | IMG_CUBE236))
    detail::setCube236(palette);
  return kImgOk;
}

int Image::FreePixels() {
  if (pixels && !(flags & IMG_BORROWED)) std::free(pixels);
  pixels = nullptr;
  width = height = 0;
  return 0;
}

void Image::FillBitmapinfo(BitmapInfoHeader* out, int colorsUsed) const {
  std::memset(out, 0, sizeof *out);
  out->biSize = 40;
  out->biWidth = static_cast<std::int32_t>(width);
  // In a bitmap header a negative height means the top row comes first, so a top-down picture of
  // 20 rows gets -20.
  out->biHeight = (flags & IMG_BOTTOMUP) ? static_cast<std::int32_t>(height) : -static_cast<std::int32_t>(height);
  out->biPlanes = 1;
  out->biBitCount = bitsPerPixel;
  out->biCompression = 0;
  if (colorsUsed != 0)
    out->biClrUsed = static_cast<std::uint32_t>(colorsUsed);
  else if ((flags & (IMG_PALETTE | IMG_CUBE236)) == (IMG_PALETTE | IMG_CUBE236))
    out->biClrUsed = 236;
  else if (bitsPerPixel == 4)
    out->biClrUsed = 16;
  else if (bitsPerPixel == 8)
    out->biClrUsed = 256;
}

// out must have room for 256 entries, whatever the depth.
void Image::FillColormapInfo(RgbQuad* out) const {
  for (int i = 0; i < 256; ++i) {
    out[i].rgbRed = palette[i][0];
    out[i].rgbGreen = palette[i][1];
    out[i].rgbBlue = palette[i][2];
  }
}

// Draws as the display would show the bitmap FillBitmapinfo describes: triplets are taken blue,
// green, red; indexes go through the colour table (the palette when IMG_PALETTE is set, else black).
void Image::Draw(DrawSurface& dc, int x, int y) const {
  if (empty() || bitsPerPixel == 12) return;
  const bool paletted = (flags & IMG_PALETTE) != 0;
  for (std::uint32_t r = 0; r < height; ++r) {
    // The sum is taken in 64 bits so that a large offset cannot overflow; pixels outside the
    // surface are skipped.
    const std::int64_t dy = std::int64_t(y) + r;
    if (dy < 0 || dy >= dc.height) continue;
    const std::uint8_t* row = RowPointer(r);
    for (std::uint32_t c = 0; c < width; ++c) {
      const std::int64_t dx = std::int64_t(x) + c;
      if (dx < 0 || dx >= dc.width) continue;
      std::uint32_t rgb = 0;
      if (bitsPerPixel == 24) {
        const std::uint8_t* p = row + 3 * c;
        rgb = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
      } else {
        unsigned index = 0;
        if (bitsPerPixel == 8)
          index = row[c];
        else if (bitsPerPixel == 4)
          index = (row[c / 2] >> ((c & 1) ? 0 : 4)) & 0x0F;
        else if (bitsPerPixel == 1)
          index = (row[c / 8] >> (7 - c % 8)) & 1;
        if (paletted) {
          const std::uint8_t* e = palette[index];
          rgb = std::uint32_t(e[0]) << 16 | std::uint32_t(e[1]) << 8 | e[2];
        }
      }
      // The surface is addressed as rows of dc.width values with no padding, each holding red in
      // bits 16 to 23, then green, then blue.
      dc.pixels[std::size_t(dy) * dc.width + std::size_t(dx)] = rgb;
    }
  }
}

// Gives the same result as Draw, one surface pixel for each picture pixel.
void Image::StretchDraw(DrawSurface& dc, int x, int y) const { Draw(dc, x, y); }

}  // namespace imagekit

extern "C" {

// Exceptions are turned into null here so that they do not cross the C interface. The caller owns
// the result and releases it with DeleteImage.
imagekit::Image* CreateImage(const char* path) {
  try {
    return new imagekit::Image(path, 0);
  } catch (...) {
    return nullptr;
  }
}

void DeleteImage(imagekit::Image* image) { delete image; }

int WriteJPEG(imagekit::Image* image, const char* path) {
  if (!image || !path) return imagekit::kImgErrOpenWrite;
  return image->Write_JPEG(path, nullptr, 50, 5);
}
}
