#pragma once
// Test helpers for imagekit: pictures made by the tests, PNM files to and from outside tools.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/imagekit/image.h"

namespace imagekit::testing {

// A picture as plain red-green-blue rows, top row first.
struct Rgb {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> px;  // 3 bytes per pixel
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &px[(std::size_t(y) * width + x) * 3]; }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &px[(std::size_t(y) * width + x) * 3]; }
};

// Smooth gradient with a little deterministic noise (`noise` 0 for none).
Rgb makePicture(std::uint32_t w, std::uint32_t h, int noise = 8, std::uint32_t seed = 1);
// A photo-like picture: smooth shapes and gentle gradients, a little noise.
Rgb makeSmooth(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1);
// Picture drawn from `colours` fixed colours.
Rgb makePaletted(std::uint32_t w, std::uint32_t h, int colours, std::uint32_t seed = 1);

// Any image of 1, 4, 8 (paletted, gray or raw) or 24 bits (RGB, BGR or Y, Cb, Cr) as RGB.
Rgb toRgb(const Image& img);
// RGB into a 24-bit image with the given flags (IMG_BGR, IMG_BOTTOMUP honoured).
void fromRgb(const Rgb& rgb, Image& img, std::uint16_t flags);

void writePpm(const std::filesystem::path& p, const Rgb& rgb);
// Reads P4, P5 or P6 (maxval 255); an empty picture when it cannot.
Rgb readPnm(const std::filesystem::path& p);

// Runs argv with stdout into `out` (stderr dropped); the exit status.
int runToFile(const std::vector<std::string>& argv, const std::filesystem::path& out);

// Largest per-channel difference; SIZE_MAX when the sizes differ.
int maxDiff(const Rgb& a, const Rgb& b);
double psnr(const Rgb& a, const Rgb& b);

}  // namespace imagekit::testing
