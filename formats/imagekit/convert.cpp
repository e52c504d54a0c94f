// Conversions: resampling, gray, expansion to 24 bits, the ordered dither to the 236-colour
// palette and median-cut colour reduction with error diffusion.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/imagekit/color.h"
#include "formats/imagekit/convert.h"

namespace imagekit {
namespace detail {

namespace {

constexpr std::uint8_t kDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

bool hasAll(std::uint16_t f, std::uint16_t bits) { return (f & bits) == bits; }

// A stored triplet or palette entry as red, green, blue.
void toRgb(const std::uint8_t* p, std::uint16_t flags, std::uint8_t out[3]) {
  if (flags & IMG_YCBCR) {
    yccToRgb(p[0], p[1], p[2], out);
  } else if (flags & IMG_BGR) {
    out[0] = p[2], out[1] = p[1], out[2] = p[0];
  } else {
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
  }
}

// A stored triplet or palette entry as Y, Cb, Cr.
void toYcc(const std::uint8_t* p, std::uint16_t flags, int out[3]) {
  if (flags & IMG_YCBCR) {
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
    return;
  }
  int r = p[0], g = p[1], b = p[2];
  if (flags & IMG_BGR) std::swap(r, b);
  out[0] = lumaOf(r, g, b);
  out[1] = cbOf(r, g, b);
  out[2] = crOf(r, g, b);
}

// ---- median cut

constexpr int kCells = 64 * 32 * 32;
// Packs a colour into 6 bits of Y and 5 each of Cb and Cr. Y 100, Cb 128, Cr 130 gives (25 * 32 +
// 16) * 32 + 16 = 26128. Inputs must lie in 0 to 255, which keeps the result below kCells.
inline int cellOf(int y, int cb, int cr) { return ((y >> 2) * 32 + (cb >> 3)) * 32 + (cr >> 3); }

// A block of histogram cells. Bounds are inclusive and in cell units, not colour values; cells
// counts the occupied cells, not the pixels in them.
struct Box {
  int lo[3], hi[3];
  std::uint32_t cells = 0;
};

// Pulls the bounds in to the outermost occupied cells and recounts them. A box without occupied
// cells keeps its old bounds and gets cells = 0.
void shrink(Box& b, const std::uint16_t* hist) {
  int lo[3] = {64, 32, 32}, hi[3] = {-1, -1, -1};
  std::uint32_t cells = 0;
  for (int y = b.lo[0]; y <= b.hi[0]; ++y)
    for (int cb = b.lo[1]; cb <= b.hi[1]; ++cb) {
      const std::uint16_t* line = hist + (y * 32 + cb) * 32;
      for (int cr = b.lo[2]; cr <= b.hi[2]; ++cr) {
        if (!line[cr]) continue;
        ++cells;
        lo[0] = std::min(lo[0], y), hi[0] = std::max(hi[0], y);
        lo[1] = std::min(lo[1], cb), hi[1] = std::max(hi[1], cb);
        lo[2] = std::min(lo[2], cr), hi[2] = std::max(hi[2], cr);
      }
    }
  b.cells = cells;
  if (cells) std::copy(lo, lo + 3, b.lo), std::copy(hi, hi + 3, b.hi);
}

// Starts with one box around the occupied cells and splits until there are n, or until no box
// spans more than one cell. The result can therefore be shorter than n, and is empty for an empty
// histogram. Boxes are kept shrunk, which the split below depends on.
std::vector<Box> medianCut(const std::uint16_t* hist, int n) {
  std::vector<Box> boxes(1, Box{{0, 0, 0}, {63, 31, 31}});
  shrink(boxes[0], hist);
  if (!boxes[0].cells) return {};
  while (static_cast<int>(boxes.size()) < n) {
    int pick = -1;
    // Up to half of n the box with the most occupied cells is split, later the one with the
    // largest extent. For n = 256 the rule changes once there are 129 boxes, which lets sparse but
    // widely spread colours get entries too.
    if (2 * static_cast<int>(boxes.size()) <= n) {
      std::uint32_t best = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const bool splittable = b.hi[0] > b.lo[0] || b.hi[1] > b.lo[1] || b.hi[2] > b.lo[2];
        if (splittable && b.cells > best) best = b.cells, pick = static_cast<int>(i);
      }
    } else {
      long best = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        long v = 0;
        // Squared diagonal with the axes weighted alike per cell. This agrees with
        // InverseMap::dist, where a Y cell of 4 levels counts double and so equals a chroma cell
        // of 8.
        for (int a = 0; a < 3; ++a) v += long(2 * (b.hi[a] - b.lo[a])) * (2 * (b.hi[a] - b.lo[a]));
        if (v > best) best = v, pick = static_cast<int>(i);
      }
    }
    if (pick < 0) break;
    Box& b = boxes[pick];
    const int eY = 2 * (b.hi[0] - b.lo[0]), eCb = 2 * (b.hi[1] - b.lo[1]), eCr = 2 * (b.hi[2] - b.lo[2]);
    // On a tie Y goes before Cb and Cb before Cr.
    const int axis = (eCr > eY && eCr > eCb) ? 2 : (eCb > eY) ? 1 : 0;
    // lo < hi on the chosen axis, so mid is below hi and neither half is an empty range: 3 to 6
    // splits into 3 to 4 and 5 to 6. As a shrunk box has an occupied cell on each face, both
    // halves hold pixels, and boxColour can divide by their total.
    const int mid = (b.lo[axis] + b.hi[axis]) / 2;
    Box second = b;
    b.hi[axis] = mid;
    second.lo[axis] = mid + 1;
    shrink(b, hist);
    shrink(second, hist);
    // push_back can move the boxes, so the reference b must not be used after it.
    boxes.push_back(second);
  }
  return boxes;
}

// Mean colour of the box, with cell centres weighted by their pixel counts: Y cell 25 counts as
// 102, chroma cell 16 as 132. At least one cell must be occupied, or total is 0.
void boxColour(const Box& b, const std::uint16_t* hist, int ycc[3]) {
  std::uint64_t s[3] = {}, total = 0;
  for (int y = b.lo[0]; y <= b.hi[0]; ++y)
    for (int cb = b.lo[1]; cb <= b.hi[1]; ++cb)
      for (int cr = b.lo[2]; cr <= b.hi[2]; ++cr) {
        const std::uint64_t c = hist[(y * 32 + cb) * 32 + cr];
        s[0] += c * (4 * y + 2), s[1] += c * (8 * cb + 4), s[2] += c * (8 * cr + 4);
        total += c;
      }
  for (int a = 0; a < 3; ++a) ycc[a] = static_cast<int>((s[a] + total / 2) / total);
}

// Inverse colour map over the histogram's cells: 1 + palette index, 0 when not yet filled.
class InverseMap {
 public:
  // Keeps both arguments by pointer and reference, so they must outlive the map and pal must not
  // change. cells needs kCells entries set to 0.
  InverseMap(std::uint16_t* cells, const std::vector<std::array<int, 3>>& pal) : map_(cells), pal_(pal) {}
  int lookup(int y, int cb, int cr) {
    const int cell = cellOf(y, cb, cr);
    // The shifts bind tighter than the mask: Y 100 is cell 25 and its block starts at 24. A miss
    // fills the whole 8 x 4 x 4 block.
    if (!map_[cell]) fillBlock(y >> 2 & ~7, cb >> 3 & ~3, cr >> 3 & ~3);
    return map_[cell] - 1;
  }

 private:
  // Y differences count double, so their square weighs four times a chroma square.
  static long dist(int dy, int dcb, int dcr) { return long(2 * dy) * (2 * dy) + long(dcb) * dcb + long(dcr) * dcr; }

  // Finds the nearest palette entry for the 128 cells of a block. A first pass over the palette
  // sets aside entries that are too far from the block to win, and the cells are then compared
  // with the rest.
  void fillBlock(int y0, int cb0, int cr0) {
    const int lo[3] = {4 * y0 + 2, 8 * cb0 + 4, 8 * cr0 + 4};
    const int hi[3] = {4 * (y0 + 7) + 2, 8 * (cb0 + 3) + 4, 8 * (cr0 + 3) + 4};
    // Smallest of the farthest distances: some entry lies within it from anywhere in the block, so
    // an entry whose nearest distance is greater cannot win. The entry that set it passes the test
    // itself, so a non-empty palette leaves a candidate.
    long threshold = -1;
    std::vector<long> minD(pal_.size());
    for (std::size_t i = 0; i < pal_.size(); ++i) {
      int dmin[3], dmax[3];
      for (int a = 0; a < 3; ++a) {
        const int e = pal_[i][a];
        dmin[a] = e < lo[a] ? lo[a] - e : e > hi[a] ? e - hi[a] : 0;
        dmax[a] = std::max(std::abs(e - lo[a]), std::abs(e - hi[a]));
      }
      minD[i] = dist(dmin[0], dmin[1], dmin[2]);
      const long maxD = dist(dmax[0], dmax[1], dmax[2]);
      if (threshold < 0 || maxD < threshold) threshold = maxD;
    }
    cand_.clear();
    for (std::size_t i = 0; i < pal_.size(); ++i)
      if (minD[i] <= threshold) cand_.push_back(static_cast<int>(i));
    for (int y = y0; y < y0 + 8; ++y)
      for (int cb = cb0; cb < cb0 + 4; ++cb)
        for (int cr = cr0; cr < cr0 + 4; ++cr) {
          const int cy = 4 * y + 2, ccb = 8 * cb + 4, ccr = 8 * cr + 4;
          long best = -1;
          int bestIndex = 0;
          for (int i : cand_) {
            const long d = dist(cy - pal_[i][0], ccb - pal_[i][1], ccr - pal_[i][2]);
            if (best < 0 || d < best) best = d, bestIndex = i;
          }
          map_[(y * 32 + cb) * 32 + cr] = static_cast<std::uint16_t>(bestIndex + 1);
        }
  }

  std::uint16_t* map_;
  const std::vector<std::array<int, 3>>& pal_;
  std::vector<int> cand_;
};

}  // namespace

bool isGray(const Image& img) { return img.bitsPerPixel == 8 && hasAll(img.flags, IMG_PALETTE | IMG_GRAY); }

// Palette index for a colour at a position. Indexes 0 to 215 are taken as a 6 x 6 x 6 cube in
// steps of 51, 216 to 235 as grays in steps of 13; pure black and white use the image's own
// entries. The position picks a threshold that decides between two neighbouring levels.
std::uint8_t ditherIndex(const Image& t, int r, int g, int b, std::uint32_t x, std::uint32_t y) {
  const int m = kDither[y % 8][x % 8];
  if (r == g && g == b) {
    if (r == 0) return t.blackIndex;
    if (r == 255) return t.whiteIndex;
    int level = r / 13;
    // For r = 100 the level is 7 with remainder 9; 9 * 63 = 567 exceeds 13 * m up to m = 43, so 44
    // of the 64 positions get level 8. The cap keeps 254 at level 19, index 235.
    if (13 * m < (r % 13) * 63 && level < 19) ++level;
    return static_cast<std::uint8_t>(216 + level);
  }
  // c = 100 gives level 1, remainder 49, and rises to 2 for m up to 60. A multiple of 51 has
  // remainder 0 and is left alone, so 255 stays at level 5 and the index at most 215.
  auto level = [m](int c) { return c / 51 + ((c % 51) * 63 > 51 * m ? 1 : 0); };
  return static_cast<std::uint8_t>(36 * level(r) + 6 * level(g) + level(b));
}

void resampleImage(const Image& s, Image& t) {
  if (s.empty() || t.empty() || s.bitsPerPixel != t.bitsPerPixel || (s.bitsPerPixel != 8 && s.bitsPerPixel != 24))
    return;
  const std::size_t bpp = s.bitsPerPixel / 8;
  const std::uint64_t sw = s.width, sh = s.height, tw = t.width, th = t.height;
  // Palette indexes cannot be averaged, so paletted images other than gray take single samples.
  // Enlarging does too, since a target step could then cover no source pixel.
  const bool box = tw <= sw && th <= sh && (t.bitsPerPixel == 24 || isGray(t));
  if (!box) {
    std::vector<std::uint32_t> cols(tw);
    // Byte offsets of the source columns: from 10 to 4 pixels wide, columns 0, 2, 5 and 7.
    for (std::uint64_t x = 0; x < tw; ++x) cols[x] = static_cast<std::uint32_t>(x * sw / tw * bpp);
    for (std::uint64_t y = 0; y < th; ++y) {
      const std::uint8_t* src = s.RowPointer(static_cast<std::uint32_t>(y * sh / th));
      std::uint8_t* dst = t.RowPointer(static_cast<std::uint32_t>(y));
      for (std::uint64_t x = 0; x < tw; ++x)
        for (std::size_t c = 0; c < bpp; ++c) dst[x * bpp + c] = src[cols[x] + c];
    }
    return;
  }
  // Rows in storage order on the source side, so a bottom-up source maps its rows from the bottom.
  const bool tFlip = ((t.flags ^ s.flags) & IMG_BOTTOMUP) != 0;
  auto srow = [&](std::uint64_t i) { return s.pixels + i * s.stride; };
  auto trow = [&](std::uint64_t i) { return t.pixels + (tFlip ? th - 1 - i : i) * t.stride; };
  auto u = [&](std::uint64_t x) { return x * sw / tw; };
  auto v = [&](std::uint64_t i) { return i * sh / th; };
  // Row 0 and, below, column 0 are copied from single samples: an average covers the span from the
  // previous sample to the current one, and these have no previous one.
  for (std::uint64_t x = 0; x < tw; ++x)
    for (std::size_t c = 0; c < bpp; ++c) trow(0)[x * bpp + c] = srow(v(0))[u(x) * bpp + c];
  std::vector<std::uint32_t> colSum(sw * bpp);
  for (std::uint64_t i = 1; i < th; ++i) {
    std::uint8_t* dst = trow(i);
    for (std::size_t c = 0; c < bpp; ++c) dst[c] = srow(v(i))[c];
    std::fill(colSum.begin(), colSum.end(), 0);
    // The target is no taller than the source, so r1 is at least r0 + 1. From 10 to 4 rows, target
    // row 2 averages source rows 2 to 4. The same holds for columns, so count is never 0.
    const std::uint64_t r0 = v(i - 1), r1 = v(i);
    for (std::uint64_t r = r0; r < r1; ++r) {
      const std::uint8_t* src = srow(r);
      for (std::size_t k = 0; k < sw * bpp; ++k) colSum[k] += src[k];
    }
    const std::uint64_t rows = r1 - r0;
    for (std::uint64_t x = 1; x < tw; ++x) {
      const std::uint64_t c0 = u(x - 1), c1 = u(x);
      const std::uint64_t count = rows * (c1 - c0);
      for (std::size_t c = 0; c < bpp; ++c) {
        std::uint64_t sum = 0;
        for (std::uint64_t k = c0; k < c1; ++k) sum += colSum[k * bpp + c];
        dst[x * bpp + c] = static_cast<std::uint8_t>(sum / count);
      }
    }
  }
}

// t must already be allocated with 8 bits and the size of s; its palette is overwritten with the
// gray ramp.
int toGray(const Image& s, Image& t) {
  if (s.empty() || t.empty() || t.bitsPerPixel != 8 || t.width != s.width || t.height != s.height)
    return kImgErrNoPixels;
  setGrayRamp(t.palette);
  if (s.bitsPerPixel == 8) {
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
      const std::uint8_t* e = s.palette[i];
      // A gray source's indexes are already the levels; a YCbCr palette has luma in its first
      // byte.
      table[i] = isGray(s)               ? static_cast<std::uint8_t>(i)
                 : (s.flags & IMG_YCBCR) ? e[0]
                                         : static_cast<std::uint8_t>(lumaOf(e[0], e[1], e[2]));
    }
    for (std::uint32_t y = 0; y < s.height; ++y) {
      const std::uint8_t* src = s.RowPointer(y);
      std::uint8_t* dst = t.RowPointer(y);
      for (std::uint32_t x = 0; x < s.width; ++x) dst[x] = table[src[x]];
    }
    return kImgOk;
  }
  if (s.bitsPerPixel != 24) return kImgErrDepth;
  const int ri = (s.flags & IMG_BGR) ? 2 : 0, bi = 2 - ri;
  for (std::uint32_t y = 0; y < s.height; ++y) {
    const std::uint8_t* src = s.RowPointer(y);
    std::uint8_t* dst = t.RowPointer(y);
    if (s.flags & IMG_YCBCR) {
      for (std::uint32_t x = 0; x < s.width; ++x) dst[x] = src[3 * x];
    } else {
      for (std::uint32_t x = 0; x < s.width; ++x) {
        const std::uint8_t* p = src + 3 * x;
        dst[x] = static_cast<std::uint8_t>(lumaOf(p[ri], p[1], p[bi]));
      }
    }
  }
  return kImgOk;
}

int expandTo24(const Image& s, Image& t, std::uint16_t flags) {
  if (s.empty() || s.bitsPerPixel != 8) return kImgErrDepth;
  // 0xFFFF asks for the source's flags, without those that describe a palette.
  const std::uint16_t f = flags == 0xFFFF ? s.flags & ~(IMG_PALETTE | IMG_GRAY | IMG_CUBE236) : flags;
  if (t.Allocate(24, s.width, s.height, f) != kImgOk) return kImgErrNoPixels;
  // True when one side stores blue first and the other red first, so the outer bytes must change
  // places.
  const bool reverse =
      (!(f & (IMG_BGR | IMG_YCBCR)) && (s.flags & IMG_BGR)) || ((f & IMG_BGR) && !(s.flags & (IMG_BGR | IMG_YCBCR)));
  std::uint8_t table[256][3];
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) table[i][c] = s.palette[i][reverse ? 2 - c : c];
  for (std::uint32_t y = 0; y < s.height; ++y) {
    const std::uint8_t* src = s.RowPointer(y);
    std::uint8_t* dst = t.RowPointer(y);
    for (std::uint32_t x = 0; x < s.width; ++x) std::memcpy(dst + 3 * x, table[src[x]], 3);
  }
  return kImgOk;
}

int ditherTo236(const Image& s, Image& t, std::uint32_t w, std::uint32_t h, std::uint16_t flags) {
  if (s.empty()) return kImgErrNoPixels;
  if (s.bitsPerPixel == 8 && hasAll(s.flags, IMG_PALETTE | IMG_CUBE236)) {
    // Already on the palette: a plain copy.
    if (t.Allocate(8, s.width, s.height, s.flags & ~IMG_BORROWED) != kImgOk) return kImgErrNoPixels;
    std::memcpy(t.palette, s.palette, sizeof t.palette);
    for (std::uint32_t y = 0; y < s.height; ++y) std::memcpy(t.RowPointer(y), s.RowPointer(y), s.rowBytes);
    return kImgOk;
  }
  if (s.bitsPerPixel != 8 && s.bitsPerPixel != 24) return kImgErrDepth;
  if (t.Allocate(8, w, h, flags) != kImgOk) return kImgErrNoPixels;
  setCube236(t.palette);
  std::uint8_t rgb[256][3];
  if (s.bitsPerPixel == 8)
    for (int i = 0; i < 256; ++i) toRgb(s.palette[i], s.flags, rgb[i]);
  const std::uint64_t sw = s.width, sh = s.height;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Scaling happens in the same pass by picking single source rows and columns. The dither
    // pattern follows the target position, so it is not scaled along.
    const std::uint8_t* src = s.RowPointer(static_cast<std::uint32_t>(y * sh / h));
    std::uint8_t* dst = t.RowPointer(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint64_t sx = x * sw / w;
      std::uint8_t c[3];
      if (s.bitsPerPixel == 8)
        std::memcpy(c, rgb[src[sx]], 3);
      else
        toRgb(src + 3 * sx, s.flags, c);
      dst[x] = ditherIndex(t, c[0], c[1], c[2], x, y);
    }
  }
  return kImgOk;
}

int quantizeImage(const Image& s, Image& t, int n, bool diffuse, std::uint16_t flags) {
  if (s.empty() || (s.bitsPerPixel != 8 && s.bitsPerPixel != 24) || n < 1 || n > 256) return kImgErrDepth;
  // Y, Cb, Cr of each palette entry of a paletted source.
  int srcPal[256][3];
  if (s.bitsPerPixel == 8)
    for (int i = 0; i < 256; ++i) toYcc(s.palette[i], s.flags & ~IMG_BGR, srcPal[i]);
  auto pixelYcc = [&](const std::uint8_t* row, std::uint32_t x, int out[3]) {
    if (s.bitsPerPixel == 8)
      std::copy(srcPal[row[x]], srcPal[row[x]] + 3, out);
    else
      toYcc(row + 3 * x, s.flags, out);
  };

  std::vector<std::uint16_t> hist(kCells);
  std::vector<std::array<int, 3>> pal;  // Y, Cb, Cr of the chosen entries
  std::uint8_t rgbPal[256][3] = {};
  // An 8-bit source with 256 entries allowed keeps its own palette, so no histogram is needed.
  if (s.bitsPerPixel == 8 && n == 256) {
    for (int i = 0; i < 256; ++i) pal.push_back({srcPal[i][0], srcPal[i][1], srcPal[i][2]});
    std::memcpy(rgbPal, s.palette, sizeof rgbPal);
  } else {
    for (std::uint32_t y = 0; y < s.height; ++y) {
      const std::uint8_t* row = s.RowPointer(y);
      for (std::uint32_t x = 0; x < s.width; ++x) {
        int c[3];
        pixelYcc(row, x, c);
        std::uint16_t& cell = hist[cellOf(c[0], c[1], c[2])];
        // Stops at 65535: wrapping to 0 would make a heavily used cell look empty to the median
        // cut.
        if (cell != 0xFFFF) ++cell;
      }
    }
    for (const Box& b : medianCut(hist.data(), n)) {
      int c[3];
      boxColour(b, hist.data(), c);
      yccToRgb(c[0], c[1], c[2], rgbPal[pal.size()]);
      pal.push_back({c[0], c[1], c[2]});
    }
  }
  if (t.Allocate(8, s.width, s.height, flags) != kImgOk) return kImgErrNoPixels;
  std::memcpy(t.palette, rgbPal, sizeof rgbPal);

  // The histogram's memory serves again as the inverse map, where 0 means not yet filled, so the
  // counts must go first.
  std::fill(hist.begin(), hist.end(), 0);
  InverseMap map(hist.data(), pal);
  if (!diffuse) {
    for (std::uint32_t y = 0; y < s.height; ++y) {
      const std::uint8_t* src = s.RowPointer(y);
      std::uint8_t* dst = t.RowPointer(y);
      for (std::uint32_t x = 0; x < s.width; ++x) {
        int c[3];
        pixelYcc(src, x, c);
        dst[x] = static_cast<std::uint8_t>(map.lookup(c[0], c[1], c[2]));
      }
    }
    return kImgOk;
  }
  // Floyd-Steinberg in Y, Cb, Cr; errors in sixteenths, rows alternating in direction.
  const std::size_t w = s.width;
  // Three error sums per pixel, with a spare pixel at both ends so that neighbours of the first
  // and last column need no test.
  std::vector<int> cur((w + 2) * 3), next((w + 2) * 3);
  for (std::uint32_t y = 0; y < s.height; ++y) {
    const std::uint8_t* src = s.RowPointer(y);
    std::uint8_t* dst = t.RowPointer(y);
    const int dir = (y & 1) ? -1 : 1;
    for (std::size_t k = 0; k < w; ++k) {
      const std::size_t x = dir > 0 ? k : w - 1 - k;
      int c[3];
      pixelYcc(src, static_cast<std::uint32_t>(x), c);
      int* e0 = &cur[(x + 1) * 3];
      // Adding 8 rounds the sixteenths: an error sum of 40 adds (40 + 8) >> 4 = 3. The clamp keeps
      // the colour in the range that cellOf needs.
      for (int a = 0; a < 3; ++a) c[a] = std::clamp(c[a] + ((e0[a] + 8) >> 4), 0, 255);
      const int index = map.lookup(c[0], c[1], c[2]);
      dst[x] = static_cast<std::uint8_t>(index);
      int* ahead = &cur[(x + 1 + dir) * 3];
      int* behindBelow = &next[(x + 1 - dir) * 3];
      int* below = &next[(x + 1) * 3];
      int* aheadBelow = &next[(x + 1 + dir) * 3];
      for (int a = 0; a < 3; ++a) {
        // Measured from the clamped colour. The shares 7, 3, 5 and 1 add up to sixteen sixteenths
        // of the error.
        const int e = c[a] - pal[index][a];
        ahead[a] += 7 * e;
        behindBelow[a] += 3 * e;
        below[a] += 5 * e;
        aheadBelow[a] += e;
      }
    }
    cur.swap(next);
    // After the swap next holds the finished row's sums, which must be cleared before it collects
    // new errors.
    std::fill(next.begin(), next.end(), 0);
  }
  return kImgOk;
}

}  // namespace detail

// Builds a converted copy of src with flags f; w or h of 0 keeps the size. One of the paths below
// fills this image, and a failure frees the pixels at the end instead of reporting a status.
Image::Image(Image& src, std::uint16_t f, std::uint16_t bits, std::uint32_t w, std::uint32_t h) {
  using namespace detail;
  whiteIndex = src.whiteIndex;
  blackIndex = src.blackIndex;
  if (src.empty()) return;
  if (src.bitsPerPixel == 1 || src.bitsPerPixel == 4) {
    // Packed indexes (a two-colour GIF, a 4-bit bitmap) are unpacked to one byte each first.
    Image unpacked;
    if (unpacked.Allocate(8, src.width, src.height, src.flags & ~IMG_BORROWED) != kImgOk) return;
    std::memcpy(unpacked.palette, src.palette, sizeof palette);
    const int per = 8 / src.bitsPerPixel;
    const int mask = (1 << src.bitsPerPixel) - 1;
    for (std::uint32_t y = 0; y < src.height; ++y) {
      const std::uint8_t* in = src.RowPointer(y);
      std::uint8_t* out = unpacked.RowPointer(y);
      for (std::uint32_t x = 0; x < src.width; ++x)
        out[x] = static_cast<std::uint8_t>(in[x / per] >> ((per - 1 - x % per) * src.bitsPerPixel) & mask);
    }
    // Runs this constructor once more on the 8-bit copy, which skips this branch, so the nesting
    // ends there.
    Image converted(unpacked, f, bits, w, h);
    if (!converted.empty()) takeOver(converted);
    return;
  }
  const bool resize = w != 0 && h != 0 && (w != src.width || h != src.height);
  const bool grayWanted = hasAll(f, IMG_PALETTE | IMG_GRAY);
  const bool cubeWanted = hasAll(f, IMG_PALETTE | IMG_CUBE236);
  int status = kImgOk;

  if (resize && cubeWanted && src.bitsPerPixel == 24) {
    status = ditherTo236(src, *this, w, h, f);
  } else if (resize && grayWanted) {
    std::unique_ptr<Image> grayCopy;
    const Image* g = &src;
    // Gray conversion comes before scaling, since resampleImage averages gray values but not
    // palette indexes, and needs both images at the same depth.
    if (!isGray(src)) {
      grayCopy = std::make_unique<Image>();
      status = grayCopy->Allocate(8, src.width, src.height, (src.flags & IMG_BOTTOMUP) | IMG_PALETTE | IMG_GRAY);
      if (status == kImgOk) status = toGray(src, *grayCopy);
      g = grayCopy.get();
    }
    if (status == kImgOk) status = Allocate(8, w, h, f);
    if (status == kImgOk) resampleImage(*g, *this);
  } else {
    std::unique_ptr<Image> temp;
    Image* W = &src;
    if (resize) {
      temp = std::make_unique<Image>();
      temp->whiteIndex = src.whiteIndex;
      temp->blackIndex = src.blackIndex;
      // The temporary takes its row order from f, because it can become the final image through
      // takeOver.
      const std::uint16_t tf = (src.flags & ~(IMG_BOTTOMUP | IMG_BORROWED)) | (f & IMG_BOTTOMUP);
      status = temp->Allocate(src.bitsPerPixel, w, h, tf);
      std::memcpy(temp->palette, src.palette, sizeof palette);
      if (status == kImgOk) resampleImage(src, *temp);
      W = temp.get();
    }
    if (status == kImgOk) {
      // Order matters: the gray test stands before the 8-bit ones, or a 24-bit source would be
      // quantized to colours instead.
      if (bits == 24 && W->bitsPerPixel == 8) {
        status = expandTo24(*W, *this, f);
      } else if (grayWanted && !isGray(*W)) {
        status = Allocate(8, W->width, W->height, f);
        if (status == kImgOk) status = toGray(*W, *this);
      } else if (bits == 8 && W->bitsPerPixel == 24) {
        status = cubeWanted ? ditherTo236(*W, *this, W->width, W->height, f) : quantizeImage(*W, *this, 256, true, f);
      } else if (bits == 8 && cubeWanted && !hasAll(W->flags, IMG_PALETTE | IMG_CUBE236)) {
        status = ditherTo236(*W, *this, W->width, W->height, f);
      } else if ((bits == 8 && W->bitsPerPixel == 8) || (bits == 24 && W->bitsPerPixel == 24)) {
        // The source itself is copied, never emptied; a temporary image is taken over.
        if (temp)
          takeOver(*temp);
        else
          copyFrom(src);
        // No status is read from either call above, so an image without pixels is the sign of
        // failure.
        if (empty()) status = kImgErrNoPixels;
      } else {
        status = kImgErrDepth;
      }
    }
  }
  if (status != kImgOk) FreePixels();
}

}  // namespace imagekit
