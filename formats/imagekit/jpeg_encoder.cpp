// Baseline JPEG encoder and its two containers: JFIF, and JPEG in a little-endian TIFF file.
// All encoder state belongs to one call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/imagekit/codecs.h"
#include "formats/imagekit/color.h"
#include "formats/imagekit/jpeg_dsp.h"
#include "formats/imagekit/jpeg_tables.h"

namespace imagekit {
namespace detail::jpeg {
namespace {

// Where entropy-coded bytes go.
class Sink {
 public:
  virtual ~Sink() = default;
  // `p` points into the encoder's own buffer, which is refilled after the call, so an
  // implementation must consume or copy the bytes before it returns. Calls carry up to 8192 bytes,
  // already 0xFF-stuffed.
  virtual void write(const std::uint8_t* p, std::size_t n) = 0;
};

// Shares its OutBuffer with the code that writes the headers, so bytes reach the output in call
// order. The OutBuffer must outlive this sink.
class StreamSink : public Sink {
 public:
  explicit StreamSink(OutBuffer& out) : out_(out) {}
  void write(const std::uint8_t* p, std::size_t n) override { out_.put(p, n); }

 private:
  OutBuffer& out_;
};

// Keeps the coded data in memory for TIFF, where the directory written ahead of the tile has to
// state its byte count.
class VectorSink : public Sink {
 public:
  void write(const std::uint8_t* p, std::size_t n) override { bytes.insert(bytes.end(), p, p + n); }
  std::vector<std::uint8_t> bytes;
};

// Code and length for each symbol, looked up by symbol value. A symbol that the specification
// lacks keeps size 0.
struct HuffCodes {
  std::uint32_t code[256] = {};
  std::uint8_t size[256] = {};
  explicit HuffCodes(const HuffSpec& spec) {
    // Canonical numbering: codes of one length count upwards, and the next length continues from
    // the doubled counter. With no 1-bit code and one 2-bit code, that code is 00 and the 3-bit
    // codes start at 010.
    int code_ = 0, k = 0;
    for (int len = 1; len <= 16; ++len) {
      for (int i = 0; i < spec.counts[len - 1]; ++i, ++k, ++code_) {
        code[spec.values[k]] = static_cast<std::uint32_t>(code_);
        size[spec.values[k]] = static_cast<std::uint8_t>(len);
      }
      code_ <<= 1;
    }
  }
};

// Number of bits in a magnitude: 5 gives 3. Zero is handled apart because __builtin_clz is
// undefined for it.
inline int bitLength(std::uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

// Band-by-band encoder for three-component (Y, Cb, Cr) pictures given as blue-green-red rows.
class Encoder {
 public:
  // `sampling` is 1 or 2 and applies in both directions. A `restartInterval` of 0 turns restart
  // markers off. The sink is held by reference and must outlive the encoder.
  Encoder(Sink& sink, std::uint32_t width, std::uint32_t height, int sampling, int scale, int restartInterval)
      : sink_(sink),
        width_(width),
        height_(height),
        hs_(sampling),
        vs_(sampling),
        restart_(restartInterval),
        dcY_(kDcLuma),
        dcC_(kDcChroma),
        acY_(kAcLuma),
        acC_(kAcChroma) {
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 64; ++k) {
        const int base = (t ? kChromaQuant : kLumaQuant)[k];
        // Scale 50 leaves a base entry as it is and larger scales quantise more coarsely: base 16
        // becomes 8 at scale 25 and 32 at 100. The ceiling of 255 is what one byte of the
        // quantisation table can hold.
        quantZz_[t][k] = static_cast<std::uint8_t>(std::clamp(scale * base / 50, 2, 255));
        // The transform leaves 2^(e(u) + e(v) - 4) c(u) c(v) of each coefficient's scale to
        // this multiplier (jpeg_dsp.h).
        static constexpr int kE[8] = {0, 2, 1, 2, 0, 2, 1, 2};
        // k runs in zig-zag order, as the file stores the table, while the multipliers go to the
        // natural position that fdctQuantBlock indexes. Both come from the same clamped divisor,
        // so a decoder multiplies by what was divided out here.
        const int u = kZigzag[k] / 8, v = kZigzag[k] % 8;
        // kE[u] + kE[v] - 4 runs from -4 to 0. The smallest divisors give the largest multipliers,
        // and the cap below keeps them within 16 bits.
        const double m = std::ldexp(scaleFactor(u) * scaleFactor(v) * 32768.0 / quantZz_[t][k], kE[u] + kE[v] - 4);
        mult_[t][kZigzag[k]] = static_cast<std::int16_t>(std::min(32767L, std::lround(m)));
      }
    mcuW_ = 8 * hs_;
    mcuH_ = 8 * vs_;
    // Rounded up to whole MCUs: a width of 17 becomes 24 at sampling 1 and 32 at sampling 2.
    paddedW_ = (width_ + mcuW_ - 1) / mcuW_ * mcuW_;
    y_.assign(std::size_t(paddedW_) * mcuH_, 0);
    cb_.assign(std::size_t(paddedW_) * mcuH_, 0);
    cr_.assign(std::size_t(paddedW_) * mcuH_, 0);
    // Half the padded width by 8 rows: one chroma block for each MCU of the band. Without
    // subsampling the full planes are used directly and these stay empty.
    if (hs_ == 2) {
      cbSub_.assign(std::size_t(paddedW_ / 2) * 8, 0);
      crSub_.assign(std::size_t(paddedW_ / 2) * 8, 0);
    }
  }

  // Rows in one MCU, 8 or 16. Every call to addBand but the last must bring this many, because
  // each call codes a complete row of MCUs.
  std::uint32_t bandRows() const { return mcuH_; }
  // The 64 divisors in zig-zag order, the order in which both containers store them.
  const std::uint8_t* quantTable(int t) const { return quantZz_[t]; }

  // One band of up to bandRows() rows (fewer only at the bottom of the picture).
  void addBand(const std::uint8_t* const* rows, std::uint32_t n) {
    // n must be at least 1, since n - 1 picks the row to repeat. The whole band is filled even
    // when n is smaller, so no samples from the previous band remain in it.
    for (std::uint32_t r = 0; r < mcuH_; ++r) {
      const std::uint8_t* src = rows[std::min(r, n - 1)];  // rows below the picture repeat the last
      std::int16_t* y = &y_[std::size_t(r) * paddedW_];
      std::int16_t* cb = &cb_[std::size_t(r) * paddedW_];
      std::int16_t* cr = &cr_[std::size_t(r) * paddedW_];
      bgrToYccRow(src, y, cb, cr, width_);
      // Repeating the last column fills the partial MCU without adding an artificial edge to its
      // blocks. For width 17 and sampling 2, columns 17 to 31 copy column 16.
      for (std::uint32_t x = width_; x < paddedW_; ++x)
        y[x] = y[width_ - 1], cb[x] = cb[width_ - 1], cr[x] = cr[width_ - 1];
    }
    const std::int16_t* cbPlane = cb_.data();
    const std::int16_t* crPlane = cr_.data();
    std::size_t chromaStride = paddedW_;
    if (hs_ == 2) {  // chroma of each 2 x 2 block averaged
      chromaStride = paddedW_ / 2;
      for (int p = 0; p < 2; ++p) {
        const std::int16_t* src = p ? cr_.data() : cb_.data();
        std::int16_t* dst = p ? crSub_.data() : cbSub_.data();
        for (std::uint32_t r = 0; r < mcuH_ / 2; ++r) {
          const std::int16_t* a = src + std::size_t(2 * r) * paddedW_;
          downsampleRow(a, a + paddedW_, dst + std::size_t(r) * chromaStride, chromaStride);
        }
      }
      cbPlane = cbSub_.data();
      crPlane = crSub_.data();
    }
    // The interleaved order a decoder expects: the luma blocks of the MCU left to right and top to
    // bottom, then one Cb and one Cr block. At sampling 2 that is four luma blocks, six in all,
    // and it has to agree with the sampling factors in the headers.
    for (std::uint32_t mx = 0; mx < paddedW_ / mcuW_; ++mx) {
      // The mcus_ > 0 test keeps a marker from preceding the first MCU. The count runs on across
      // bands, so an interval need not match a row of MCUs.
      if (restart_ && mcus_ > 0 && mcus_ % restart_ == 0) writeRestart();
      ++mcus_;
      for (int by = 0; by < vs_; ++by)
        for (int bx = 0; bx < hs_; ++bx)
          encodeBlock(&y_[std::size_t(by) * 8 * paddedW_ + mx * mcuW_ + bx * 8], paddedW_, 0, predY_, dcY_, acY_);
      encodeBlock(cbPlane + mx * 8, chromaStride, 1, predCb_, dcC_, acC_);
      encodeBlock(crPlane + mx * 8, chromaStride, 1, predCr_, dcC_, acC_);
    }
    // Counts real rows, not the repeated ones, so that finish() can compare the total with the
    // picture's height.
    rowsDone_ += n;
  }

  // Pads the last byte with 1-bits and flushes; the rows still missing decide the status.
  int finish() {
    padBits();
    flushOut();
    return rowsDone_ < height_ ? kImgErrRowsMissing : kImgOk;
  }

 private:
  // Codes one block: the DC value as a difference from the same component's previous block, then
  // the AC values as zero runs with magnitudes. `pred` is that component's running predictor and
  // is updated here, so blocks must arrive in scan order.
  void encodeBlock(const std::int16_t* src, std::size_t stride, int table, int& pred, const HuffCodes& dc,
                   const HuffCodes& ac) {
    alignas(32) std::int16_t q[64];
    std::uint64_t nonzero = fdctQuantBlock(src, stride, mult_[table], q);
    const int diff = q[0] - pred;
    pred = q[0];
    const int dcBits = bitLength(static_cast<std::uint32_t>(diff < 0 ? -diff : diff));
    // A negative value is sent as the low bits of value - 1. For diff = -5 the length is 3 and -6
    // & 7 gives 010, the complement of 5. A zero difference sends just the code for length 0.
    putBits(dc.code[dcBits] << dcBits | (static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << dcBits) - 1)),
            dc.size[dcBits] + dcBits);
    // DC is already coded. With its bit cleared the loop below jumps from one non-zero AC position
    // to the next, and `last` = 0 stands for the DC position.
    nonzero &= ~std::uint64_t(1);
    int last = 0;
    while (nonzero) {
      const int k = __builtin_ctzll(nonzero);
      nonzero &= nonzero - 1;
      int run = k - last - 1;
      // A symbol has four bits for the run, so each 0xF0 stands for sixteen zeros. With the first
      // non-zero value at k = 20, the run of 19 becomes one 0xF0 and a run of 3.
      while (run > 15) {
        putBits(ac.code[0xF0], ac.size[0xF0]);
        run -= 16;
      }
      // The mask is in zig-zag order but q is in natural order, hence the lookup. Values are at
      // most 1023 in magnitude, so nb is at most 10.
      const int v = q[kZigzag[k]];
      const int nb = bitLength(static_cast<std::uint32_t>(v < 0 ? -v : v));
      const int sym = run << 4 | nb;
      putBits(ac.code[sym] << nb | (static_cast<std::uint32_t>(v < 0 ? v - 1 : v) & ((1u << nb) - 1)),
              ac.size[sym] + nb);
      last = k;
    }
    // The end-of-block code stands for the zeros after the last coded value. A block whose
    // position 63 is non-zero is already complete and must not carry it.
    if (last != 63) putBits(ac.code[0], ac.size[0]);
  }

  // `code` must have no bits set above `size`. At most 31 bits are pending on entry and the
  // longest addition is a 16-bit code with 10 value bits, so acc_ holds at most 57 of its 64 bits.
  void putBits(std::uint32_t code, int size) {
    acc_ = (acc_ << size) | code;
    bits_ += size;
    if (bits_ >= 32) emitBytes();
  }

  // Moves whole bytes from the accumulator to the buffer and leaves at most 7 bits pending. The
  // shortcut handles 32 bits together; otherwise, and for what remains after it, the loop goes
  // byte by byte.
  void emitBytes() {
    // Four whole bytes without 0xFF among them go out at once.
    if (bits_ >= 32 && n_ + 4 <= sizeof buf_) {
      const auto w = static_cast<std::uint32_t>(acc_ >> (bits_ - 32));
      const std::uint32_t x = ~w;  // a zero byte here is an 0xFF byte of w
      if (((x - 0x01010101u) & ~x & 0x80808080u) == 0) {
        // The oldest bits are the top ones of w and must come first in the stream, so the word is
        // swapped before a little-endian store.
        const std::uint32_t be = __builtin_bswap32(w);
        std::memcpy(buf_ + n_, &be, 4);
        n_ += 4;
        bits_ -= 32;
        acc_ &= (std::uint64_t(1) << bits_) - 1;
        if (n_ == sizeof buf_) flushOut();
      }
    }
    while (bits_ >= 8) {
      const auto b = static_cast<std::uint8_t>(acc_ >> (bits_ - 8));
      out(b);
      // A zero after each 0xFF data byte keeps a decoder from taking it for a marker.
      if (b == 0xFF) out(0);
      bits_ -= 8;
    }
    // Drops the bits already sent, so that the next shift in putBits cannot carry them along.
    acc_ &= (std::uint64_t(1) << bits_) - 1;
  }

  void padBits() {
    // With 3 bits pending in the last byte, five 1-bits are added. Nothing is added when the data
    // already ends on a byte boundary.
    if (bits_ & 7) putBits((1u << (8 - (bits_ & 7))) - 1, 8 - (bits_ & 7));
    emitBytes();
  }

  // The marker must start on a byte boundary and goes through out() directly, so its 0xFF is not
  // stuffed. Marker numbers cycle from 0 to 7, and the DC predictors restart from 0 as the
  // decoder's do.
  void writeRestart() {
    padBits();
    out(0xFF);
    out(static_cast<std::uint8_t>(0xD0 + (restarts_++ & 7)));
    predY_ = predCb_ = predCr_ = 0;
  }

  // Flushing as soon as the buffer fills keeps n_ below its size between calls, so the store needs
  // no check beforehand.
  void out(std::uint8_t b) {
    buf_[n_++] = b;
    if (n_ == sizeof buf_) flushOut();
  }
  void flushOut() {
    if (n_) sink_.write(buf_, n_);
    n_ = 0;
  }

  Sink& sink_;
  std::uint32_t width_, height_;
  int hs_, vs_, restart_;
  std::uint32_t mcuW_ = 8, mcuH_ = 8, paddedW_ = 0;
  HuffCodes dcY_, dcC_, acY_, acC_;
  std::uint8_t quantZz_[2][64];
  alignas(32) std::int16_t mult_[2][64];
  std::vector<std::int16_t> y_, cb_, cr_, cbSub_, crSub_;
  int predY_ = 0, predCb_ = 0, predCr_ = 0;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
  std::uint32_t mcus_ = 0, restarts_ = 0, rowsDone_ = 0;
  std::uint8_t buf_[8192];
  std::size_t n_ = 0;
};

void putHuffSpec(OutBuffer& out, const HuffSpec& s) {
  out.put(s.counts, 16);
  out.put(s.values, static_cast<std::size_t>(s.valueCount));
}

// Writes everything ahead of the entropy-coded data. Each segment length counts its own two bytes
// but not the marker: the quantisation segment's 0x84 is 2 + 2 x (1 + 64). Multi-byte values are
// big-endian, and the frame header keeps the low 16 bits of w and h, so the caller has to bound
// them.
void writeJfifHeader(OutBuffer& out, const Encoder& enc, std::uint32_t w, std::uint32_t h, int sampling, int restart) {
  static const std::uint8_t kApp0[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F',  'I', 'F',
                                       0,    1,    0,    1,    0,    0x48, 0,   0x48, 0,   0};
  static const std::uint8_t kCom[] = {0xFF, 0xFE, 0x00, 0x0C, 'J', 'P', 'E', 'G', ' ', 'J', 'F', 'I', 'F', 0};
  out.put(kApp0, sizeof kApp0);
  out.put(kCom, sizeof kCom);
  out.put(kCom, sizeof kCom);
  const std::uint8_t dqt[] = {0xFF, 0xDB, 0x00, 0x84};
  out.put(dqt, sizeof dqt);
  for (int t = 0; t < 2; ++t) {
    out.put(static_cast<std::uint8_t>(t));
    out.put(enc.quantTable(t), 64);
  }
  if (restart) {
    const std::uint8_t dri[] = {
        0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(restart >> 8), static_cast<std::uint8_t>(restart)};
    out.put(dri, sizeof dri);
  }
  // A single segment holds all four tables. Its length is fixed at 418 = 2 + 4 x 17 + 348, so the
  // four value lists must total 348 bytes.
  const std::uint8_t dht[] = {0xFF, 0xC4, 0x01, 0xA2};
  out.put(dht, sizeof dht);
  out.put(0x00), putHuffSpec(out, kDcLuma);
  out.put(0x01), putHuffSpec(out, kDcChroma);
  out.put(0x10), putHuffSpec(out, kAcLuma);
  out.put(0x11), putHuffSpec(out, kAcChroma);
  const std::uint8_t sof[] = {0xFF,
                              0xC0,
                              0x00,
                              17,
                              8,
                              static_cast<std::uint8_t>(h >> 8),
                              static_cast<std::uint8_t>(h),
                              static_cast<std::uint8_t>(w >> 8),
                              static_cast<std::uint8_t>(w),
                              3,
                              1,
                              static_cast<std::uint8_t>(sampling * 16 + sampling),
                              0,
                              2,
                              0x11,
                              1,
                              3,
                              0x11,
                              1};
  out.put(sof, sizeof sof);
  static const std::uint8_t sos[] = {0xFF, 0xDA, 0x00, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  out.put(sos, sizeof sos);
}

// Feeds the picture to the encoder a band at a time, top row first, as blue-green-red rows.
void feedRows(const Image& img, Encoder& enc) {
  const std::uint32_t band = enc.bandRows();
  std::vector<const std::uint8_t*> rows(band);
  // Rows already in blue-green-red order are passed by pointer without a copy. Otherwise one
  // band's worth of converted rows is reused, which works because addBand is done with them when
  // it returns.
  const bool asStored = (img.flags & IMG_BGR) && !(img.flags & IMG_YCBCR);
  std::vector<std::uint8_t> converted(asStored ? 0 : std::size_t(band) * img.width * 3);
  for (std::uint32_t y0 = 0; y0 < img.height; y0 += band) {
    const std::uint32_t n = std::min(band, img.height - y0);
    for (std::uint32_t r = 0; r < n; ++r) {
      const std::uint8_t* src = img.RowPointer(y0 + r);
      if (asStored) {
        rows[r] = src;
        continue;
      }
      // Red-green-blue or Y, Cb, Cr rows are put into the encoder's blue-green-red order first.
      std::uint8_t* dst = &converted[std::size_t(r) * img.width * 3];
      for (std::uint32_t x = 0; x < img.width; ++x) {
        const std::uint8_t* p = src + 3 * x;
        std::uint8_t rgb[3];
        if (img.flags & IMG_YCBCR)
          yccToRgb(p[0], p[1], p[2], rgb);
        else
          rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
        dst[3 * x] = rgb[2], dst[3 * x + 1] = rgb[1], dst[3 * x + 2] = rgb[0];
      }
      rows[r] = dst;
    }
    enc.addBand(rows.data(), n);
  }
}

// The TIFF file around one tile of entropy-coded data.
int writeTiff(OutBuffer& out, const Encoder& enc, std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t tl,
              int sampling, int restart, const std::vector<std::uint8_t>& tile) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> data;  // the values, little-endian
  };
  // Keeps the low 16 bits of each value, which is why Write_JPEG refuses TIFF tiles larger than
  // 65535 on a side.
  auto shorts = [](std::initializer_list<std::uint32_t> v) {
    std::vector<std::uint8_t> d;
    for (auto x : v) d.push_back(static_cast<std::uint8_t>(x)), d.push_back(static_cast<std::uint8_t>(x >> 8));
    return d;
  };
  auto longs = [](std::initializer_list<std::uint32_t> v) {
    std::vector<std::uint8_t> d(4 * v.size());
    std::size_t i = 0;
    for (auto x : v) putLe32(&d[4 * i++], x);
    return d;
  };
  constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;
  // Tables after the directory's deferred values: quantisation 0 and 1, DC 0 and 1, AC 0 and 1.
  std::vector<std::uint8_t> tables;
  // Offsets from the start of `tables`; the file position is added once the directory's size is
  // known.
  std::uint32_t tableAt[6];
  auto addTable = [&](int i, const std::uint8_t* p, std::size_t n) {
    tableAt[i] = static_cast<std::uint32_t>(tables.size());
    tables.insert(tables.end(), p, p + n);
  };
  addTable(0, enc.quantTable(0), 64);
  addTable(1, enc.quantTable(1), 64);
  const HuffSpec* specs[4] = {&kDcLuma, &kDcChroma, &kAcLuma, &kAcChroma};
  for (int i = 0; i < 4; ++i) {
    std::vector<std::uint8_t> t(specs[i]->counts, specs[i]->counts + 16);
    t.insert(t.end(), specs[i]->values, specs[i]->values + specs[i]->valueCount);
    addTable(2 + i, t.data(), t.size());
  }
  std::vector<Entry> e = {
      {254, kLong, 1, longs({0})},
      {256, kLong, 1, longs({w})},
      {257, kLong, 1, longs({h})},
      {258, kShort, 3, shorts({8, 8, 8})},
      {259, kLong, 1, longs({6})},
      {262, kShort, 1, shorts({6})},
      {277, kShort, 1, shorts({3})},
      {282, kRational, 1, longs({72, 1})},
      {283, kRational, 1, longs({72, 1})},
      {284, kShort, 1, shorts({1})},
      {296, kShort, 1, shorts({2})},
      {322, kShort, 1, shorts({tw})},
      {323, kShort, 1, shorts({tl})},
      {324, kLong, 1, {}},  // tile offset, known once the layout is
      {325, kLong, 1, longs({static_cast<std::uint32_t>(tile.size())})},
      {512, kShort, 1, shorts({0})},
      {515, kShort, 1, shorts({static_cast<std::uint32_t>(restart)})},
      {519, kLong, 3, {}},
      {520, kLong, 3, {}},
      {521, kLong, 3, {}},
      {274, kShort, 1, shorts({1})},
      {528, kShort, 1, shorts({2})},
      {530, kShort, 2, shorts({static_cast<std::uint32_t>(sampling), static_cast<std::uint32_t>(sampling)})},
      {532, kRational, 6, longs({0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1})},
  };
  // Readers expect the directory in ascending tag order.
  std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  // The tag must be in the list, as the result of the search is dereferenced unchecked.
  auto entry = [&](std::uint16_t tag) -> Entry& {
    return *std::find_if(e.begin(), e.end(), [&](const Entry& x) { return x.tag == tag; });
  };
  // Header, entry count, 12 bytes per entry and the link to the next directory: 24 entries end at
  // 8 + 2 + 288 + 4 = 302.
  const std::uint32_t dirEnd = 8 + 2 + 12 * static_cast<std::uint32_t>(e.size()) + 4;
  std::uint32_t deferred = 0;
  // Values longer than 4 bytes go after the directory. Tags 519 to 521 are still empty here, so
  // their size is taken from the count, 12 bytes each; otherwise the tables' position would come
  // out too low.
  for (const auto& x : e)
    if (x.data.size() > 4 || (x.data.empty() && x.count > 1))
      deferred += static_cast<std::uint32_t>(x.count > 1 && x.data.empty() ? 4 * x.count : x.data.size());
  const std::uint32_t tablesAt = dirEnd + deferred;
  const std::uint32_t tileAt = tablesAt + static_cast<std::uint32_t>(tables.size());
  entry(324).data = longs({tileAt});
  // One offset per component: Y has its own table, while Cb and Cr share the second one.
  entry(519).data = longs({tablesAt + tableAt[0], tablesAt + tableAt[1], tablesAt + tableAt[1]});
  entry(520).data = longs({tablesAt + tableAt[2], tablesAt + tableAt[3], tablesAt + tableAt[3]});
  entry(521).data = longs({tablesAt + tableAt[4], tablesAt + tableAt[5], tablesAt + tableAt[5]});

  static const std::uint8_t kHeader[8] = {0x49, 0x49, 0x2A, 0, 8, 0, 0, 0};
  out.put(kHeader, 8);
  out.le16(static_cast<std::uint32_t>(e.size()));
  // Deferred values get their offsets in the order they are written below. Together they must fill
  // exactly `deferred` bytes, or the table and tile offsets would be wrong.
  std::uint32_t next = dirEnd;
  std::vector<const Entry*> later;
  for (const auto& x : e) {
    out.le16(x.tag);
    out.le16(x.type);
    out.le32(x.count);
    if (x.data.size() <= 4) {
      std::uint8_t v[4] = {};
      std::memcpy(v, x.data.data(), x.data.size());
      out.put(v, 4);
    } else {
      out.le32(next);
      next += static_cast<std::uint32_t>(x.data.size());
      later.push_back(&x);
    }
  }
  out.le32(0);
  for (const Entry* x : later) out.put(x->data.data(), x->data.size());
  out.put(tables.data(), tables.size());
  out.put(tile.data(), tile.size());
  return out.finish();
}

}  // namespace
}  // namespace detail::jpeg

// Odd modes write JFIF and even ones TIFF; 3 and 4 halve the chroma in both directions. The
// arguments are checked before any output is begun.
int Image::Write_JPEG(const char* path, tStreamAble* stream, std::uint16_t scale, std::uint16_t mode) {
  using namespace detail;
  if (!path && !stream) return kImgErrOpenWrite;
  if (bitsPerPixel != 24) {
    // The copy has 24 bits per pixel, so the call recurses once at most. The row code depends on
    // three bytes per pixel.
    Image copy(*this, IMG_BGR, 24, width, height);
    if (copy.empty()) return kImgErrNoMemory;
    return copy.Write_JPEG(path, stream, scale, mode);
  }
  if (mode < 1 || mode > 6) return kImgErrUnsupported;
  if (scale < 2 || scale > 255) return kImgErrScale;
  if (empty() || width > kMaxDimension || height > kMaxDimension) return kImgErrGeometry;
  const int sampling = (mode == 3 || mode == 4) ? 2 : 1;
  const bool tiff = mode % 2 == 0;
  const std::uint32_t mcu = 8 * sampling;
  const std::uint32_t tw = (width + mcu - 1) / mcu * mcu, tl = (height + mcu - 1) / mcu * mcu;
  if (tiff && (tw > 65535 || tl > 65535)) return kImgErrGeometry;  // tile sizes are 16-bit fields

  return withOutput<tFileStream>(path, stream, [&](tStreamAble& s) {
    OutBuffer out(s);
    if (!tiff) {
      jpeg::StreamSink sink(out);
      // The encoder holds over 13 KB of code tables and output buffer within itself, so it is put
      // on the heap.
      auto enc = std::make_unique<jpeg::Encoder>(sink, width, height, sampling, scale, 0);
      jpeg::writeJfifHeader(out, *enc, width, height, sampling, 0);
      jpeg::feedRows(*this, *enc);
      // finish() has to come before the end marker, since it moves the last buffered bytes into
      // `out`. If it reports missing rows, no end marker is written.
      if (int st = enc->finish(); st != kImgOk) return st;
      out.put(0xFF);
      out.put(0xD9);
      return out.finish();
    }
    // The whole picture is coded first, as a single tile of tw x tl, because writeTiff needs its
    // final size for the directory.
    jpeg::VectorSink tile;
    auto enc = std::make_unique<jpeg::Encoder>(tile, width, height, sampling, scale, 0);
    jpeg::feedRows(*this, *enc);
    if (int st = enc->finish(); st != kImgOk) return st;
    return jpeg::writeTiff(out, *enc, width, height, tw, tl, sampling, 0, tile.bytes);
  });
}

}  // namespace imagekit
