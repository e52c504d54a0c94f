/*
 * Makes synthetic pictures, converts them between plain RGB buffers and images, reads and writes
 * PNM files, runs outside programs and measures how far two pictures differ. The Rgb buffer is the
 * common ground: a test generates one, turns it into an image with fromRgb, runs the code under
 * test, brings the result back with toRgb and compares the two. Each generator seeds its own
 * random engine, so equal arguments give equal pictures. The readers and comparers report failure
 * through their return value: an empty picture, -1 or a score that cannot pass.
 */
#include "fixtures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "formats/imagekit/color.h"
#include "platform/core/process.h"

namespace imagekit::testing {

// Red ramps across, green ramps down and blue jumps by 97 per step, so neighbouring pixels differ
// strongly in one channel. With a noise of 0 no random numbers are drawn and the seed has no
// effect.
Rgb makePicture(std::uint32_t w, std::uint32_t h, int noise, std::uint32_t seed) {
  Rgb p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The maximum with 1 avoids a division by zero for pictures one pixel wide or high.
      int base[3] = {int(x * 255 / std::max(1u, w - 1)), int(y * 255 / std::max(1u, h - 1)), int(((x + y) * 97) % 256)};
      for (int c = 0; c < 3; ++c) {
        // A noise of 20 gives 0 to 40 from the remainder, shifted to -20 to 20; the sum can leave
        // the byte range, hence the clamp.
        int v = base[c] + (noise ? int(rng() % (2 * noise + 1)) - noise : 0);
        p.at(x, y)[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    }
  return p;
}

// Red and green are slow waves. Blue has a disc around (0.4, 0.5) whose edge drops from about 170
// to between 60 and 140, giving one sharp contour in a smooth picture. A jitter of up to 2 keeps
// flat areas from being perfectly even.
Rgb makeSmooth(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Rgb p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double fx = double(x) / w, fy = double(y) / h;
      const double d = std::hypot(fx - 0.4, fy - 0.5);
      double v[3] = {128 + 100 * std::sin(6 * fx + 2 * fy), 128 + 90 * std::cos(5 * fy - 3 * fx * fx),
                     d < 0.25 ? 220 - 200 * d : 60 + 80 * fy};
      for (int c = 0; c < 3; ++c)
        p.at(x, y)[c] = static_cast<std::uint8_t>(std::clamp(int(v[c]) + int(rng() % 5) - 2, 0, 255));
    }
  return p;
}

// Colours come in blocks of 3 by 2 pixels, and each pixel picks at random between two consecutive
// entries. With ten colours, the block at x = 3, y = 0 mixes entries 1 and 2. The count must be
// above zero because it is used as a divisor.
Rgb makePaletted(std::uint32_t w, std::uint32_t h, int colours, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::array<std::uint8_t, 3>> pal(colours);
  for (auto& c : pal)
    for (auto& v : c) v = static_cast<std::uint8_t>(rng());
  Rgb p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto& c = pal[((x / 3) + (y / 2) * 7 + rng() % 2) % colours];
      std::copy(c.begin(), c.end(), p.at(x, y));
    }
  return p;
}

// Rows are fetched through RowPointer, so the result runs from the top whatever the storage order.
// IMG_YCBCR is tested before IMG_BGR and wins if both are set.
Rgb toRgb(const Image& img) {
  Rgb out{img.width, img.height, std::vector<std::uint8_t>(std::size_t(img.width) * img.height * 3)};
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* row = img.RowPointer(y);
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint8_t* d = out.at(x, y);
      if (img.bitsPerPixel == 24) {
        const std::uint8_t* p = row + 3 * x;
        if (img.flags & IMG_YCBCR)
          detail::yccToRgb(p[0], p[1], p[2], d);
        else if (img.flags & IMG_BGR)
          d[0] = p[2], d[1] = p[1], d[2] = p[0];
        else
          d[0] = p[0], d[1] = p[1], d[2] = p[2];
        continue;
      }
      // Packed pixels start at the high bits: pixel 9 is bit 6 of byte 1 at 1 bit, and the low
      // nibble of byte 4 at 4 bits. Without a palette the raw value becomes the gray level,
      // unscaled.
      unsigned v = 0;
      if (img.bitsPerPixel == 8)
        v = row[x];
      else if (img.bitsPerPixel == 4)
        v = (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
      else if (img.bitsPerPixel == 1)
        v = (row[x / 8] >> (7 - x % 8)) & 1;
      if (img.flags & IMG_PALETTE)
        std::copy(img.palette[v], img.palette[v] + 3, d);
      else
        d[0] = d[1] = d[2] = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

// IMG_BGR is the one flag that changes the bytes written here; the rest go to Allocate. No
// conversion to YCbCr takes place, so a test that needs such an image has to fill it itself.
void fromRgb(const Rgb& rgb, Image& img, std::uint16_t flags) {
  img.Allocate(24, rgb.width, rgb.height, flags);
  for (std::uint32_t y = 0; y < rgb.height; ++y)
    for (std::uint32_t x = 0; x < rgb.width; ++x) {
      const std::uint8_t* s = rgb.at(x, y);
      std::uint8_t* d = img.RowPointer(y) + 3 * x;
      if (flags & IMG_BGR)
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      else
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
}

void writePpm(const std::filesystem::path& p, const Rgb& rgb) {
  std::ofstream f(p, std::ios::binary);
  f << "P6\n" << rgb.width << " " << rgb.height << "\n255\n";
  f.write(reinterpret_cast<const char*>(rgb.px.data()), static_cast<std::streamsize>(rgb.px.size()));
}

// Reads a whole raw PNM file into RGB. A missing file, a bad header or a raster that is too short
// gives an empty picture.
Rgb readPnm(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t i = 0;
  // Skips white space and # comments, then reads a decimal number; -1 means no digit was found,
  // which the size check below rejects.
  auto token = [&]() -> long {
    for (;;) {
      while (i < d.size() && std::isspace(static_cast<unsigned char>(d[i]))) ++i;
      if (i < d.size() && d[i] == '#') {
        while (i < d.size() && d[i] != '\n') ++i;
        continue;
      }
      break;
    }
    long v = 0;
    bool any = false;
    while (i < d.size() && std::isdigit(static_cast<unsigned char>(d[i]))) v = v * 10 + (d[i++] - '0'), any = true;
    return any ? v : -1;
  };
  if (d.size() < 2 || d[0] != 'P') return {};
  const char kind = d[1];
  i = 2;
  const long w = token(), h = token();
  // Bitmaps have no maximum value in their header, so reading one would swallow raster bytes.
  const long maxval = kind == '4' ? 1 : token();
  if (w <= 0 || h <= 0 || maxval != (kind == '4' ? 1 : 255)) return {};
  ++i;  // the single whitespace before the raster
  Rgb out{std::uint32_t(w), std::uint32_t(h), std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
  const auto* r = reinterpret_cast<const std::uint8_t*>(d.data()) + i;
  const std::size_t avail = d.size() - i;
  // Bitmap rows are padded to whole bytes: nine pixels take two. A set bit means black, the
  // reverse of a gray sample.
  const std::size_t rowBytes = kind == '4' ? (w + 7) / 8 : kind == '5' ? w : 3 * w;
  if (avail < rowBytes * h) return {};
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      std::uint8_t* o = out.at(x, y);
      if (kind == '6')
        std::copy(r + y * rowBytes + 3 * x, r + y * rowBytes + 3 * x + 3, o);
      else if (kind == '5')
        o[0] = o[1] = o[2] = r[y * rowBytes + x];
      else
        o[0] = o[1] = o[2] = ((r[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    }
  return out;
}

// Saves the program's captured output and returns its exit code. The file is written even when
// that code is not zero. A failed start, a failed write or death by a signal gives -1.
int runToFile(const std::vector<std::string>& argv, const std::filesystem::path& out) {
  platform::ProcessOptions options;
  options.argv = argv;
  platform::ProcessOutcome outcome;
  if (!platform::runProcess(options, outcome).isOk()) return -1;
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(outcome.output.data(), static_cast<std::streamsize>(outcome.output.size()));
  // Flushing here brings out a write error while it can still be reported.
  if (!file.flush()) return -1;
  return outcome.signal == 0 ? outcome.exitCode : -1;
}

// Pictures of different sizes give a huge value, so any sensible tolerance check fails.
int maxDiff(const Rgb& a, const Rgb& b) {
  if (a.width != b.width || a.height != b.height || a.px.size() != b.px.size()) return 1 << 30;
  int m = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) m = std::max(m, std::abs(int(a.px[i]) - int(b.px[i])));
  return m;
}

// Peak signal-to-noise ratio in decibels: an error of 1 in every byte gives about 48.1. Identical
// pictures return 99 in place of a division by zero, and unequal or empty data returns 0, which
// fails a lower bound.
double psnr(const Rgb& a, const Rgb& b) {
  if (a.px.size() != b.px.size() || a.px.empty()) return 0;
  double se = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) {
    const double d = double(a.px[i]) - double(b.px[i]);
    se += d * d;
  }
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / double(a.px.size())));
}

}  // namespace imagekit::testing
