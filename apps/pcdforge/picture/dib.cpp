/*
 * Keeps a picture as one packed block, a 40-byte bitmap header followed by the colour table and
 * the rows, and moves it between files, archives, Photo CD packs and other bitmaps. Bytes from
 * outside go through adopt, where DibFits holds the header against the block's length before the
 * accessors and pixel loops rely on it. A refused block leaves data_ empty, and the pixel
 * operations then do nothing. bitCount_ repeats the header's depth and must change together with
 * data_, because BitsOffset is worked out from it.
 */
#include "apps/pcdforge/picture/dib.h"

#include <algorithm>
#include <cstring>

#include "formats/photocd/photocd.h"
#include "platform/core/byte_order.h"

namespace photocd {
namespace {

using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

}  // namespace

IMPLEMENT_SERIAL(CDib, CObject, 0)

std::uint32_t DibStride(std::int32_t width, int bitCount) {
  // Rows end on a 4-byte boundary: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32 = 3 words or
  // 12 bytes. The product is taken in 64 bits to keep wide rows from overflowing.
  return static_cast<std::uint32_t>(((std::int64_t(width) * bitCount + 31) / 32) * 4);
}

int DibColourEntries(int bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

bool DibFits(const std::uint8_t* d, std::size_t length) {
  if (!d || length < 40) return false;
  const std::uint32_t size = get32(d);
  const auto width = static_cast<std::int32_t>(get32(d + 4));
  const auto height = static_cast<std::int32_t>(get32(d + 8));
  const int bits = d[14] | d[15] << 8;
  const std::uint32_t compression = get32(d + 16), image = get32(d + 20), used = get32(d + 32);
  // Only the 40-byte header form is taken, and a negative height, which marks top-down rows, is
  // refused; the row loops count on positive sizes.
  if (size != 40 || width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
  const int entries = DibColourEntries(bits);
  if (used > static_cast<std::uint32_t>(entries)) return false;
  // The full table is counted even where the header names fewer colours, in line with BitsOffset:
  // with 8 bits the rows start at 40 + 1024 = 1064.
  const std::uint64_t head = 40 + 4ull * entries;
  if (head > length) return false;
  // The check above keeps length - head from wrapping below zero.
  if (compression == 0) return std::uint64_t(DibStride(width, bits)) * height <= length - head;
  // The size of run-length rows does not follow from width and height, so the header's own image
  // size is held against the room left.
  if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) return image <= length - head;
  return false;
}

std::int32_t CDib::Width() const { return data_.size() >= 40 ? static_cast<std::int32_t>(get32(&data_[4])) : 0; }
std::int32_t CDib::Height() const { return data_.size() >= 40 ? static_cast<std::int32_t>(get32(&data_[8])) : 0; }
std::uint32_t CDib::Compression() const { return data_.size() >= 40 ? get32(&data_[16]) : 0; }
std::size_t CDib::BitsOffset() const { return 40 + 4 * static_cast<std::size_t>(DibColourEntries(bitCount_)); }

// Takes a block whose sizes were checked, or refuses it with status 3.
void CDib::adopt(std::vector<std::uint8_t> block) {
  if (!DibFits(block.data(), block.size())) {
    data_.clear();
    bitCount_ = 0;
    status_ = badArguments;
    return;
  }
  // Read before the move, which takes the bytes out of block.
  bitCount_ = block[14] | block[15] << 8;
  data_ = std::move(block);
  status_ = good;
}

CDib::CDib(const CDib& o) : platform::CObject(), data_(o.data_), bitCount_(o.bitCount_), status_(o.status_) {}

CDib& CDib::operator=(const CDib& o) {
  data_ = o.data_, bitCount_ = o.bitCount_, status_ = o.status_;
  return *this;
}

CDib::CDib(std::istream& file, std::uint32_t length) {
  std::vector<std::uint8_t> b(length);
  if (length == 0 || !file.read(reinterpret_cast<char*>(b.data()), length) || length < 40) {
    status_ = badArguments;
    return;
  }
  const auto width = static_cast<std::int32_t>(get32(&b[4]));
  const auto height = static_cast<std::int32_t>(get32(&b[8]));
  // Catalogue thumbnails are stored with unpadded rows; pad the block as the header says.
  if (width > 0 && height > 0 && height <= 65535 && width % 4 != 0) {
    const std::uint32_t extra = static_cast<std::uint32_t>(height) * (4 - width % 4);
    b.resize(b.size() + extra, 0);
    put32(&b[20], get32(&b[20]) + extra);
  }
  adopt(std::move(b));
}

CDib::CDib(const OverviewPack& overview, int imageNumber) {
  // Selecting and decoding change the pack, so the cast is needed, and the caller's object is left
  // on this image and in RGB format.
  OverviewPack& o = const_cast<OverviewPack&>(overview);
  if (imageNumber < 1) imageNumber = 1;
  std::vector<std::uint8_t> b;
  // The order matters: image, format, then read, each tried only if the step before succeeded. An
  // image already selected is not selected again.
  if ((o.CurrentImage() != imageNumber && o.SelectImage(imageNumber) != kOk) || o.SetFormat(kFormatRgb) != kOk ||
      o.Read(&b) != kOk) {
    status_ = libraryFailed;
    return;
  }
  adopt(std::move(b));
}

CDib::CDib(const ImagePack& image, int resolution, int format) {
  ImagePack& p = const_cast<ImagePack&>(image);
  std::vector<std::uint8_t> b;
  // As with the overview, the pack keeps the resolution and format set here.
  if ((p.Resolution() != resolution && p.SetResolution(resolution) != kOk) || p.SetFormat(format) != kOk ||
      p.Decode(&b) != kOk) {
    status_ = libraryFailed;
    return;
  }
  adopt(std::move(b));
}

CDib::CDib(const std::uint8_t* packed, std::uint16_t length) {
  if (!packed || length == 0) {
    status_ = badArguments;
    return;
  }
  // The bytes are copied, so the caller keeps its buffer.
  adopt(std::vector<std::uint8_t>(packed, packed + length));
}

CDib::CDib(std::int32_t width, std::int32_t height, int bitCount, const std::uint8_t* colourTable, bool compress) {
  if (width <= 0 || height <= 0 || bitCount < 1 || width > 65535 || height > 65535) {
    status_ = badArguments;
    return;
  }
  // Odd depths are rounded up to one the block can hold: 2 to 4 become 4, 5 to 8 become 8, and
  // more becomes 24.
  const int bits = bitCount < 2 ? 1 : bitCount < 5 ? 4 : bitCount <= 8 ? 8 : 24;
  const int entries = DibColourEntries(bits);
  const std::uint32_t stride = DibStride(width, bits);
  std::vector<std::uint8_t> b(40 + 4 * entries + std::size_t(height) * stride, 0);
  put32(&b[0], 40);
  put32(&b[4], static_cast<std::uint32_t>(width));
  put32(&b[8], static_cast<std::uint32_t>(height));
  put16(&b[12], 1);
  put16(&b[14], static_cast<std::uint16_t>(bits));
  // Only the header is marked; the block is still sized for plain rows. With 1 or 24 bits the
  // request has no effect.
  put32(&b[16], compress ? (bits == 4 ? 2 : bits == 8 ? 1 : 0) : 0);
  put32(&b[20], std::uint32_t(height) * stride);
  // The caller's table must hold every entry, 1024 bytes with 8 bits. Without one the colours stay
  // zero.
  if (colourTable && entries) std::memcpy(&b[40], colourTable, 4 * entries);
  data_ = std::move(b);
  bitCount_ = bits;
}

void CDib::StretchCopyFrom(const CDib& src, CProgressSink* progress) {
  // Both pictures need the same depth, with whole bytes per pixel and plain rows; otherwise the
  // target stays as it was.
  if (data_.empty() || src.data_.empty() || bitCount_ != src.bitCount_ || (bitCount_ != 8 && bitCount_ != 24) ||
      Compression() || src.Compression())
    return;
  const int bpp = bitCount_ / 8;
  const std::int32_t dw = Width(), dh = Height(), sw = src.Width(), sh = src.Height();
  const std::uint32_t ds = DibStride(dw, bitCount_), ss = DibStride(sw, bitCount_);
  const int segments = progress ? progress->Segments() : 0;
  // 100 rows in 10 segments step after every 10th row; with fewer rows than segments, after every
  // row.
  const std::int32_t every = segments > 0 ? std::max(1, dh / segments) : 0;
  for (std::int32_t j = 0; j < dh; ++j) {
    // Picks the nearest source row without blending: 2 rows stretched to 4 are read as 0, 0, 1, 1.
    // The product needs 64 bits, and j < dh keeps the result below sh.
    const std::uint8_t* s = src.Bits() + std::size_t(std::int64_t(j) * sh / dh) * ss;
    std::uint8_t* d = Bits() + std::size_t(j) * ds;
    for (std::int32_t i = 0; i < dw; ++i)
      std::memcpy(d + i * bpp, s + std::size_t(std::int64_t(i) * sw / dw) * bpp, bpp);
    if (every && (j + 1) % every == 0) progress->Step();
  }
}

std::unique_ptr<CDib> CDib::Transpose() const {
  // Only pictures taller than wide are turned; a square or wide one gives null, which the caller
  // must expect.
  if (data_.empty() || (bitCount_ != 8 && bitCount_ != 24) || Compression() || Width() >= Height()) return nullptr;
  const std::int32_t w = Width(), h = Height();
  auto t = std::make_unique<CDib>(h, w, bitCount_, bitCount_ == 8 ? &data_[40] : nullptr, false);
  const int bpp = bitCount_ / 8;
  const std::uint32_t ss = DibStride(w, bitCount_), ts = DibStride(h, bitCount_);
  // Row r of the result is column r of the source, so width and height change places and each side
  // needs its own stride.
  for (std::int32_t r = 0; r < w; ++r)
    for (std::int32_t c = 0; c < h; ++c)
      std::memcpy(t->Bits() + std::size_t(r) * ts + c * bpp, Bits() + std::size_t(c) * ss + r * bpp, bpp);
  return t;
}

bool CDib::WriteToFile(std::ostream& f, bool withHeader) const {
  if (data_.empty()) return false;
  if (withHeader) {
    std::uint8_t h[14] = {'B', 'M'};
    put32(h + 2, static_cast<std::uint32_t>(14 + data_.size()));  // the file's size in bytes
    // Where the rows begin in the file: 14 + 1064 = 1078 with 8 bits. The reserved bytes between
    // stay zero.
    put32(h + 10, static_cast<std::uint32_t>(14 + BitsOffset()));
    f.write(reinterpret_cast<const char*>(h), sizeof h);
  }
  f.write(reinterpret_cast<const char*>(data_.data()), static_cast<std::streamsize>(data_.size()));
  return static_cast<bool>(f);
}

void CDib::Serialize(platform::CArchive& ar) {
  if (ar.IsStoring()) {
    // An empty picture is stored as the tag and a length, with no bytes after them.
    ar << std::uint16_t(0x4142) << Length();
    if (!data_.empty()) ar.Write(data_.data(), data_.size());
    return;
  }
  std::uint16_t tag = 0;
  std::uint32_t length = 0;
  ar >> tag >> length;
  // Cleared before the checks, so a load that throws leaves an empty picture and not the old one.
  data_.clear();
  bitCount_ = 0;
  if (length == 0) return;
  if (tag != 0x4142) throw platform::CArchiveException(platform::CArchiveException::badIndex);
  // Checked before the buffer is made, so a damaged length cannot ask for up to 4 GB.
  if (length > (64u << 20)) throw platform::CArchiveException(platform::CArchiveException::generic);
  std::vector<std::uint8_t> b(length);
  ar.Read(b.data(), length);
  // adopt reports a bad block only through the status, but a load has to stop with an exception,
  // so the test is made here first.
  if (!DibFits(b.data(), b.size()))
    throw platform::CArchiveException(platform::CArchiveException::generic, "picture does not fit its length");
  adopt(std::move(b));
}

void CDib::ReduceTo8Bit(bool reduceAlways) {
  if (!reduceAlways || data_.empty() || bitCount_ != 24 || Compression() != 0) return;
  const std::int32_t w = Width(), h = Height();
  const std::uint32_t os = DibStride(w, 24), ns = DibStride(w, 8);
  // Room for all 256 colours although 236 are used, because BitsOffset counts the full table; the
  // unused entries stay zero.
  std::vector<std::uint8_t> b(40 + 1024 + std::size_t(h) * ns, 0);
  std::memcpy(b.data(), data_.data(), 40);
  put16(&b[12], 1);
  put16(&b[14], 8);
  put32(&b[16], 0);
  // Zero is allowed for plain rows, whose size follows from width and height.
  put32(&b[20], 0);
  put32(&b[32], 236);
  put32(&b[36], 0);
  const auto& pal = Palette236();
  for (std::size_t i = 0; i < pal.size(); ++i) {
    b[40 + 4 * i] = pal[i].blue, b[41 + 4 * i] = pal[i].green, b[42 + 4 * i] = pal[i].red;
  }
  const std::uint8_t* src = Bits();
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      // Pixels are stored blue, green, red. The position goes along because the dither depends on
      // it.
      const std::uint8_t* p = src + std::size_t(y) * os + 3 * x;
      b[40 + 1024 + std::size_t(y) * ns + x] = static_cast<std::uint8_t>(DitherIndex(p[0], p[1], p[2], x, y));
    }
  // src points into the old block, so it may be replaced only once all rows are done.
  data_ = std::move(b);
  bitCount_ = 8;
}

}  // namespace photocd
