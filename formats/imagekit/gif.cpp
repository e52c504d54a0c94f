// GIF reader (first image of a GIF87a or GIF89a file) and GIF87a writer, each with its own LZW
// coder. All coder state lives in the objects of one call.
#include <cstring>
#include <memory>
#include <vector>

#include "formats/imagekit/codecs.h"
#include "formats/imagekit/color.h"

namespace imagekit::detail {

namespace {

// Variable-length-code LZW decoder over the image's data sub-blocks, one pixel at a time.
class LzwDecoder {
 public:
  // With minSize 2, codes 0 to 3 are pixels, 4 clears the table, 5 ends the data and strings are
  // numbered from 6.
  LzwDecoder(ByteReader& in, int minSize) : in_(in), minSize_(minSize), clear_(1 << minSize), end_(clear_ + 1) {}

  int status() const { return status_; }
  void fail(int s) {
    if (status_ == kImgOk) status_ = s;
  }

  // Returns one pixel per call. A code that stands for several pixels is unwound once, and the
  // pixels after the first wait in stack_. It returns a value even after an error, so callers must
  // check status().
  int next() {
    if (first_) {
      first_ = false;
      return afterClear();
    }
    if (sp_ > 0) return stack_[--sp_];
    int code = readCode();
    if (code == clear_) return afterClear();
    if (code == end_) {
      if (!ended_) drainBlocks();
      fail(kImgErrRead);  // the data ended before the last pixel
      return 0;
    }
    // A code equal to next_ names the string this step is about to add. With minSize 2 and codes
    // 4, 1, 6, the 6 means string 1 plus its own first pixel, so three pixels of 1 come out in
    // all.
    bool notYetDefined = code == next_;
    if (code > next_) {
      fail(kImgErrLzwCode);
      code = 0;
      notYetDefined = true;
    }
    int c = code;
    if (notYetDefined) {  // the previous string and its own first character
      stack_[sp_++] = static_cast<std::uint8_t>(firstChar_);
      c = prev_;
    }
    // The walk runs from the last pixel to the first, and the stack restores the order. It ends at
    // a literal, the string's first pixel, which is returned without being pushed.
    while (c >= clear_ && sp_ < kTable) {
      stack_[sp_++] = suffix_[c];
      c = prefix_[c];
    }
    firstChar_ = c & 0xFF;
    // Once 4096 codes exist, the table and the 12-bit width stay as they are until a clear code.
    if (next_ < kTable) {
      prefix_[next_] = static_cast<std::uint16_t>(prev_);
      suffix_[next_] = static_cast<std::uint8_t>(firstChar_);
      if (++next_ == limit_ && width_ < 12) {
        ++width_;
        limit_ <<= 1;
      }
    }
    prev_ = code;
    return firstChar_;
  }

  // Skips whatever is left of the data sub-blocks.
  void drainBlocks() {
    while (!ended_) {
      const int n = in_.byte();
      if (n <= 0 || !in_.skip(static_cast<std::size_t>(n))) ended_ = true;
    }
  }

 private:
  static constexpr int kTable = 4096;

  // acc_ and bits_ are not reset, because the bit stream runs on across a clear code.
  int afterClear() {
    width_ = minSize_ + 1;
    limit_ = 2 * clear_;
    next_ = clear_ + 2;
    sp_ = 0;
    int code;
    do code = readCode();
    while (code == clear_);
    // Only a literal can follow a clear, since the table holds no strings yet; an end code here is
    // an error too.
    if (code > clear_) {
      fail(kImgErrLzwCode);
      code = 0;
    }
    prev_ = firstChar_ = code;
    return code;
  }

  // Takes width_ bits, lowest first, across sub-block borders. At width 3, byte 0x4C gives 4, then
  // 1, and its top two bits wait for the next byte. An empty block or the end of input reads as
  // end_.
  int readCode() {
    while (bits_ < width_) {
      if (blockLeft_ == 0) {
        const int n = ended_ ? -1 : in_.byte();
        if (n <= 0) {
          ended_ = true;
          return end_;
        }
        blockLeft_ = n;
      }
      const int b = in_.byte();
      if (b < 0) {
        ended_ = true;
        return end_;
      }
      --blockLeft_;
      acc_ |= std::uint32_t(b) << bits_;
      bits_ += 8;
    }
    const int code = static_cast<int>(acc_ & ((1u << width_) - 1));
    acc_ >>= width_;
    bits_ -= width_;
    return code;
  }

  ByteReader& in_;
  const int minSize_, clear_, end_;
  int width_ = 0, limit_ = 0, next_ = 0;
  int prev_ = 0, firstChar_ = 0;
  bool first_ = true, ended_ = false;
  int status_ = kImgOk;
  std::uint32_t acc_ = 0;
  int bits_ = 0, blockLeft_ = 0;
  std::uint16_t prefix_[kTable] = {};
  std::uint8_t suffix_[kTable] = {};
  std::uint8_t stack_[kTable + 1] = {};
  int sp_ = 0;
};

bool readTable(ByteReader& in, int packed, Image& img) {
  // The largest value, 7, gives 3 << 8 = 768 bytes, exactly the whole palette. Entries past a
  // shorter table keep what they had.
  const std::size_t bytes = 3u << ((packed & 7) + 1);
  const std::uint8_t* t = in.take(bytes);
  if (!t) return false;
  std::memcpy(img.palette, t, bytes);
  return true;
}

}  // namespace

int readGif(Image& img, ByteReader& in, std::uint16_t flags) {
  const bool grayWanted = (flags & (IMG_PALETTE | IMG_GRAY)) == (IMG_PALETTE | IMG_GRAY);
  flags &= ~IMG_BGR;
  const std::uint8_t* sig = in.take(6);
  if (!sig) return kImgErrShortHeader;
  if ((sig[3] != '8') || (sig[4] != '7' && sig[4] != '9') || sig[5] != 'a') return kImgErrBadField;
  const std::uint8_t* screen = in.take(7);
  if (!screen) return kImgErrRead;
  int depth = 8;
  bool table = false;
  if (screen[4] & 0x80) {
    if (!readTable(in, screen[4], img)) return kImgErrRead;
    depth = (screen[4] & 7) + 1;
    table = true;
  }
  // Extensions are stepped over by their sub-block lengths, so nothing in them affects the
  // picture. A byte that is no known marker is skipped by itself.
  for (;;) {
    const int b = in.byte();
    if (b < 0) return kImgErrRead;  // no image before the end of the file
    if (b == 0x3B) return kImgErrNoImage;
    if (b == 0x2C) break;
    if (b == 0x21) {
      in.byte();  // label
      for (;;) {
        const int n = in.byte();
        if (n <= 0 || !in.skip(static_cast<std::size_t>(n))) break;
      }
    }
  }
  const std::uint8_t* desc = in.take(9);
  if (!desc) return kImgErrRead;
  const std::uint32_t width = le16(desc + 4), height = le16(desc + 6);
  const bool interlaced = (desc[8] & 0x40) != 0;
  // A local table overwrites the global one from entry 0, and depth then follows the local table.
  if (desc[8] & 0x80) {
    if (!readTable(in, desc[8], img)) return kImgErrRead;
    depth = (desc[8] & 7) + 1;
    table = true;
  }
  const int minSize = in.byte();
  if (minSize < 0) return kImgErrRead;
  // The first codes are minSize + 1 bits wide, so 11 is the largest value that fits 12-bit codes.
  if (minSize < 2 || minSize > 11) return kImgErrLzwSize;
  if (width == 0 || height == 0) return kImgErrBadField;

  std::uint8_t grayOf[256];
  if (grayWanted) {
    for (int i = 0; i < 256; ++i)
      grayOf[i] = static_cast<std::uint8_t>(lumaOf(img.palette[i][0], img.palette[i][1], img.palette[i][2]));
    flags &= ~(IMG_PALETTE | IMG_GRAY);
  }
  // Gray output is always one byte per pixel, so a two-colour picture gets its gray levels too.
  const bool packed = depth == 1 && !grayWanted;
  std::uint8_t savedPalette[256][3];
  // Allocate may write a standard palette over the table just read, depending on the flags, so the
  // table is set aside and restored.
  std::memcpy(savedPalette, img.palette, sizeof savedPalette);
  auto decoder = std::make_unique<LzwDecoder>(in, minSize);
  if (img.Allocate(packed ? 1 : 8, width, height, flags | (table ? IMG_PALETTE : 0)) != kImgOk) return kImgErrNoPixels;
  std::memcpy(img.palette, savedPalette, sizeof savedPalette);

  // The packed case writes only the set bits and so relies on Allocate giving zeroed rows; x = 10
  // sets 0x20 in byte 1.
  auto decodeRow = [&](std::uint32_t y) {
    std::uint8_t* row = img.RowPointer(y);
    if (packed) {
      for (std::uint32_t x = 0; x < width; ++x)
        if (decoder->next() & 1) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    } else if (grayWanted) {
      // The mask keeps the index inside grayOf: with minSize above 8 a literal can exceed 255.
      for (std::uint32_t x = 0; x < width; ++x) row[x] = grayOf[decoder->next() & 0xFF];
    } else {
      for (std::uint32_t x = 0; x < width; ++x) row[x] = static_cast<std::uint8_t>(decoder->next());
    }
    return decoder->status();
  };
  if (!interlaced) {
    for (std::uint32_t y = 0; y < height; ++y)
      if (int s = decodeRow(y); s < 0) return s;
  } else {
    // For a height of 10 the rows arrive as 0 8, then 4, then 2 6, then 1 3 5 7 9.
    static const std::uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (std::uint32_t y = start[pass]; y < height; y += step[pass])
        if (int s = decodeRow(y); s < 0) return s;
  }
  if (grayWanted) {
    setGrayRamp(img.palette);
    img.flags |= IMG_PALETTE | IMG_GRAY;
  }
  return kImgOk;
}

namespace {

// GIF flavour of LZW: codes least significant bit first, open-addressing hash of 5003 slots.
class LzwEncoder {
 public:
  LzwEncoder(OutBuffer& out, int minSize) : out_(out), initWidth_(minSize + 1), clear_(1 << minSize), end_(clear_ + 1) {
    width_ = initWidth_;
    maxCode_ = (1 << width_) - 1;
    next_ = clear_ + 2;
    clearTable();
    emit(clear_);
  }

  // prefix_ is the code of the string matched so far. While that string plus c is in the table,
  // nothing is written; otherwise prefix_ goes out, the longer string gets a number and c starts
  // the next match.
  void add(int c) {
    if (prefix_ < 0) {
      prefix_ = c;
      return;
    }
    // One subtraction is enough: the largest sum is 255 * 16 + 4095 = 8175, which wraps to 3172.
    int slot = (c << 4) + prefix_;
    if (slot >= kSlots) slot -= kSlots;
    if (code_[slot]) {
      if (pre_[slot] == prefix_ && suf_[slot] == c) {
        prefix_ = code_[slot];
        return;
      }
      // 5003 is prime, so any step reaches every slot, and at most 4090 are in use, so the probe
      // finds the string or a free slot.
      const int step = slot == 0 ? 1 : kSlots - slot;
      for (;;) {
        slot -= step;
        if (slot < 0) slot += kSlots;
        if (!code_[slot]) break;
        if (pre_[slot] == prefix_ && suf_[slot] == c) {
          prefix_ = code_[slot];
          return;
        }
      }
    }
    emit(prefix_);
    if (next_ < 4096) {
      code_[slot] = static_cast<std::uint16_t>(next_++);
      pre_[slot] = static_cast<std::uint16_t>(prefix_);
      suf_[slot] = static_cast<std::uint8_t>(c);
    } else {
      clearTable();
      next_ = clear_ + 2;
      // The clear code must go out at the old width, which the reader still uses; the width is
      // reset only afterwards.
      emit(clear_);
      width_ = initWidth_;
      maxCode_ = (1 << width_) - 1;
    }
    prefix_ = c;
  }

  // Call once, after the last pixel. The empty block that closes the data is left to writeGif.
  void finish() {
    if (prefix_ >= 0) emit(prefix_);
    emit(end_);
    if (bits_ > 0) block(static_cast<std::uint8_t>(acc_));
    if (n_ > 0) {
      out_.put(static_cast<std::uint8_t>(n_));
      out_.put(buf_, n_);
    }
  }

 private:
  static constexpr int kSlots = 5003;

  // Zero marks a free slot, as string codes start at 6 or higher. pre_ and suf_ are read only
  // where code_ is set, so they need no clearing.
  void clearTable() { std::memset(code_, 0, sizeof code_); }

  void block(std::uint8_t b) {
    buf_[n_++] = b;
    if (n_ == 255) {
      out_.put(255);
      out_.put(buf_, 255);
      n_ = 0;
    }
  }

  void emit(int code) {
    acc_ |= std::uint32_t(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      block(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
    // This runs before add() stores the new entry, because the reader is one entry behind. With
    // minSize 2, three codes after the clear take 3 bits and the fourth takes 4. At 12 bits the
    // limit of 4096 stops further growth.
    if (next_ > maxCode_) {
      ++width_;
      maxCode_ = width_ == 12 ? 4096 : (1 << width_) - 1;
    }
  }

  OutBuffer& out_;
  const int initWidth_, clear_, end_;
  int width_, maxCode_, next_;
  int prefix_ = -1;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
  std::uint8_t buf_[255];
  std::size_t n_ = 0;
  std::uint16_t code_[kSlots];
  std::uint16_t pre_[kSlots];
  std::uint8_t suf_[kSlots];
};

}  // namespace

int writeGif(const Image& img, tStreamAble& stream) {
  const int b = img.bitsPerPixel;
  if (img.empty() || (b != 1 && b != 2 && b != 4 && b != 8)) return kImgErrGeometry;
  // The format's smallest code size is 2, so one-bit pictures use it as well.
  const int minSize = b < 2 ? 2 : b;
  OutBuffer out(stream);
  out.put("GIF87a", 6);
  out.le16(img.width);
  out.le16(img.height);
  // Gives 0xF7 for 8 bits and 0x80 for 1 bit: table present, then b - 1 as both colour resolution
  // and table size.
  out.put(static_cast<std::uint8_t>(((b - 1) | 8) << 4 | (b - 1)));
  out.put(0);
  out.put(0);
  out.put(img.palette, 3u << b);  // the 2^b entries the header announces
  out.put(0x2C);
  out.le16(0);
  out.le16(0);
  out.le16(img.width);
  out.le16(img.height);
  out.put(0);
  out.put(static_cast<std::uint8_t>(minSize));
  auto enc = std::make_unique<LzwEncoder>(out, minSize);
  for (std::uint32_t y = 0; y < img.height && !out.failed(); ++y) {
    const std::uint8_t* row = img.RowPointer(y);
    if (b == 8) {
      for (std::uint32_t x = 0; x < img.width; ++x) enc->add(row[x]);
    } else {  // packed pixels, most significant first
      const int perByte = 8 / b;
      for (std::uint32_t x = 0; x < img.width; ++x) {
        const int shift = 8 - b * (1 + static_cast<int>(x % perByte));
        enc->add((row[x / perByte] >> shift) & ((1 << b) - 1));
      }
    }
  }
  enc->finish();
  out.put(0);
  out.put(0x3B);
  return out.finish();
}

}  // namespace imagekit::detail
