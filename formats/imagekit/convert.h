#pragma once
// Internal conversion steps of the converting constructor; exposed for tests.
#include <cstdint>

#include "formats/imagekit/image.h"

namespace imagekit::detail {

bool isGray(const Image& img);  // 8-bit with the gray ramp
// Index into the 236-colour palette for (r, g, b) at column x, row y by the 8 x 8 ordered dither;
// pure black and white give the image's blackIndex and whiteIndex.
IMAGEKIT_API std::uint8_t ditherIndex(const Image& target, int r, int g, int b, std::uint32_t x, std::uint32_t y);
// Fills t (already allocated) from s: box averaging when reducing to 24-bit or gray, else nearest.
IMAGEKIT_API void resampleImage(const Image& s, Image& t);
IMAGEKIT_API int toGray(const Image& s, Image& t);                           // t: 8-bit of s's size, allocated
IMAGEKIT_API int expandTo24(const Image& s, Image& t, std::uint16_t flags);  // 0xFFFF: s's flags
IMAGEKIT_API int ditherTo236(const Image& s, Image& t, std::uint32_t w, std::uint32_t h, std::uint16_t flags);
// Median cut to at most n colours, then mapping with or without Floyd-Steinberg diffusion.
IMAGEKIT_API int quantizeImage(const Image& s, Image& t, int n, bool diffuse, std::uint16_t flags);

}  // namespace imagekit::detail
