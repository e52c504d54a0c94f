// CImage's rotations, mirrors and colour reduction, to a new BMP file or to a packed DIB.
#include <algorithm>
#include <cstring>

#include "apps/scansrc/image.h"
#include "apps/scansrc/image_errors.h"
#include "apps/scansrc/progress.h"
#include "platform/core/atomic_file.h"

namespace scansrc {

namespace {

// Where destination row r (from the top) starts in the source and how it walks: pixel x of the
// row is source (row sr0 + x * dsr, column sc0 + x * dsc), rows counted from the top.
struct Walk {
  // Each step is -1, 0 or 1 and exactly one of the two is nonzero, so a destination row follows
  // either one source row or one source column.
  std::int64_t sr0, sc0;
  int dsr, dsc;
};

// Codes whose destination rows run along source columns, so that width and height change places.
bool byColumns(std::uint16_t code) { return code == 1 || code == 4 || code == 0x81 || code == 0x84; }

// Code 1 reads the last column downwards into the top row, a quarter turn counter-clockwise; code
// 4 reads the first column upwards, the clockwise one. With w = 4 and h = 3, code 1 gives row 0
// the pixels (0,3), (1,3) and (2,3), as row and column. Codes 0x81 and 0x84 take the same columns
// as 4 and 1 but walk them the other way.
Walk walkFor(std::uint16_t code, std::int64_t r, std::int64_t w, std::int64_t h) {
  switch (code) {
    case 1: return {0, w - 1 - r, 1, 0};
    case 2: return {h - 1 - r, w - 1, 0, -1};
    case 4: return {h - 1, r, -1, 0};
    case 0x80: return {r, w - 1, 0, -1};
    case 0x81: return {0, r, 1, 0};
    case 0x82: return {h - 1 - r, 0, 0, 1};
    case 0x84: return {h - 1, w - 1 - r, -1, 0};
    default: return {r, 0, 0, 1};
  }
}

// Source pixels held in memory: rows of `stride` bytes, row 0 being stored line `firstLine`
// (counted from the bottom), column 0 being source column `firstColumn`.
struct View {
  const std::uint8_t* data;
  std::size_t stride;
  std::int64_t firstLine;
  std::int64_t firstColumn;
  std::int64_t height;  // of the whole source
};

// Copies count pixels by stepping a single offset through the view. Lines are stored bottom up, so
// one row down the picture is one stride back. For code 1 on a 4 by 3 picture of 24 bits with a
// stride of 12, row 0 starts at 2 * 12 + 3 * 3 = 33 and steps by -12: offsets 33, 21 and 9. No
// range is checked here; the pixels walked have to lie within the view.
void mapRow(std::uint8_t* dst, std::uint32_t count, const View& v, const Walk& wk, std::uint16_t bpp) {
  // Turns a row counted from the top into a line of the view; in a view of just the wanted line
  // this gives 0.
  const std::int64_t row0 = v.height - 1 - wk.sr0 - v.firstLine;
  const std::int64_t col0 = wk.sc0 - v.firstColumn;
  if (bpp % 8 == 0) {
    const std::int64_t bytes = bpp / 8;
    std::int64_t at = row0 * static_cast<std::int64_t>(v.stride) + col0 * bytes;
    const std::int64_t step = -wk.dsr * static_cast<std::int64_t>(v.stride) + wk.dsc * bytes;
    if (bytes == 3) {
      for (std::uint32_t x = 0; x < count; ++x, at += step) {
        const std::uint8_t* s = v.data + at;
        dst[3 * x] = s[0];
        dst[3 * x + 1] = s[1];
        dst[3 * x + 2] = s[2];
      }
    } else {
      for (std::uint32_t x = 0; x < count; ++x, at += step) std::memcpy(dst + x * bytes, v.data + at, bytes);
    }
    return;
  }
  // 1 and 4 bits: pixels counted from the most significant bits of each byte.
  std::int64_t bit = row0 * static_cast<std::int64_t>(v.stride) * 8 + col0 * bpp;
  const std::int64_t step = -wk.dsr * static_cast<std::int64_t>(v.stride) * 8 + wk.dsc * bpp;
  const unsigned mask = (1u << bpp) - 1;
  for (std::uint32_t x = 0; x < count; ++x, bit += step) {
    // The shift brings the pixel to the low end of its byte: at 4 bits, bit offset 12 lies in byte
    // 1 with 12 % 8 = 4, so the shift is 0 and the low half is taken.
    const unsigned value = (v.data[bit / 8] >> (8 - bpp - bit % 8)) & mask;
    const std::uint64_t out = std::uint64_t(x) * bpp;
    // ORed in, since neighbouring pixels share a byte; the row has to be zero on entry or old bits
    // would mix with the new ones.
    dst[out / 8] = static_cast<std::uint8_t>(dst[out / 8] | value << (8 - bpp - out % 8));
  }
}

const char* startText(std::uint16_t code) {
  switch (code) {
    case 1: return "--IMGMSG: Rotating 90.";
    case 2: return "--IMGMSG: Rotating 180.";
    case 4: return "--IMGMSG: Rotating 270.";
    case 0x80: return "--IMGMSG: Mirroring.";
    case 0x81: return "--IMGMSG: Mirroring 90.";
    case 0x82: return "--IMGMSG: Mirroring 180.";
    default: return "--IMGMSG: Mirroring 270.";
  }
}

bool knownCode(std::uint16_t code) {
  return code == 1 || code == 2 || code == 4 || code == 0x80 || code == 0x81 || code == 0x82 || code == 0x84;
}

}  // namespace

// Works on a complete source image (mode 1) for one transform or reduction.
class ImageTransformer {
 public:
  explicit ImageTransformer(CImage& src) : s_(src) {}

  // The size is 8 bytes for 1 bit, 64 for 4, 1024 for 8 and none for 24. A source with fewer
  // entries between byte 54 and its pixels leaves the rest zero, so the length stays the full one.
  std::vector<std::uint8_t> palette() const {
    std::vector<std::uint8_t> p(s_.bpp_ == 24 ? 0 : std::size_t(4) << s_.bpp_, 0);
    const std::size_t have = std::min<std::size_t>(p.size(), s_.begin_ - 54);
    if (have) s_.readAt(54, p.data(), have);
    return p;
  }

  // Destination rows top first into `emit`, `rows` at a time, built from strips or lines of the
  // source read through the work buffer.
  template <class Emit>
  void run(std::uint16_t code, Emit&& emit) {
    const std::int64_t w = s_.width_, h = s_.length_;
    const bool cols = byColumns(code);
    const std::uint32_t dw = static_cast<std::uint32_t>(cols ? h : w);
    const std::uint32_t dh = static_cast<std::uint32_t>(cols ? w : h);
    const std::size_t outLine = PaddedLine(dw, s_.bpp_);
    // emit has to use the rows before it returns, as the next round overwrites this vector.
    std::vector<std::uint8_t> out;
    if (!cols) {
      std::vector<std::uint8_t> line(s_.lineSize_);
      out.assign(outLine, 0);
      for (std::uint32_t r = 0; r < dh; ++r) {
        const Walk wk = walkFor(code, r, w, h);
        const std::int64_t stored = h - 1 - wk.sr0;
        s_.readAt(s_.begin_ + std::uint64_t(stored) * s_.lineSize_, line.data(), line.size());
        std::fill(out.begin(), out.end(), 0);
        mapRow(out.data(), dw, View{line.data(), line.size(), stored, 0, h}, wk, s_.bpp_);
        emit(out.data(), 1u);
        s_.setProgress(r);
      }
      return;
    }
    // Strips of g source columns, each read with one positioned read per source line: the
    // strip gets a few MiB whatever the work buffer, or narrow strips of a tall picture cost a
    // read per line and column group. The whole picture is still never held.
    const std::size_t budget = std::max<std::size_t>({s_.buffer_.size(), outLine * 8, std::size_t(8) << 20});
    // Columns per strip. A 24-bit picture of 2480 by 3508 takes 10524 bytes per column, so a
    // budget of 8 MiB holds 797, rounded down to 792 below: the strips have 792, 792, 792 and 104
    // columns. Pixels under 8 bits are counted as whole bytes, which keeps their strips well below
    // the budget.
    std::uint64_t g =
        std::max<std::uint64_t>(1, budget / std::max<std::size_t>(1, std::size_t(h) * std::max(1, s_.bpp_ / 8)));
    // At least 8 columns, even if a very tall picture then exceeds the budget. Multiples of 8 let
    // the ascending strips start on a byte boundary at 1 and 4 bits.
    g = std::max<std::uint64_t>(8, g & ~std::uint64_t(7));
    g = std::min<std::uint64_t>(g, std::uint64_t(w));
    std::vector<std::uint8_t> strip;
    for (std::uint32_t c0 = 0; c0 < w;) {
      // Destination rows r cover source columns walkFor(r).sc0: ascending for 4 and 0x81,
      // descending for 1 and 0x84. The strip is the columns of the next g rows.
      const std::uint32_t rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(g, std::uint64_t(w) - c0));
      const std::uint32_t r0 = c0;
      const bool descending = code == 1 || code == 0x84;
      // Descending codes take their strips from the right edge: with w = 20 and 8 rows from r0 = 0
      // the strip begins at column 12. At 1 bit that is bytes 1 and 2, so colBase is 8, and row 0
      // of code 1 finds its column 19 at bit 11 of the strip.
      const std::int64_t firstCol = descending ? w - std::int64_t(r0) - rows : r0;
      const std::uint64_t byte0 = std::uint64_t(firstCol) * s_.bpp_ / 8;
      const std::uint64_t byte1 = (std::uint64_t(firstCol + rows) * s_.bpp_ + 7) / 8;
      const std::size_t stripBytes = static_cast<std::size_t>(byte1 - byte0);
      const std::int64_t colBase = static_cast<std::int64_t>(byte0 * 8 / s_.bpp_);
      strip.resize(stripBytes * std::size_t(h));
      for (std::int64_t l = 0; l < h; ++l)
        s_.readAt(s_.begin_ + std::uint64_t(l) * s_.lineSize_ + byte0, strip.data() + std::size_t(l) * stripBytes,
                  stripBytes);
      // With sub-byte pixels the strip's first byte may start left of firstCol.
      const View v{strip.data(), stripBytes, 0, colBase, h};
      // Cleared for each strip, both for the ORing of small pixels and for the padding at the line
      // ends.
      out.assign(outLine * rows, 0);
      for (std::uint32_t i = 0; i < rows; ++i) {
        mapRow(out.data() + std::size_t(i) * outLine, dw, v, walkFor(code, r0 + i, w, h), s_.bpp_);
      }
      emit(out.data(), rows);
      c0 += rows;
      s_.setProgress(c0);
    }
  }

  std::vector<std::uint8_t> wholePixels() const {
    std::vector<std::uint8_t> all(s_.end_ - s_.begin_);
    s_.readAt(s_.begin_, all.data(), all.size());
    return all;
  }

 private:
  CImage& s_;
};

int CImage::TransformToFile(const std::string& path) {
  log_.Log("--IMGMSG: Transforming with ", transform_);
  need(mode_ == 1, "CImage::TransformToFile");
  const std::uint16_t code = transform_;
  if (code == 0) {
    CopyToFile(path);
    return 1;
  }
  if (!knownCode(code)) raise(EX_BAD_TRANSFORM, "CImage::TransformToFile");
  log_.Log(startText(code));
  large_ = end_ > 150000;
  startProgress("Transforming...", static_cast<std::int32_t>(byColumns(code) ? width_ : length_));
  const bool cols = byColumns(code);
  // The result is built under the temporary path and takes its final name at commit, so a failure
  // on the way does not leave half an image under path.
  platform::AtomicFile file(path, 0600);
  if (!file.status().isOk()) raise(EX_FILE, "CImage::TransformToFile");
  ImageTransformer t(*this);
  {
    CImage dest(log_.Target());
    dest.SetProgressMode(0);
    dest.OpenForWrite(file.tempPath().string());
    dest.SetInterleave(cpp_, 0x81);
    dest.SetResolution(xRes_, yRes_);
    dest.Create(cols ? length_ : width_, cols ? width_ : length_, bpp_);
    // The pixels of a palette image are copied as indices, so the source's own colours have to go
    // along or they would point at others.
    if (bpp_ != 24) {
      const std::vector<std::uint8_t> pal = t.palette();
      dest.writeAt(54, pal.data(), pal.size());
    }
    dest.Reserve();
    const std::size_t outLine = PaddedLine(cols ? length_ : width_, bpp_);
    t.run(code, [&](const std::uint8_t* rows, std::uint32_t n) {
      dest.Append(rows, static_cast<std::uint32_t>(outLine * n));
    });
    // Closed before commit, so that the file is complete when it takes its final name.
    dest.Close();
  }
  if (!file.commit().isOk()) raise(EX_FILE, "CImage::TransformToFile");
  endProgress();
  log_.Log(code & 0x80 ? "--IMGMSG: Mirroring done." : "--IMGMSG: Rotation done.");
  return 1;
}

platform::twain::TW_HANDLE CImage::TransformToMemory() {
  log_.Log("--IMGMSG: Transforming to memory with ", transform_);
  need(mode_ == 1, "CImage::TransformToMemory");
  const std::uint16_t code = transform_;
  if (code == 0) {
    transform_ = 0;
    return GetImage();
  }
  if (!knownCode(code)) raise(EX_BAD_TRANSFORM, "CImage::TransformToMemory");
  log_.Log(startText(code));
  large_ = end_ > 150000;
  const bool cols = byColumns(code);
  startProgress("Transforming...", static_cast<std::int32_t>(cols ? width_ : length_));
  const std::uint32_t dw = cols ? length_ : width_, dh = cols ? width_ : length_;
  ImageTransformer t(*this);
  const std::vector<std::uint8_t> head = headerBytes(dw, dh, bpp_, t.palette(), false);
  const std::size_t outLine = PaddedLine(dw, bpp_);
  // The caller owns the returned handle. If reading or mapping throws, the catch below frees it,
  // since nobody else holds it yet.
  const platform::twain::TW_HANDLE h = platform::twain::TwainAlloc(head.size() + outLine * dh);
  if (!h) raise(EX_MEMORY, "CImage::TransformToMemory");
  try {
    std::uint8_t* dib = platform::twain::TwainLock(h).data();
    std::memcpy(dib, head.data(), head.size());
    std::uint8_t* pixels = dib + head.size();
    // The whole source is read at once: the result has to be in memory anyway.
    const std::vector<std::uint8_t> all = t.wholePixels();
    const View v{all.data(), lineSize_, 0, 0, length_};
    for (std::uint32_t r = 0; r < dh; ++r) {
      // Row r from the top goes to line dh - 1 - r, as the DIB is stored bottom up: with dh = 3,
      // row 0 lands at 2 * outLine.
      mapRow(pixels + std::size_t(dh - 1 - r) * outLine, dw, v, walkFor(code, r, width_, length_), bpp_);
      setProgress(r);
    }
  } catch (...) {
    platform::twain::TwainFree(h);
    throw;
  }
  endProgress();
  log_.Log(code & 0x80 ? "--IMGMSG: Mirroring done." : "--IMGMSG: Rotation done.");
  return h;
}

int CImage::DitherToFile(const std::string& path, std::uint16_t mode) {
  need(mode_ == 1, "CImage::DitherToFile");
  if (bpp_ != 24) raise(EX_BAD_DATA_TYPE, "CImage::DitherToFile");
  log_.Log("--IMGMSG: Dithering.");
  large_ = end_ > 500000;
  startProgress("Dithering...", static_cast<std::int32_t>(length_));
  platform::AtomicFile file(path, 0600);
  if (!file.status().isOk()) raise(EX_FILE, "CImage::DitherToFile");
  {
    CImage dest(log_.Target());
    dest.SetProgressMode(0);
    dest.OpenForWrite(file.tempPath().string());
    dest.SetInterleave(cpp_, 0x10);
    dest.SetResolution(xRes_, yRes_);
    dest.Create(width_, length_, 8);
    dest.Reserve();
    // As many whole lines as the work buffer holds: 65536 bytes and lines of 7440 give 8, so 3508
    // lines take 438 full rounds and one of 4.
    const std::uint32_t lines = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(buffer_.size() / lineSize_));
    std::vector<std::uint8_t> out(std::size_t(lines) * dest.LineSize());
    for (std::uint32_t done = 0; done < length_;) {
      const std::uint32_t n = std::min(lines, length_ - done);
      readAt(begin_ + std::uint64_t(done) * lineSize_, buffer_.data(), std::size_t(n) * lineSize_);
      std::fill(out.begin(), out.end(), 0);
      // done + i numbers the line within the whole picture, not within the round, so it is the
      // same number DitherToMemory passes.
      for (std::uint32_t i = 0; i < n; ++i)
        ReduceLine(out.data() + std::size_t(i) * dest.LineSize(), buffer_.data() + std::size_t(i) * lineSize_, width_,
                   mode, done + i, false);
      dest.Append(out.data(), n * dest.LineSize());
      done += n;
      setProgress(done);
    }
    dest.Close();
  }
  if (!file.commit().isOk()) raise(EX_FILE, "CImage::DitherToFile");
  endProgress();
  log_.Log("--IMGMSG: Dithering done.");
  return 1;
}

platform::twain::TW_HANDLE CImage::DitherToMemory(std::uint16_t mode) {
  need(mode_ == 1, "CImage::DitherToMemory");
  if (bpp_ != 24) raise(EX_BAD_DATA_TYPE, "CImage::DitherToMemory");
  log_.Log("--IMGMSG: Dithering.");
  large_ = end_ > 500000;
  startProgress("Dithering...", static_cast<std::int32_t>(length_));
  const std::vector<std::uint8_t> head = headerBytes(width_, length_, 8, DefaultPalette(8, cpp_), false);
  const std::size_t outLine = PaddedLine(width_, 8);
  const platform::twain::TW_HANDLE h = platform::twain::TwainAlloc(head.size() + outLine * length_);
  if (!h) raise(EX_MEMORY, "CImage::DitherToMemory");
  try {
    std::uint8_t* dib = platform::twain::TwainLock(h).data();
    std::memcpy(dib, head.data(), head.size());
    std::vector<std::uint8_t> line(lineSize_);
    for (std::uint32_t i = 0; i < length_; ++i) {
      readAt(begin_ + std::uint64_t(i) * lineSize_, line.data(), lineSize_);
      // Line i goes to line i, without the reversal of TransformToMemory, because source and
      // result are both in stored order.
      ReduceLine(dib + head.size() + std::size_t(i) * outLine, line.data(), width_, mode, i, false);
      setProgress(i);
    }
  } catch (...) {
    platform::twain::TwainFree(h);
    throw;
  }
  endProgress();
  log_.Log("--IMGMSG: Dithering done.");
  return h;
}

}  // namespace scansrc
