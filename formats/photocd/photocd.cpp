/*
 * Turns Photo CD files into YCC planes and then into packed bitmaps. Image and overview packs are
 * read whole into memory and checked for their signature; each decode then copies one stored plane
 * set into full-size buffers, widens the half-size chroma in place, and hands the planes on to
 * colour conversion and optional dithering. The largest image size has no plane set of its own: it
 * is grown from the 768 x 512 set and corrected by Huffman-coded residuals. Resolution, format and
 * image number are kept in the pack, so they must be set before decoding. Failures come back as
 * status codes.
 */
#include "formats/photocd/photocd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/files.h"

namespace photocd {
namespace {

constexpr std::size_t kSector = 0x800;
// Sector of each stored plane set in an image pack, and of the 4Base Huffman table.
constexpr std::size_t kPlaneSector[4] = {0, 4, 23, 96};
// 388 x 2048 puts the table at byte 794624, past the 768 x 512 plane set, which runs from sector
// 96 to the end of sector 383.
constexpr std::size_t kResidualSector = 388;
constexpr std::size_t kOverviewSector = 5;
constexpr std::size_t kOrientationByte = 0xE02;
// Files are read whole; a 4Base pack is well under this.
constexpr std::uintmax_t kMaxFile = 64u << 20;

// A failed tellg gives -1 and is answered as a format error, like a file over the limit. An empty
// file succeeds with an empty vector, so the signature checks in the callers have to test the size
// first.
std::uint16_t readWhole(const std::string& path, std::vector<std::uint8_t>* out) {
  std::ifstream in;
  if (!platform::openRegularStream(path, in)) return kErrOpen;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::streamoff>(in.tellg());
  if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxFile) return kErrFormat;
  in.seekg(0);
  out->resize(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) return kErrOpen;
  return kOk;
}

// Doubles a w x h plane stored at `stride` in place, bilinear, as the 4Base and chroma steps need.
void upsample(std::size_t w, std::size_t h, std::size_t stride, std::uint8_t* px) {
  // The result overwrites its own source, so rows go bottom up and pixels right to left: each
  // write lands at or beyond the sources still to be read. The row 10, 20 becomes 10, 15, 20, 20,
  // the last pixel being doubled for want of a right neighbour. The buffer must have room for 2w
  // columns and 2h rows.
  for (std::size_t yy = 0; yy < h; ++yy) {
    const std::size_t y = h - 1 - yy;
    std::uint8_t* p = px + y * stride + (w - 1);
    std::uint8_t* q = px + (y * 2) * stride + (w - 1) * 2;
    q[0] = *p;
    q[1] = *p;
    for (std::size_t x = 1; x < w; ++x) {
      --p;
      q -= 2;
      q[0] = *p;
      q[1] = static_cast<std::uint8_t>((p[0] + p[1] + 1) >> 1);
    }
  }
  // Even rows are now complete, so each odd row is averaged from the rows above and below. With
  // 10, 20 above and 30, 40 below at the even columns, it becomes 20, 25, 30, 30; the last two
  // columns use only the vertical average.
  for (std::size_t y = 0; y + 1 < h; ++y) {
    std::uint8_t* p = px + y * 2 * stride;
    std::uint8_t* q = p + stride;
    std::uint8_t* r = q + stride;
    for (std::size_t x = 0; x + 1 < w; ++x) {
      *q++ = static_cast<std::uint8_t>((p[0] + r[0] + 1) >> 1);
      *q++ = static_cast<std::uint8_t>((p[0] + p[2] + r[0] + r[2] + 2) >> 2);
      p += 2;
      r += 2;
    }
    *q++ = static_cast<std::uint8_t>((p[0] + r[0] + 1) >> 1);
    *q++ = static_cast<std::uint8_t>((p[0] + r[0] + 1) >> 1);
  }
  // The bottom row has nothing below it to average with, so it repeats the row above.
  std::memcpy(px + (2 * h - 1) * stride, px + (2 * h - 2) * stride, 2 * w);
}

// Reads a w x h interleaved plane set (two luma rows, one row each of the two half-size chroma
// planes) into buffers of `stride` columns.
bool readInterleaved(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t w, std::size_t h,
                     std::size_t stride, YccPlanes* p) {
  const std::size_t need = w * h * 3 / 2;
  // Testing `at` first keeps the unsigned subtraction from wrapping when the offset lies past the
  // end.
  if (at > b.size() || b.size() - at < need) return false;
  const std::uint8_t* s = b.data() + at;
  // Each turn consumes 3w bytes and yields two luma rows, so w and h must be even. Chroma lands in
  // the top left quarter of its buffer, which is the layout upsample expects.
  for (std::size_t y = 0; y < h; y += 2) {
    std::memcpy(&p->y[y * stride], s, w);
    std::memcpy(&p->y[(y + 1) * stride], s + w, w);
    s += 2 * w;
    std::memcpy(&p->c1[(y / 2) * stride], s, w / 2);
    s += w / 2;
    std::memcpy(&p->c2[(y / 2) * stride], s, w / 2);
    s += w / 2;
  }
  return true;
}

// Bit reader with a 32-bit look-ahead window, the stream preceded by 32 zero bits as the table
// reader expects. Past the end it feeds zeros and reports exhaustion.
class BitWindow {
 public:
  BitWindow(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  std::uint32_t sum() const { return sum_; }
  // Drops n bits from the top and refills from the low end, a byte at a time. Afterwards at least
  // 25 bits are valid, enough for a 24-bit sync or a 16-bit code. A shift by 32 or more would be
  // undefined, hence the separate case.
  void get(int n) {
    sum_ = n >= 32 ? 0 : sum_ << n;
    bits_ -= n;
    while (bits_ <= 24) {
      std::uint32_t byte = 0;
      if (pos_ < n_) byte = p_[pos_];
      // The position advances even past the end, since exhausted() measures how many filler bytes
      // have been fed.
      ++pos_;
      sum_ |= byte << (24 - bits_);
      bits_ += 8;
    }
  }
  // True once every real bit has left the window.
  bool exhausted() const { return pos_ > n_ + 4; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::uint32_t sum_ = 0;
  // Starts at 32 with a zero window, so that the first get(8) brings the first real byte into the
  // low eight bits.
  int bits_ = 32;
};

// A sync is 23 ones and a zero at the top of the window; the low eight bits already belong to the
// row header and are ignored.
bool isSync(std::uint32_t s) { return (s & 0xffffff00u) == 0xfffffe00u; }

// One table entry. The code bits sit at the top of `sequence`, so a match is a single masked
// comparison with the window; `key` is the residual as a signed byte.
struct Code {
  int length;
  std::uint32_t sequence, mask;
  std::uint8_t key;
};

// Applies the Huffman-coded luma (and chroma) residuals of 4Base. `p` holds the 1536 x 1024 luma
// and the 768 x 512 chroma planes at stride 1536.
std::uint16_t applyResiduals(const std::vector<std::uint8_t>& b, YccPlanes* p, ProgressFn progress, void* ctx) {
  const std::size_t at = kResidualSector * kSector;
  if (b.size() <= at) return kErrFormat;
  BitWindow w(b.data() + at, b.size() - at);
  const std::size_t cols = 1536, rows = 1024;
  std::vector<Code> table;
  w.get(8);
  // The count is stored less one, so a byte covers 1 to 256 entries. Table values are read from
  // the low end of the window, where the newest bytes arrive.
  const int entries = static_cast<int>(w.sum() & 0xff) + 1;
  for (int i = 0; i < entries; ++i) {
    Code c;
    w.get(8);
    c.length = static_cast<int>(w.sum() & 0xff) + 1;
    // The stored code field has 16 bits, so a longer code could not be represented. Lengths of 1
    // to 16 also keep the mask shift between 16 and 31.
    if (c.length > 16) return kErrCorrupt;
    w.get(16);
    c.sequence = (w.sum() & 0xffff) << 16;
    w.get(8);
    c.key = static_cast<std::uint8_t>(w.sum() & 0xff);
    // For length 2 this is ~0x3fffffff, or 0xc0000000: only the top two bits take part in the
    // match.
    c.mask = ~((1u << (32 - c.length)) - 1);
    c.sequence &= c.mask;
    table.push_back(c);
  }
  if (w.exhausted()) return kErrFormat;
  // The window still holds the last four table bytes. Shifting out 32 bits brings the first bit
  // after the table to the top, where the sync and code tests look.
  w.get(16);
  w.get(16);
  // Moves by bytes until twelve ones show in the middle of the window, then by single bits to the
  // exact sync. A run of 23 ones is long enough for the byte steps to meet it at any bit offset.
  auto seekSync = [&w]() {
    while ((w.sum() & 0x00fff000u) != 0x00fff000u && !w.exhausted()) w.get(8);
    while (!isSync(w.sum()) && !w.exhausted()) w.get(1);
    return !w.exhausted();
  };
  if (!seekSync()) return kErrCorrupt;
  std::uint32_t lastRow = 0;
  for (;;) {
    // Leaves the last eight sync bits on top, followed by a 2-bit plane, a 13-bit row and one more
    // bit. The next two shifts drop the rest of the sync and then these 16 header bits.
    w.get(16);
    const std::size_t row = (w.sum() >> 9) & 0x1fff;
    // Row 1024 is one past the last row and serves as the end mark; this is the only successful
    // way out of the loop.
    if (row == rows) break;
    w.get(8);
    const unsigned plane = w.sum() >> 30;
    w.get(16);
    std::uint8_t* q = nullptr;
    std::size_t count = 0;
    if (row < rows && plane == 0) {
      q = &p->y[row * cols];
      count = cols;
    } else if (row < rows && (plane == 2 || plane == 3)) {
      // Headers number rows in luma lines, so two of them fall on each of the 512 chroma rows:
      // luma rows 10 and 11 both map to chroma row 5.
      q = &(plane == 2 ? p->c1 : p->c2)[(row >> 1) * cols];
      count = cols / 2;
    }
    // A bad row header skips to the next sync, as does a row with more codes than pixels.
    while (!isSync(w.sum()) && !w.exhausted()) {
      if (count == 0) {
        if (!seekSync()) break;
        continue;
      }
      const Code* c = nullptr;
      // The first matching entry wins, so table order would decide between overlapping codes.
      for (const Code& e : table)
        if ((w.sum() & e.mask) == e.sequence) {
          c = &e;
          break;
        }
      // An unknown code gives up the rest of the row. Its remaining pixels keep their interpolated
      // values and decoding resumes at the next sync.
      if (!c) {
        if (!seekSync()) break;
        continue;
      }
      // Keys from 128 up are negative: 246 means -10. The sum is clamped, so 250 plus 10 stays at
      // 255 instead of wrapping.
      const int delta = c->key < 128 ? c->key : c->key - 256;
      *q = static_cast<std::uint8_t>(std::clamp(*q + delta, 0, 255));
      ++q;
      --count;
      w.get(c->length);
    }
    // Running out of data before the end mark is an error, even if all rows have been corrected by
    // then.
    if (w.exhausted()) return kErrCorrupt;
    // Only luma rows are reported, and a row lower than one already reported is passed over, so
    // the count never runs backwards within this step.
    if (progress && plane == 0 && row < rows && row >= lastRow) {
      lastRow = static_cast<std::uint32_t>(row);
      progress(lastRow + 1, rows, ctx);
    }
  }
  return kOk;
}

// Quarter turns as the orientation asks: 1 a quarter left, 3 a quarter right.
void rotate(YccPlanes* p, int orientation) {
  // Any other value leaves the planes as stored, the same condition GetArea uses to swap its
  // sides.
  if (orientation != 1 && orientation != 3) return;
  const int w = p->width, h = p->height;
  auto turn = [&](std::vector<std::uint8_t>& v) {
    std::vector<std::uint8_t> out(v.size());
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < h; ++x) {
        // The output is h wide and w high. For a left turn its top left pixel comes from the
        // stored top right (w - 1, 0); for a right turn it comes from the bottom left (0, h - 1).
        const int sx = orientation == 1 ? w - 1 - y : y;
        const int sy = orientation == 1 ? x : h - 1 - x;
        out[static_cast<std::size_t>(y) * h + x] = v[static_cast<std::size_t>(sy) * w + sx];
      }
    v.swap(out);
  };
  // All three planes must already be w x h here, so the chroma has to be brought to full size
  // before turning.
  turn(p->y);
  turn(p->c1);
  turn(p->c2);
  std::swap(p->width, p->height);
}

void putLe32(std::uint8_t* d, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putLe16(std::uint8_t* d, std::uint16_t v) {
  d[0] = static_cast<std::uint8_t>(v);
  d[1] = static_cast<std::uint8_t>(v >> 8);
}

// Dither thresholds 0 to 63, each used once and indexed [y][x]; a larger threshold makes rounding
// up less likely in that cell.
constexpr std::uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                       {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                       {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                       {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

}  // namespace

std::uint16_t ParseDiscInfo(const std::uint8_t* d, std::size_t size, DiscInfoRecord* rec) {
  if (!rec) return kErrArgs;
  // Cleared before the checks, so a rejected file leaves an all-zero record rather than old
  // contents.
  rec->fill(0);
  // 32 bytes is the least that holds the image count, whose last byte is at offset 31.
  if (!d || size < 32 || std::memcmp(d, "PHOTO_CD", 8) != 0) return kErrFormat;
  std::memcpy(rec->data(), d, 22);  // signature, version, serial
  auto be32 = [d](std::size_t o) {
    return (std::uint32_t(d[o]) << 24) | (std::uint32_t(d[o + 1]) << 16) | (std::uint32_t(d[o + 2]) << 8) | d[o + 3];
  };
  // The times move from offsets 22 and 26 to 24 and 28, leaving bytes 22 and 23 of the record
  // zero, and change byte order: 00 00 00 05 becomes 05 00 00 00.
  putLe32(rec->data() + 24, be32(22));
  putLe32(rec->data() + 28, be32(26));
  putLe16(rec->data() + 32, static_cast<std::uint16_t>((d[30] << 8) | d[31]));
  return kOk;
}

std::uint16_t ReadDiscInfo(const std::string& path, DiscInfoRecord* rec) {
  if (!rec) return kErrArgs;
  rec->fill(0);
  std::ifstream in;
  if (!platform::openRegularStream(path, in)) return kErrOpen;
  std::uint8_t buf[64] = {};
  // A file shorter than the buffer makes the read fail, yet the bytes that did arrive still count.
  // The stream state is therefore not tested; gcount() goes to the parser, which judges the
  // length.
  in.read(reinterpret_cast<char*>(buf), sizeof buf);
  return ParseDiscInfo(buf, static_cast<std::size_t>(in.gcount()), rec);
}

// Built once, on the first call. The order of entries is a contract with DitherIndex, which
// computes indices without searching: blue 255, green 0, red 51 sits at 5 * 36 + 0 * 6 + 1 = 181.
const std::array<PaletteEntry, 236>& Palette236() {
  static const std::array<PaletteEntry, 236> table = [] {
    std::array<PaletteEntry, 236> t{};
    for (int b = 0; b < 6; ++b)
      for (int g = 0; g < 6; ++g)
        for (int r = 0; r < 6; ++r)
          t[b * 36 + g * 6 + r] = {std::uint8_t(51 * b), std::uint8_t(51 * g), std::uint8_t(51 * r)};
    // Greys take indices 216 to 235 and run from 0 to 255 in steps of 13 or 14: 0, 13, 26 and so
    // on.
    for (int i = 0; i < 20; ++i) {
      const auto v = static_cast<std::uint8_t>(i * 255 / 19);
      t[216 + i] = {v, v, v};
    }
    return t;
  }();
  return table;
}

int DitherIndex(int blue, int green, int red, int x, int y) {
  blue = std::clamp(blue, 0, 255), green = std::clamp(green, 0, 255), red = std::clamp(red, 0, 255);
  // The double remainder brings negative coordinates into 0 to 7 as well.
  const int t = kBayer[((y % 8) + 8) % 8][((x % 8) + 8) % 8];
  // Greys use the finer ramp. Pure black and white map to the cube corners 0 and 215. For 100, the
  // level is 7 with remainder 9, so thresholds up to 43 choose level 8 (index 224) and the others
  // level 7 (index 223).
  if (blue == green && green == red) {
    const int v = blue;
    if (v == 0) return 0;
    if (v == 255) return 215;
    int l = v / 13;
    // The level bound matters from 247 up, where v / 13 is already 19 and another step would leave
    // the palette.
    if (t * 13 < (v % 13) * 63 && l < 19) ++l;
    return 216 + l;
  }
  // Splits a channel into a cube level and a remainder weighed against the threshold. 100 is level
  // 1 with remainder 49, so thresholds up to 60 raise it to 2. 255 has no remainder and therefore
  // stays at level 5.
  auto q = [t](int c) { return c / 51 + ((c % 51) * 63 > t * 51 ? 1 : 0); };
  return (q(blue) * 6 + q(green)) * 6 + q(red);
}

void YccToRgb(std::uint8_t y, std::uint8_t c1, std::uint8_t c2, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
  // Chroma 156 and 137 are neutral and give r = g = b = y. With y 100, c1 156 and c2 147 the
  // result is red 113, green 93, blue 100.
  const double l = y, u = c1 - 156.0, v = c2 - 137.0;
  auto clip = [](double x) { return static_cast<std::uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
  *r = clip(l + 1.340762 * v);
  *g = clip(l - 0.317038 * u - 0.682243 * v);
  *b = clip(l + 1.632639 * u);
}

std::uint16_t PlanesToDib(const YccPlanes& p, int format, std::vector<std::uint8_t>* dib) {
  if (!dib || p.width <= 0 || p.height <= 0) return kErrArgs;
  const std::size_t n = static_cast<std::size_t>(p.width) * p.height;
  // Larger planes are accepted, but pixels are read as tightly packed rows of `width`. All
  // argument checks come before `dib` is touched.
  if (p.y.size() < n || p.c1.size() < n || p.c2.size() < n) return kErrArgs;
  const bool eight = format == kFormatPalette;
  if (!eight && format != kFormatRgb && format != kFormatRgbAlt) return kErrArgs;
  const int bpp = eight ? 8 : 24;
  // Rows are rounded up to whole 32-bit words: three 24-bit pixels need 72 bits, hence 12 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(p.width) * bpp + 31) / 32) * 4;
  // The table has room for 256 entries although 236 are filled, because the colour count in the
  // header stays 0, which for 8 bits means the full 256.
  const std::size_t colours = eight ? 256 : 0;
  const std::size_t off = 40 + 4 * colours;
  // Zero filling also supplies the row padding, the spare colours and the header fields not
  // written below.
  dib->assign(off + stride * p.height, 0);
  std::uint8_t* d = dib->data();
  putLe32(d, 40);
  putLe32(d + 4, static_cast<std::uint32_t>(p.width));
  putLe32(d + 8, static_cast<std::uint32_t>(p.height));
  putLe16(d + 12, 1);
  putLe16(d + 14, static_cast<std::uint16_t>(bpp));
  putLe32(d + 20, static_cast<std::uint32_t>(stride * p.height));
  if (eight) {
    const auto& pal = Palette236();
    for (std::size_t i = 0; i < pal.size(); ++i) {
      d[40 + 4 * i] = pal[i].blue;
      d[41 + 4 * i] = pal[i].green;
      d[42 + 4 * i] = pal[i].red;
    }
  }
  for (int row = 0; row < p.height; ++row) {
    const int src = p.height - 1 - row;  // bottom row first
    std::uint8_t* o = d + off + stride * row;
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(src) * p.width + x;
      std::uint8_t r, g, b;
      YccToRgb(p.y[i], p.c1[i], p.c2[i], &r, &g, &b);
      if (eight) {
        // The dither row counts from the bottom of the picture, following the output order rather
        // than the source row.
        o[x] = static_cast<std::uint8_t>(DitherIndex(b, g, r, x, row));
      } else {
        o[3 * x] = b, o[3 * x + 1] = g, o[3 * x + 2] = r;
      }
    }
  }
  return kOk;
}

// ---- image packs ----

std::uint16_t ImagePack::Open(const std::string& path, std::unique_ptr<ImagePack>* out) {
  std::vector<std::uint8_t> b;
  // Any nonzero status is a failure. `out` keeps its old value in that case, whereas FromBytes
  // clears it before checking the data.
  if (const auto s = readWhole(path, &b)) return s;
  return FromBytes(std::move(b), out);
}

std::uint16_t ImagePack::FromBytes(std::vector<std::uint8_t> b, std::unique_ptr<ImagePack>* out) {
  if (!out) return kErrArgs;
  out->reset();
  // Four sectors cover both the signature at byte 2048 and the orientation byte at 3586, so this
  // one size test guards both reads. Plane data is checked only when decoded.
  if (b.size() < kPlaneSector[1] * kSector || std::memcmp(&b[kSector], "PCD_IPI", 7) != 0) return kErrFormat;
  auto p = std::unique_ptr<ImagePack>(new ImagePack);
  // Must be read before the bytes are moved into the pack.
  p->orientation_ = b[kOrientationByte] & 3;
  p->bytes_ = std::move(b);
  *out = std::move(p);
  return kOk;
}

std::uint16_t ImagePack::SetResolution(int r) {
  if (r < 1 || r > 4) return kErrArgs;
  resolution_ = r;
  return kOk;
}

std::uint16_t ImagePack::SetFormat(int f) {
  if (f != kFormatRgb && f != kFormatRgbAlt && f != kFormatPalette) return kErrArgs;
  format_ = f;
  return kOk;
}

Area ImagePack::GetArea() const {
  // Each step doubles both sides: resolution 1 is 192 x 128 and resolution 4 is 1536 x 1024,
  // matching what DecodeYcc produces after its turn.
  int w = 192 << (resolution_ - 1), h = 128 << (resolution_ - 1);
  if (orientation_ == 1 || orientation_ == 3) std::swap(w, h);
  return Area{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};
}

std::uint16_t ImagePack::GetInfo(std::array<std::uint8_t, 356>* info) const {
  if (!info) return kErrArgs;
  info->fill(0);
  (*info)[0] = static_cast<std::uint8_t>(orientation_);
  return kOk;
}

std::uint16_t ImagePack::DecodeYcc(YccPlanes* p) const {
  if (!p) return kErrArgs;
  // Resolution 4 starts from the 768 x 512 set but reads it at a stride of 1536, leaving room to
  // grow in place.
  const int stored = std::min(resolution_, 3);
  const std::size_t w = std::size_t(192) << (stored - 1), h = std::size_t(128) << (stored - 1);
  const std::size_t cols = std::size_t(192) << (resolution_ - 1);
  const std::size_t rows = std::size_t(128) << (resolution_ - 1);
  // Size and planes are set before any data is read, so after a failure they hold a partial
  // picture and only the status tells.
  p->width = static_cast<int>(cols);
  p->height = static_cast<int>(rows);
  p->y.assign(cols * rows, 0);
  p->c1.assign(cols * rows, 0);
  p->c2.assign(cols * rows, 0);
  if (!readInterleaved(bytes_, kPlaneSector[stored] * kSector, w, h, cols, p)) return kErrFormat;
  if (progress_) progress_(static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(rows), progressContext_);
  // Luma grows to 1536 x 1024 and chroma from 384 x 256 to 768 x 512, the sizes the residual rows
  // are meant for. The residuals must go in before the last chroma doubling below.
  if (resolution_ == 4) {
    upsample(w, h, cols, p->y.data());
    upsample(w / 2, h / 2, cols, p->c1.data());
    upsample(w / 2, h / 2, cols, p->c2.data());
    if (const auto s = applyResiduals(bytes_, p, progress_, progressContext_)) return s;
  }
  upsample(cols / 2, rows / 2, cols, p->c1.data());
  upsample(cols / 2, rows / 2, cols, p->c2.data());
  rotate(p, orientation_);
  if (progress_) progress_(static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(rows), progressContext_);
  return kOk;
}

std::uint16_t ImagePack::Decode(std::vector<std::uint8_t>* dib) const {
  YccPlanes p;
  if (const auto s = DecodeYcc(&p)) return s;
  return PlanesToDib(p, format_, dib);
}

// ---- overview packs ----

std::uint16_t OverviewPack::Open(const std::string& path, std::unique_ptr<OverviewPack>* out) {
  std::vector<std::uint8_t> b;
  if (const auto s = readWhole(path, &b)) return s;
  return FromBytes(std::move(b), out);
}

std::uint16_t OverviewPack::FromBytes(std::vector<std::uint8_t> b, std::unique_ptr<OverviewPack>* out) {
  if (!out) return kErrArgs;
  out->reset();
  if (b.size() < 12 || std::memcmp(b.data(), "PCD_OPA", 7) != 0) return kErrFormat;
  const int announced = (b[10] << 8) | b[11];
  const std::size_t each = 192 * 128 * 3 / 2;
  const std::size_t start = kOverviewSector * kSector;
  // Counts whole thumbnails of 36864 bytes from byte 10240 on; a cut-off last one is dropped. A
  // header announcing 3 with data for 2.5 gives a count of 2.
  const std::size_t held = b.size() > start ? (b.size() - start) / each : 0;
  auto p = std::unique_ptr<OverviewPack>(new OverviewPack);
  p->count_ = static_cast<int>(std::min<std::size_t>(announced, held));
  p->bytes_ = std::move(b);
  *out = std::move(p);
  return kOk;
}

std::uint16_t OverviewPack::SetResolution(int r) {
  if (r != 0 && r != 1) return kErrArgs;
  resolution_ = r;
  return kOk;
}

std::uint16_t OverviewPack::SelectImage(int n) {
  // An empty pack accepts no number at all, and a refused number leaves the earlier selection in
  // place.
  if (n < 1 || n > count_) return kErrArgs;
  image_ = n;
  return kOk;
}

std::uint16_t OverviewPack::SetFormat(int f) {
  if (f != kFormatRgb && f != kFormatRgbAlt && f != kFormatPalette) return kErrArgs;
  format_ = f;
  return kOk;
}

Area OverviewPack::GetArea() const {
  return Area{0, 0, static_cast<std::int16_t>(resolution_ ? 192 : 96),
              static_cast<std::int16_t>(resolution_ ? 128 : 64)};
}

std::uint16_t OverviewPack::DecodeYcc(YccPlanes* p) const {
  if (!p) return kErrArgs;
  // Needed even though SelectImage checks its argument: the selection starts at 1, which is out of
  // range in a pack without images.
  if (image_ < 1 || image_ > count_) return kErrArgs;
  const std::size_t w = 192, h = 128, each = w * h * 3 / 2;
  p->width = static_cast<int>(w);
  p->height = static_cast<int>(h);
  p->y.assign(w * h, 0);
  p->c1.assign(w * h, 0);
  p->c2.assign(w * h, 0);
  // Image 3 starts at 10240 + 2 * 36864 = 83968.
  const std::size_t at = kOverviewSector * kSector + each * static_cast<std::size_t>(image_ - 1);
  if (!readInterleaved(bytes_, at, w, h, w, p)) return kErrFormat;
  upsample(w / 2, h / 2, w, p->c1.data());
  upsample(w / 2, h / 2, w, p->c2.data());
  if (resolution_ == 0) {
    // Each 2 x 2 block averaged, rounded.
    auto half = [&](std::vector<std::uint8_t>& v) {
      std::vector<std::uint8_t> o((w / 2) * (h / 2));
      for (std::size_t y = 0; y < h / 2; ++y)
        for (std::size_t x = 0; x < w / 2; ++x) {
          const std::uint8_t* s = &v[2 * y * w + 2 * x];
          // The added 2 rounds to nearest: 10, 11, 12 and 14 sum to 47, and 49 / 4 gives 12.
          o[y * (w / 2) + x] = static_cast<std::uint8_t>((s[0] + s[1] + s[w] + s[w + 1] + 2) / 4);
        }
      v.swap(o);
    };
    // Chroma was doubled first, so all three planes are 192 x 128 here and can share one halving
    // step.
    half(p->y);
    half(p->c1);
    half(p->c2);
    p->width /= 2;
    p->height /= 2;
  }
  return kOk;
}

std::uint16_t OverviewPack::Read(std::vector<std::uint8_t>* dib) const {
  YccPlanes p;
  if (const auto s = DecodeYcc(&p)) return s;
  return PlanesToDib(p, format_, dib);
}

}  // namespace photocd
