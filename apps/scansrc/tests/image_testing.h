#pragma once
// Test pictures for the image buffer: a pattern per depth, the bytes a scanner would deliver in
// each colour interleave, and scan files built through CImage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/scansrc/image.h"

namespace scansrc::testing {

// Stored-order bytes of pixel (x, y), y from the top: blue, green, red at 24 bits; the grey
// value at 8 bits; 0 or 1 at 1 bit.
inline std::uint8_t PixelByte(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint16_t bpp) {
  if (bpp == 1) return (x * 5 + y * 3) % 7 < 3 ? 1 : 0;
  if (bpp == 8) return static_cast<std::uint8_t>(x * 5 + y * 11);
  return static_cast<std::uint8_t>(x * 3 + y * 7 + c * 85);
}

// Top-down packed (or padded) lines in stored byte order.
inline std::vector<std::uint8_t> TopDownLines(std::uint32_t w, std::uint32_t h, std::uint16_t bpp, bool padded,
                                              bool rgb = false) {
  const std::size_t line = padded ? PaddedLine(w, bpp) : PackedLine(w, bpp);
  std::vector<std::uint8_t> out(line * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* l = out.data() + y * line;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (bpp == 24) {
        for (std::uint32_t c = 0; c < 3; ++c) l[3 * x + (rgb ? 2 - c : c)] = PixelByte(x, y, c, 24);
      } else if (bpp == 8) {
        l[x] = PixelByte(x, y, 0, 8);
      } else if (PixelByte(x, y, 0, 1)) {
        l[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return out;
}

// What a scanner delivers for a 24-bit picture in `code` (2, 4, 0x20, 0x10).
inline std::vector<std::uint8_t> Interleaved(std::uint32_t w, std::uint32_t h, std::uint16_t code) {
  std::vector<std::uint8_t> out;
  const auto colour = [&](std::uint32_t y, std::uint32_t c) {
    for (std::uint32_t x = 0; x < w; ++x) out.push_back(PixelByte(x, y, c, 24));
  };
  if (code == 2) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t c = 0; c < 3; ++c) colour(y, c);
  } else if (code == 4 || code == 0x20) {
    for (std::uint32_t i = 0; i < 3; ++i)
      for (std::uint32_t y = 0; y < h; ++y) colour(y, code == 4 ? i : 2 - i);
  } else if (code == 0x10) {
    const std::vector<std::uint8_t> top = TopDownLines(w, h, 24, true);
    const std::size_t line = PaddedLine(w, 24);
    for (std::uint32_t y = h; y-- > 0;) out.insert(out.end(), top.begin() + y * line, top.begin() + (y + 1) * line);
  }
  return out;
}

// A complete scan file at `path` filled with `data` in pieces of at most `piece` bytes.
inline void WriteScan(const std::string& path, std::uint32_t w, std::uint32_t h, std::uint16_t bpp, std::uint16_t code,
                      const std::vector<std::uint8_t>& data, std::size_t piece = 0) {
  CImage img(nullptr);
  img.OpenForWrite(path);
  img.SetInterleave(bpp == 24 ? 3 : 1, code);
  img.SetResolution(300, 150);
  img.Create(w, h, bpp);
  img.Reserve();
  if (!piece) piece = data.size();
  for (std::size_t at = 0; at < data.size(); at += piece)
    img.Append(data.data() + at, static_cast<std::uint32_t>(std::min(piece, data.size() - at)));
  EXPECT_EQ(img.Mode(), 1) << "code " << code;
  img.Close();
}

}  // namespace scansrc::testing
