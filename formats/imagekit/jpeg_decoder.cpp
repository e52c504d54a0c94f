// Baseline JPEG decoder (Huffman, 8-bit samples) for JFIF streams and for the little-endian TIFF
// container the writer makes. All decoder state belongs to one call.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/imagekit/codecs.h"
#include "formats/imagekit/jpeg_dsp.h"
#include "formats/imagekit/jpeg_tables.h"

namespace imagekit::detail {

namespace jpeg {
namespace {

// Holds one canonical Huffman code in two forms: direct tables indexed by the next `look` bits for
// short codes, and per-length ranges for longer ones. decodeBlock tries fastAc (AC coefficients),
// then fast, then walks maxcode from `look` + 1 up to 16. Its peeks of 11 bits for DC and 10 for
// AC must agree with the `look` chosen in build.
struct HuffTable {
  bool defined = false;
  int look = 10;
  std::uint16_t fast[2048];   // (length << 8) | symbol; 0 when the code is longer than `look`
  std::int16_t fastAc[1024];  // (value << 8) | (run << 4) | code+value length; 0 when not combined
  std::int32_t maxcode[18];
  std::int32_t mincode[17];
  std::int32_t valptr[17];
  std::uint8_t values[256];

  // False when the counts add up to more than 256 or more codes than the lengths allow.
  bool build(const std::uint8_t counts[16], const std::uint8_t* vals, bool ac) {
    // As many bytes of vals are read as the counts add up to, so the caller must have checked that
    // they are present.
    int total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    if (total > 256) return false;
    std::memcpy(values, vals, total);
    look = ac ? 10 : 11;
    std::memset(fast, 0, sizeof fast);
    std::memset(fastAc, 0, sizeof fastAc);
    int code = 0, k = 0;
    // Codes count up within a length and double on the step to the next. Counts of 1, 1, 1 for the
    // first three lengths give the codes 0, 10 and 110.
    for (int len = 1; len <= 16; ++len) {
      valptr[len] = k;
      mincode[len] = code;
      const int n = counts[len - 1];
      for (int i = 0; i < n; ++i, ++code, ++k) {
        // This also keeps idx below 1 << look, inside the direct tables.
        if (code >= (1 << len)) return false;  // more codes than this length holds
        if (len > look) continue;
        const int shift = look - len;
        // The code owns one entry for each pattern of the bits that may follow it: length 3 with
        // look 10 fills 128 entries.
        for (int j = 0; j < (1 << shift); ++j) {
          const int idx = (code << shift) | j;
          fast[idx] = static_cast<std::uint16_t>(len << 8 | values[k]);
          if (!ac) continue;
          const int run = values[k] >> 4, size = values[k] & 15;
          // When the code and its value bits both fit in the looked-up bits, the finished
          // coefficient is stored. Symbol 0x12 (run 1, size 2) with a 3-bit code and value bits 01
          // gives v = 1 - 3 = -2, stored as -2 * 256 + 16 + 5. The sum len + size is at most 10,
          // so it fits the low four bits.
          if (size == 0 || len + size > look) continue;
          int v = (idx >> (look - len - size)) & ((1 << size) - 1);
          if (v < (1 << (size - 1))) v -= (1 << size) - 1;
          if (v >= -128 && v <= 127) fastAc[idx] = static_cast<std::int16_t>(v * 256 + (run << 4) + len + size);
        }
      }
      // With -1 no code compares as less or equal, so the length-by-length search passes over
      // unused lengths.
      maxcode[len] = n ? code - 1 : -1;
      if (code > (1 << len)) return false;
      code <<= 1;
    }
    maxcode[17] = 0x7FFFFFFF;
    defined = true;
    return true;
  }
};

// A 0xFF byte in w is a zero byte in x, and the subtraction finds a zero byte anywhere in the
// word. A borrow can mark extra bytes only above a real zero byte, so the yes-or-no answer is
// exact.
inline bool hasFF(std::uint64_t w) {
  const std::uint64_t x = ~w;
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// The swap puts the first byte in memory into the top bits, which needs a little-endian host;
// memcpy allows any alignment.
inline std::uint64_t loadBe64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Entropy-coded data, most significant bit first, with byte stuffing undone. At a marker or the
// end of the data it feeds zero bits and counts them, so running past the data is detected.
class BitReader {
 public:
  // Each scan or tile starts here, so no bits or marker state carry over from the one before.
  void reset(const std::uint8_t* p, const std::uint8_t* end) {
    p_ = p, end_ = end, acc_ = 0, bits_ = 0, fake_ = 0, marker_ = false;
  }
  // Leaves at least 57 bits in the accumulator, real or zero fill. The valid bits sit at the top
  // of acc_, and new ones go directly below them.
  void fill() {
    if (!marker_ && end_ - p_ >= 8) {
      const std::uint64_t w = loadBe64(p_);
      // Without a 0xFF among the next eight bytes there is no stuffing and no marker, so whole
      // bytes can be taken at once. With 20 bits held, k is 5: 40 bits are added, making 60, and
      // p_ moves by 5.
      if (!hasFF(w)) {
        const int k = (64 - bits_) >> 3;
        // k == 8 is handled apart because a shift of a 64-bit value by 64 is undefined.
        const std::uint64_t mask = k == 8 ? ~0ull : ~(~0ull >> (8 * k));
        acc_ |= (w & mask) >> bits_;
        p_ += k;
        bits_ += 8 * k;
        return;
      }
    }
    while (bits_ <= 56) {
      unsigned byte;
      if (marker_ || p_ >= end_) {
        byte = 0;
        fake_ += 8;
      } else if (*p_ != 0xFF) {
        byte = *p_++;
      } else if (p_ + 1 < end_ && p_[1] == 0x00) {
        byte = 0xFF;
        p_ += 2;
      } else if (p_ + 1 < end_ && p_[1] == 0xFF) {
        ++p_;  // fill byte
        continue;
      } else {
        // p_ stays on the marker, so restart() can find it there. A lone 0xFF as the last byte
        // ends the data in the same way.
        marker_ = true;
        continue;
      }
      acc_ |= std::uint64_t(byte) << (56 - bits_);
      bits_ += 8;
    }
  }
  // A request for 32 bits covers a 16-bit code and its value bits (at most 15) together, so
  // decodeBlock fills once per symbol.
  void ensure(int n) {
    if (bits_ < n) fill();
  }
  unsigned peek(int n) const { return static_cast<unsigned>(acc_ >> (64 - n)); }
  void consume(int n) {
    acc_ <<= n;
    bits_ -= n;
  }
  int get(int n) {
    const int v = static_cast<int>(peek(n));
    consume(n);
    return v;
  }
  // Zero-fill bits lie below the real ones, so holding fewer bits than were made up means that
  // some were consumed. With 5 real and 56 made-up bits, taking 5 is still fine; the sixth leaves
  // 55 and reports the overrun.
  bool overrun() const { return bits_ < fake_; }
  // Drops what is left of the current interval and moves past the next restart marker.
  bool restart() {
    acc_ = 0, bits_ = 0, fake_ = 0, marker_ = false;
    while (p_ + 1 < end_) {
      if (p_[0] != 0xFF) {
        ++p_;
        continue;
      }
      const std::uint8_t m = p_[1];
      if (m == 0xFF) {
        ++p_;
      } else if (m == 0x00) {
        p_ += 2;
      } else if (m >= 0xD0 && m <= 0xD7) {
        // Any of the eight restart markers is accepted. Another marker means the scan is over, and
        // the caller gets false.
        p_ += 2;
        return true;
      } else {
        return false;
      }
    }
    return false;
  }

 private:
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t acc_ = 0;
  int bits_ = 0, fake_ = 0;
  bool marker_ = false;
};

// Turns s value bits into a signed number; a leading 0 bit means negative. For s = 3, 101 stays 5
// and 011 becomes 3 - 8 + 1 = -4. s must be at least 1, so callers handle size 0 themselves.
inline int extend(int v, int s) { return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v; }

// One colour component: its sampling factors, its table choices, the running DC prediction and the
// samples of a single MCU row. decodeScan overwrites `plane` for each MCU row after emitBand has
// used it.
struct Component {
  int id = 0, h = 1, v = 1, tq = 0, td = 0, ta = 0;
  std::int32_t pred = 0;
  std::int32_t mul[64];   // by zig-zag index
  std::int8_t shift[64];  // by zig-zag index
  std::vector<std::int16_t> plane;
  std::size_t planeStride = 0;
};

// Natural position (u * 8 + v, u the vertical frequency) of each zig-zag index.
struct NaturalZigzag {
  std::uint8_t pos[64 + 16];  // padded: a run may step past 63 before the check
  NaturalZigzag() {
    for (int k = 0; k < 64; ++k) pos[k] = kZigzag[k];
    for (int k = 64; k < 80; ++k) pos[k] = 0;
  }
};
// Not changed after construction, so decoders on different threads can share it.
const NaturalZigzag kNz;

// State for one picture. readJfif and readTiff are two ways to fill the same tables and
// components; both then call prepare, which needs them complete, and decodeScan, once for a JFIF
// stream and once per tile for TIFF.
class Decoder {
 public:
  Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  int readJfif(Image& img, std::uint16_t flags);
  int readTiff(Image& img, std::uint16_t flags);

 private:
  int parseSof(const std::uint8_t* b, std::size_t n);
  int parseDht(const std::uint8_t* b, std::size_t n);
  int parseDqt(const std::uint8_t* b, std::size_t n);
  int parseSos(const std::uint8_t* b, std::size_t n);
  int prepare(Image& img, std::uint16_t flags);
  int decodeScan(Image& img, const std::uint8_t* p, const std::uint8_t* end, std::uint32_t x0, std::uint32_t y0,
                 std::uint32_t scanW, std::uint32_t scanH);
  bool decodeBlock(Component& c, std::int16_t* coef, bool& acSeen);
  void emitBand(Image& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t cols, std::uint32_t rows);

  const std::uint8_t* data_;
  std::size_t size_;
  std::uint16_t qt_[4][64] = {};  // natural order
  bool qtDefined_[4] = {};
  // JFIF scans may select slots 0 and 1; TIFF uses one slot per component, 0 to 2.
  HuffTable dc_[4], ac_[4];
  Component comp_[3];
  int ncomp_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  int hmax_ = 1, vmax_ = 1;
  int restartInterval_ = 0;
  bool frame_ = false;
  std::uint32_t refBlackWhite_[6] = {};
  bool haveRef_ = false;
  BitReader br_;
  // One output row per component, for samples that must be repeated sideways to reach full width.
  std::vector<std::int16_t> up_[3];
};

int Decoder::parseSof(const std::uint8_t* b, std::size_t n) {
  if (frame_ || n < 6 || n > 17) return kImgErrUnsupported;
  if (b[0] != 8) return kImgErrUnsupported;
  height_ = be16(b + 1);
  width_ = be16(b + 3);
  ncomp_ = b[5];
  if ((ncomp_ != 1 && ncomp_ != 3) || n != 6 + 3 * std::size_t(ncomp_)) return kImgErrUnsupported;
  if (width_ == 0 || height_ == 0) return kImgErrNoImage;
  int blocks = 0;
  hmax_ = vmax_ = 1;
  for (int i = 0; i < ncomp_; ++i) {
    Component& c = comp_[i];
    c.id = b[6 + 3 * i];
    c.h = b[7 + 3 * i] >> 4;
    c.v = b[7 + 3 * i] & 15;
    c.tq = b[8 + 3 * i];
    if (c.tq > 3) return kImgErrUnsupported;
    // With factors of 1, 2 and 4, each maximum is an exact multiple of each factor, which the
    // integer division in emitBand relies on.
    for (int f : {c.h, c.v})
      if (f != 1 && f != 2 && f != 4) return kImgErrSampling;
    hmax_ = std::max(hmax_, c.h);
    vmax_ = std::max(vmax_, c.v);
    blocks += c.h * c.v;
  }
  // Blocks of a lone component follow one another in plain row order whatever its factors say, so
  // the factors are replaced by 1.
  if (ncomp_ == 1) comp_[0].h = comp_[0].v = hmax_ = vmax_ = 1;  // one component: one block per MCU
  bool someHasBoth = false;
  for (int i = 0; i < ncomp_; ++i) someHasBoth |= comp_[i].h == hmax_ && comp_[i].v == vmax_;
  // One component must have full resolution in both directions, so 2x1 with 1x2 is refused. An MCU
  // may hold at most 10 blocks: 2x2, 1x1, 1x1 makes 6, while 4x4 alone is too many.
  if (!someHasBoth || blocks > 10) return kImgErrSampling;
  frame_ = true;
  return kImgOk;
}

int Decoder::parseDht(const std::uint8_t* b, std::size_t n) {
  std::size_t p = 0;
  // A segment may hold several tables back to back, each with a class-and-number byte, 16 counts
  // and the symbols.
  while (p < n) {
    const int tc = b[p];
    if (tc != 0x00 && tc != 0x01 && tc != 0x10 && tc != 0x11) return kImgErrUnsupported;
    if (n - p < 17) return kImgErrUnsupported;
    const std::uint8_t* counts = b + p + 1;
    std::size_t total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    if (total > 256 || n - p - 17 < total) return kImgErrUnsupported;
    HuffTable* set = (tc >> 4) ? ac_ : dc_;
    const int id = tc & 1;
    if (!set[id].build(counts, b + p + 17, (tc >> 4) != 0)) return kImgErrUnsupported;
    if (id == 0) set[1] = set[0];
    p += 17 + total;
  }
  return kImgOk;
}

int Decoder::parseDqt(const std::uint8_t* b, std::size_t n) {
  // A table is one number byte and 64 steps in zig-zag order. They are stored by natural position
  // because prepare needs row and column for the scale factors.
  if (n > 260 || n % 65 != 0) return kImgErrUnsupported;
  for (std::size_t p = 0; p < n; p += 65) {
    if (b[p] > 3) return kImgErrUnsupported;  // 8-bit tables 0..3 only
    for (int k = 0; k < 64; ++k) qt_[b[p]][kZigzag[k]] = b[p + 1 + k];
    qtDefined_[b[p]] = true;
  }
  return kImgOk;
}

int Decoder::parseSos(const std::uint8_t* b, std::size_t n) {
  if (!frame_ || n < 1 || n >= 13) return kImgErrUnsupported;
  const int ns = b[0];
  // All components must come in a single interleaved scan. The three bytes after the component
  // list are counted in the length but not interpreted.
  if (ns != ncomp_ || n != 1 + 2 * std::size_t(ns) + 3) return kImgErrUnsupported;
  bool seen[3] = {};
  for (int i = 0; i < ns; ++i) {
    const int id = b[1 + 2 * i];
    int which = -1;
    for (int c = 0; c < ncomp_; ++c)
      if (comp_[c].id == id && !seen[c]) which = c;
    if (which < 0) return kImgErrUnsupported;
    seen[which] = true;
    comp_[which].td = b[2 + 2 * i] >> 4;
    comp_[which].ta = b[2 + 2 * i] & 15;
    if (comp_[which].td > 1 || comp_[which].ta > 1) return kImgErrUnsupported;
  }
  return kImgOk;
}

// Checks that every table the scan uses is there, builds the dequantisation and allocates.
int Decoder::prepare(Image& img, std::uint16_t flags) {
  for (int i = 0; i < ncomp_; ++i) {
    Component& c = comp_[i];
    if (!qtDefined_[c.tq] || !dc_[c.td].defined || !ac_[c.ta].defined) return kImgErrUnsupported;
    for (int k = 0; k < 64; ++k) {
      const int nat = kZigzag[k];
      const int q = qt_[c.tq][nat];
      // Chooses p so that q * 2^p lies in 128..255 for nonzero q, which gives the 16-bit
      // multiplier as many significant bits as it can hold. The shift 11 - p takes the power of
      // two back out in dequant.
      const int p = q <= 1 ? 7 : 7 - static_cast<int>(std::floor(std::log2(q)));
      const double m = q * scaleFactor(nat / 8) * scaleFactor(nat % 8) * 128.0 * std::ldexp(1.0, p);
      c.mul[k] = static_cast<std::int32_t>(std::min(32767.0, std::round(m)));
      c.shift[k] = static_cast<std::int8_t>(11 - p);
    }
    c.pred = 0;
  }
  const std::uint16_t f = ncomp_ == 1 ? flags | IMG_PALETTE | IMG_GRAY : flags | IMG_BGR;
  // Done after the table checks, so a stream lacking a table takes no pixel memory. A scan that
  // fails later leaves the image allocated and partly drawn; the decoder does not release it.
  if (img.Allocate(ncomp_ == 1 ? 8 : 24, width_, height_, f) != kImgOk) return kImgErrNoPixels;
  return kImgOk;
}

// Clamped to the 16 bits the inverse transform takes.
inline std::int16_t dequant(int v, std::int32_t mul, int shift) {
  // The result is v * q * 8 times the two scale factors, rounded. For q = 16 and factors of 1, mul
  // is 16384 and shift 8, so v = 5 gives 5 * 256 * 16384 >> 15 = 640 = 5 * 16 * 8. The product can
  // exceed 32 bits, hence the 64-bit type.
  const std::int64_t d = ((std::int64_t(v) << shift) * mul + 16384) >> 15;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(d, -32768, 32767));
}

// Decodes one block into coef, which must be all zero on entry because skipped coefficients are
// not written. acSeen tells the caller whether a full inverse transform is needed. False means an
// invalid code or a run past the last coefficient.
inline bool Decoder::decodeBlock(Component& c, std::int16_t* coef, bool& acSeen) {
  const HuffTable& dc = dc_[c.td];
  const HuffTable& ac = ac_[c.ta];
  br_.ensure(32);
  int s;
  // A zero entry means the code is longer than 11 bits; the lengths 12 to 16 are then tried in
  // turn against the largest code of each.
  if (std::uint16_t e = dc.fast[br_.peek(11)]) {
    br_.consume(e >> 8);
    s = e & 0xFF;
  } else {
    s = -1;
    for (int len = 12; len <= 16; ++len) {
      const int code = static_cast<int>(br_.peek(len));
      if (code <= dc.maxcode[len]) {
        br_.consume(len);
        s = dc.values[(dc.valptr[len] + code - dc.mincode[len]) & 0xFF];
        break;
      }
    }
    if (s < 0) return false;
  }
  if (s > 11) return false;
  // Size 0 means no change from the previous block. The clamp keeps the sum bounded however many
  // large differences a damaged stream adds up.
  if (s) c.pred = std::clamp(c.pred + extend(br_.get(s), s), -65536, 65535);
  coef[0] = dequant(c.pred, c.mul[0], c.shift[0]);
  for (int k = 1; k < 64;) {
    br_.ensure(32);
    const unsigned look = br_.peek(10);
    // Run, value and total bit count come from one lookup; the arithmetic shift by 8 recovers the
    // signed value.
    if (const std::int16_t fa = ac.fastAc[look]) {
      k += (fa >> 4) & 15;
      br_.consume(fa & 15);
      if (k > 63) return false;
      coef[kNz.pos[k]] = dequant(fa >> 8, c.mul[k], c.shift[k]);
      acSeen = true;
      ++k;
      continue;
    }
    int rs;
    if (std::uint16_t e = ac.fast[look]) {
      br_.consume(e >> 8);
      rs = e & 0xFF;
    } else {
      rs = -1;
      for (int len = 11; len <= 16; ++len) {
        const int code = static_cast<int>(br_.peek(len));
        if (code <= ac.maxcode[len]) {
          br_.consume(len);
          rs = ac.values[(ac.valptr[len] + code - ac.mincode[len]) & 0xFF];
          break;
        }
      }
      if (rs < 0) return false;
    }
    const int r = rs >> 4, sz = rs & 15;
    // A size of 0 carries no value: run 15 stands for sixteen zeros, any other run ends the block.
    if (sz == 0) {
      if (r != 15) break;
      k += 16;
      continue;
    }
    // At k = 5, symbol 0x23 skips two zeros, puts a 3-bit value at index 7 and continues at 8.
    k += r;
    if (k > 63) return false;
    coef[kNz.pos[k]] = dequant(extend(br_.get(sz), sz), c.mul[k], c.shift[k]);
    acSeen = true;
    ++k;
  }
  return true;
}

// Colour-converts `rows` rows of the MCU row's planes into the image at (x0, y0), `cols` wide.
void Decoder::emitBand(Image& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t cols, std::uint32_t rows) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::uint8_t* out = img.RowPointer(y0 + r);
    const std::int16_t* src[3];
    // Chroma at half the luma's width is widened inside the colour conversion.
    const int step = ncomp_ == 3 && comp_[0].h == hmax_ && comp_[1].h * 2 == hmax_ && comp_[2].h * 2 == hmax_ ? 2 : 1;
    for (int i = 0; i < ncomp_; ++i) {
      const Component& c = comp_[i];
      // Rows of a component with fewer lines are repeated: with v = 1 and vmax_ = 2, output rows 0
      // and 1 both use plane row 0.
      const std::int16_t* row = c.plane.data() + std::size_t(r * c.v / vmax_) * c.planeStride;
      const int fx = hmax_ / c.h;
      if (fx == 1 || (i > 0 && step == 2)) {
        src[i] = row;
        continue;
      }
      std::int16_t* u = up_[i].data();
      // Repeats each sample fx times; at fx = 4, columns 0 to 3 all take sample 0.
      for (std::uint32_t x = 0; x < cols; ++x) u[x] = row[x / fx];
      src[i] = u;
    }
    if (ncomp_ == 1)
      grayRow(src[0], out + x0, cols);
    else
      yccToBgrRow(src[0], src[1], src[2], out + 3 * std::size_t(x0), cols, step);
  }
}

// Decodes one entropy-coded run covering scanW x scanH pixels with its corner at (x0, y0), drawing
// each MCU row as soon as it is complete. A tile may reach beyond the picture: all its blocks are
// decoded, since the bits must be read in order, but only the part inside is written.
int Decoder::decodeScan(Image& img, const std::uint8_t* p, const std::uint8_t* end, std::uint32_t x0, std::uint32_t y0,
                        std::uint32_t scanW, std::uint32_t scanH) {
  const std::uint32_t mcuW = 8 * hmax_, mcuH = 8 * vmax_;
  // Partial MCUs at the edges are coded in full, so counts round up: 17 pixels with 16-pixel MCUs
  // need 2, and the planes are 32 wide.
  const std::uint32_t mcusX = (scanW + mcuW - 1) / mcuW, mcusY = (scanH + mcuH - 1) / mcuH;
  for (int i = 0; i < ncomp_; ++i) {
    Component& c = comp_[i];
    c.planeStride = std::size_t(mcusX) * c.h * 8;
    c.plane.assign(c.planeStride * c.v * 8, 0);
    up_[i].assign(std::size_t(mcusX) * mcuW, 0);
    c.pred = 0;
  }
  br_.reset(p, end);
  alignas(32) std::int16_t coef[64] = {};
  std::uint32_t sinceRestart = 0;
  const std::uint32_t cols = x0 < img.width ? std::min(scanW, img.width - x0) : 0;
  for (std::uint32_t my = 0; my < mcusY; ++my) {
    for (std::uint32_t mx = 0; mx < mcusX; ++mx) {
      // Tested before an MCU rather than after it, so no marker is expected behind the last one.
      if (restartInterval_ && sinceRestart == std::uint32_t(restartInterval_)) {
        if (br_.overrun() || !br_.restart()) return kImgErrRead;
        for (int i = 0; i < ncomp_; ++i) comp_[i].pred = 0;
        sinceRestart = 0;
      }
      ++sinceRestart;
      for (int i = 0; i < ncomp_; ++i) {
        Component& c = comp_[i];
        for (int by = 0; by < c.v; ++by)
          for (int bx = 0; bx < c.h; ++bx) {
            bool acSeen = false;
            if (!decodeBlock(c, coef, acSeen)) return kImgErrRead;
            // Blocks of one MCU lie side by side in the plane: with h = 2, block bx = 1 of MCU 3
            // starts at column (3 * 2 + 1) * 8 = 56.
            std::int16_t* out = c.plane.data() + std::size_t(by) * 8 * c.planeStride + (std::size_t(mx) * c.h + bx) * 8;
            if (acSeen) {
              idctBlock(coef, out, c.planeStride);
            } else {
              // A block with DC alone is flat, so one value fills it without the transform. The
              // clamp comes first so that the product stays within 16 bits: -4096 * 8 = -32768 and
              // 4095 * 8 = 32760.
              const auto v = static_cast<std::int16_t>(std::clamp<int>(coef[0], -4096, 4095) * 8);
              for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) out[y * c.planeStride + x] = v;
              // This path wrote no other coefficient, so clearing this one gives the next block
              // its all-zero array.
              coef[0] = 0;
            }
          }
      }
      // One check per MCU is enough, as reading past the end yields zero bits and not a bad memory
      // access.
      if (br_.overrun()) return kImgErrRead;
    }
    const std::uint32_t top = y0 + my * mcuH;
    if (top < img.height && cols > 0) {
      // The last band may be short: for 20 rows and 16-row MCUs the second band draws 4.
      const std::uint32_t rows = std::min({mcuH, scanH - my * mcuH, img.height - top});
      emitBand(img, x0, top, cols, rows);
    }
  }
  return kImgOk;
}

// Walks the marker segments, collecting tables until the first scan, then decodes that scan and
// returns its status. Whatever follows the scan is not examined, so a missing end marker is no
// error.
int Decoder::readJfif(Image& img, std::uint16_t flags) {
  if (size_ < 4 || data_[0] != 0xFF || data_[1] != 0xD8) return kImgErrUnsupported;
  std::size_t p = 2;
  for (;;) {
    if (p >= size_) return kImgErrRead;
    if (data_[p] != 0xFF) return kImgErrUnsupported;
    while (p < size_ && data_[p] == 0xFF) ++p;
    if (p >= size_) return kImgErrRead;
    const int m = data_[p++];
    // Restart markers and 0x01 have no length field, so the segment code below must not run for
    // them.
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;
    if (m == 0xD9) return kImgErrRead;  // the end before any scan
    if (p + 2 > size_) return kImgErrRead;
    const std::size_t len = be16(data_ + p);
    // The length counts its own two bytes, so less than 2 is malformed.
    if (len < 2 || p + len > size_) return kImgErrRead;
    const std::uint8_t* body = data_ + p + 2;
    const std::size_t n = len - 2;
    int status = kImgOk;
    switch (m) {
      case 0xC0: status = parseSof(body, n); break;
      case 0xC4: status = parseDht(body, n); break;
      case 0xDB: status = parseDqt(body, n); break;
      case 0xDD:
        if (n != 2) return kImgErrUnsupported;
        restartInterval_ = be16(body);
        break;
      case 0xDC:
      case 0xFE: break;
      case 0xDA: {
        status = parseSos(body, n);
        if (status == kImgOk) status = prepare(img, flags);
        if (status != kImgOk) return status;
        // The scan's length is not known here; the bit reader stops at the first marker inside the
        // remaining data.
        return decodeScan(img, data_ + p + len, data_ + size_, 0, 0, width_, height_);
      }
      default:
        if (m < 0xE0 || m > 0xEF) return kImgErrUnsupported;  // other frames, arithmetic coding ...
    }
    if (status != kImgOk) return status;
    p += len;
  }
}

// ---- TIFF container

struct TiffEntry {
  std::uint16_t tag, type;
  std::uint32_t count;
  const std::uint8_t* raw;  // the 4-byte value field
};

int Decoder::readTiff(Image& img, std::uint16_t flags) {
  static const std::uint8_t kHeader[8] = {0x49, 0x49, 0x2A, 0, 8, 0, 0, 0};
  if (size_ < 10 || std::memcmp(data_, kHeader, 8) != 0) return kImgErrUnsupported;
  const std::size_t entries = le16(data_ + 8);
  if (10 + 12 * entries > size_) return kImgErrUnsupported;
  enum { kShort = 3, kLong = 4, kRational = 5 };
  struct Listed {
    std::uint16_t tag, type;
    std::uint32_t count;  // 0: any
  };
  // Positions in this list are used as plain indexes further down (1 is tag 256, 11 is tag 322, 17
  // to 19 are the table offsets), so inserting or moving a row means changing those as well.
  static const Listed kList[] = {
      {254, kLong, 1},  {256, kLong, 1},     {257, kLong, 1},     {258, kShort, 0}, {259, kLong, 1},  {262, kShort, 1},
      {277, kShort, 1}, {282, kRational, 1}, {283, kRational, 1}, {284, kShort, 1}, {296, kShort, 1}, {322, kShort, 1},
      {323, kShort, 1}, {324, kLong, 0},     {325, kLong, 0},     {512, kShort, 1}, {515, kShort, 1}, {519, kLong, 0},
      {520, kLong, 0},  {521, kLong, 0},     {274, kShort, 1}};
  constexpr int kListed = sizeof kList / sizeof kList[0];
  TiffEntry found[kListed] = {};
  bool have[kListed] = {};
  int j = 0, matched = 0;
  int subH = 2, subV = 2;
  auto typeSize = [](int t) { return t == kShort ? 2u : t == kLong ? 4u : t == kRational ? 8u : 1u; };
  // Where an entry's values are: inside the entry or at its offset (checked against the file).
  auto values = [&](const TiffEntry& e) -> const std::uint8_t* {
    const std::uint64_t bytes = std::uint64_t(e.count) * typeSize(e.type);
    if (bytes <= 4) return e.raw;
    // The sum is formed in 64 bits, so a large offset cannot wrap round and pass the test.
    const std::uint32_t off = le32(e.raw);
    return off + bytes <= size_ ? data_ + off : nullptr;
  };
  // Needs an entry whose values were found inside the data and an i below its count; the loop
  // below checks the first before it records an entry.
  auto value = [&](const TiffEntry& e, std::uint32_t i) -> std::uint32_t {
    const std::uint8_t* v = values(e);
    return e.type == kShort ? le16(v + 2 * i) : le32(v + 4 * i);
  };
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* e = data_ + 10 + 12 * i;
    TiffEntry t{le16(e), le16(e + 2), le32(e + 4), e + 8};
    // The list advances only on a match, so the listed tags must appear in the list's order.
    // Entries with other tags go on to the checks below or are ignored.
    if (j < kListed && t.tag == kList[j].tag) {
      if (t.type != kList[j].type || (kList[j].count && t.count != kList[j].count) || t.count == 0 || !values(t))
        return kImgErrUnsupported;
      found[j] = t;
      have[j] = true;
      ++j, ++matched;
      continue;
    }
    if (t.tag == 529) return kImgErrUnsupported;
    if (t.tag == 528 && (t.type != kShort || t.count != 1 || le16(t.raw) != 2)) return kImgErrUnsupported;
    if (t.tag == 530) {
      if (t.type != kShort || t.count != 2) return kImgErrUnsupported;
      subH = le16(t.raw), subV = le16(t.raw + 2);
    }
    if (t.tag == 532) {
      const std::uint8_t* v = values(t);
      if (t.type != kRational || t.count != 6 || !v) return kImgErrUnsupported;
      for (int k = 0; k < 6; ++k) {
        const std::uint32_t den = le32(v + 8 * k + 4);
        // A zero denominator becomes a value that equals none of the accepted reference levels, so
        // the comparison further down refuses it.
        refBlackWhite_[k] = den ? le32(v + 8 * k) / den : 0xFFFFFFFF;
      }
      haveRef_ = true;
    }
  }
  // Only the last listed tag, 274, may be absent.
  if (matched < kListed - 1) return kImgErrUnsupported;
  auto get = [&](int idx, std::uint32_t fallback) { return have[idx] ? value(found[idx], 0) : fallback; };
  if (get(0, 0) != 0 || get(4, 6) != 6 || get(9, 1) != 1 || get(15, 0) != 0) return kImgErrUnsupported;
  const std::uint32_t samples = get(6, 1);
  const std::uint32_t res = get(10, 2);
  if ((samples != 1 && samples != 3) || res < 1 || res > 3) return kImgErrUnsupported;
  width_ = get(1, 640);
  height_ = get(2, 350);
  if (width_ == 0 || height_ == 0 || width_ > kMaxDimension || height_ > kMaxDimension) return kImgErrNoImage;
  if (have[3]) {
    for (std::uint32_t k = 0; k < found[3].count; ++k)
      if (value(found[3], k) != 8) return kImgErrUnsupported;
  }
  if (haveRef_) {
    static const std::uint32_t kColour[6] = {0, 255, 128, 255, 128, 255}, kGray[6] = {0, 255, 0, 0, 0, 0};
    if (std::memcmp(refBlackWhite_, samples == 3 ? kColour : kGray, sizeof kColour) != 0) return kImgErrUnsupported;
  }
  ncomp_ = static_cast<int>(samples);
  if (ncomp_ == 3) {
    for (int f : {subH, subV})
      if (f != 1 && f != 2 && f != 4) return kImgErrSampling;
    // Chroma keeps its default 1x1, so luma alone sets the MCU size; a gray picture stays at 1x1
    // whatever tag 530 says.
    comp_[0].h = subH, comp_[0].v = subV;
  }
  hmax_ = comp_[0].h, vmax_ = comp_[0].v;
  restartInterval_ = static_cast<int>(get(16, 0));
  // Tables: one per component, each at its own offset.
  for (int idx : {17, 18, 19})
    if (!have[idx] || found[idx].count < samples) return kImgErrUnsupported;
  for (int i = 0; i < ncomp_; ++i) {
    Component& c = comp_[i];
    c.id = i + 1, c.tq = i, c.td = i, c.ta = i;
    const std::uint32_t qo = value(found[17], i);
    if (qo > size_ || size_ - qo < 64) return kImgErrUnsupported;
    // Here a table is 64 bare bytes, without the number byte of a JFIF segment.
    for (int k = 0; k < 64; ++k) qt_[i][kZigzag[k]] = data_[qo + k];
    qtDefined_[i] = true;
    for (int cls = 0; cls < 2; ++cls) {
      // Index 18 leads to the DC tables and 19 to the AC tables, one offset per component.
      const std::uint32_t ho = value(found[18 + cls], i);
      if (ho > size_ || size_ - ho < 16) return kImgErrUnsupported;
      std::size_t total = 0;
      for (int k = 0; k < 16; ++k) total += data_[ho + k];
      if (total > 256 || size_ - ho - 16 < total) return kImgErrUnsupported;
      if (!(cls ? ac_ : dc_)[i].build(data_ + ho, data_ + ho + 16, cls == 1)) return kImgErrUnsupported;
    }
  }
  const std::uint32_t tw = get(11, width_), tl = get(12, height_);
  if (tw == 0 || tl == 0) return kImgErrUnsupported;
  // Rounded up so that partial tiles count: width 640 with 256-pixel tiles gives 3 across. Neither
  // count exceeds 65535, so their product fits in 32 bits.
  const std::uint32_t across = (width_ + tw - 1) / tw, down = (height_ + tl - 1) / tl;
  // Where tiles adjoin, each must span whole MCUs; a single tile in a direction may have any size.
  if ((across > 1 && tw % (8 * hmax_)) || (down > 1 && tl % (8 * vmax_))) return kImgErrUnsupported;
  if (!have[13] || !have[14] || found[13].count < across * down || found[14].count < across * down)
    return kImgErrUnsupported;
  if (int s = prepare(img, flags); s != kImgOk) return s;
  for (std::uint32_t ty = 0; ty < down; ++ty)
    for (std::uint32_t tx = 0; tx < across; ++tx) {
      const std::uint32_t t = ty * across + tx;
      const std::uint32_t off = value(found[13], t), count = value(found[14], t);
      if (off > size_ || size_ - off < count) return kImgErrUnsupported;
      // Tiles are independent, as decodeScan resets the bit reader and DC predictions. The first
      // failing tile ends the load with its status.
      if (int s = decodeScan(img, data_ + off, data_ + off + count, tx * tw, ty * tl, tw, tl); s != kImgOk) return s;
    }
  return kImgOk;
}

}  // namespace
}  // namespace jpeg

// Picks the container by its first two bytes. It looks at the reader's whole data from the start,
// whatever its position, and does not move that position. The decoder is on the heap because its
// Huffman tables alone take about 50 KB.
int readJpeg(Image& img, ByteReader& in, std::uint16_t flags) {
  auto dec = std::make_unique<jpeg::Decoder>(in.data(), in.size());
  if (in.size() >= 2 && in.data()[0] == 0xFF && in.data()[1] == 0xD8) return dec->readJfif(img, flags);
  if (in.size() >= 2 && in.data()[0] == 'I' && in.data()[1] == 'I') return dec->readTiff(img, flags);
  return kImgErrUnsupported;
}

}  // namespace imagekit::detail
