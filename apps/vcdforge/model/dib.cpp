/*
 * Keeps a bitmap as two byte vectors, the header with its colour table and the pixel rows, and
 * builds, resamples, converts and stores it. The creating methods prepare a header and end in
 * allocate, which checks it through pixelBytes and sizes the rows to match, so the row code can
 * rely on header and rows agreeing. Width, height, depth and stride are worked out from the header
 * bytes at each call. The shared palette is state common to the whole program: Create takes it for
 * 8-bit pictures made without a table, so it has to be set before those are made.
 */
#include "apps/vcdforge/model/dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "formats/imagekit/image.h"
#include "platform/core/atomic_file.h"

namespace vcdforge {

using platform::CObject;

IMPLEMENT_SERIAL(CDib, CObject, 0)

namespace {

constexpr std::uint16_t kDibMagic = 0x4142;
// Nothing this program shows or stores comes near it; a record asking for more is damaged.
constexpr std::uint64_t kMaxBitsBytes = std::uint64_t(1) << 28;

// Copies the bytes because header fields may lie at unaligned addresses. The value takes the
// machine's byte order, so this matches the little-endian bitmap fields on a little-endian
// machine.
std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::uint16_t get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

bool validDepth(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Rounds a row up to whole 32-bit words. Five pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes. The product is formed in 64 bits, as a wide 32-bit picture would overflow
// 32.
std::uint64_t strideFor(std::int64_t width, int bits) { return ((std::uint64_t(width) * bits + 31) / 32) * 4; }

// Negates in unsigned arithmetic, so the lowest 32-bit height gives 2147483648 where a signed
// negation would overflow.
std::uint32_t absHeight(std::int32_t h) { return h < 0 ? std::uint32_t(0) - std::uint32_t(h) : std::uint32_t(h); }

// Bytes after the 40-byte header in a record: the colour table the header counts. Stored 16- and
// 32-bit pictures carry no masks.
std::uint64_t recordTableBytes(const std::uint8_t* header) { return GetColorTableSize(header, 40); }

// Pixel bytes a header asks for; 0 when the header describes no bitmap this class can hold.
std::uint64_t pixelBytes(const std::uint8_t* header) {
  if (get32(header) != 40) return 0;
  const auto width = static_cast<std::int32_t>(get32(header + 4));
  const auto height = static_cast<std::int32_t>(get32(header + 8));
  const int bits = get16(header + 14);
  const std::uint32_t compression = get32(header + 16);
  if (width <= 0 || height == 0 || !validDepth(bits)) return 0;
  // The run-length codes 1 and 2 pass only with 8 and 4 bits. The size computed below is the
  // uncompressed one for them too.
  if (compression != 0 && !(compression == 1 && bits == 8) && !(compression == 2 && bits == 4)) return 0;
  // The colour count may come straight from the header's own field, so it is capped here; the
  // table then takes at most 1024 bytes, the limit Serialize also applies.
  if (GetColorCount(header, 40) > 256) return 0;
  // The stride stays below 2^33 and the height is at most 2^31, so the product fits 64 bits and
  // the cap is compared with the true size.
  const std::uint64_t n = strideFor(width, bits) * absHeight(height);
  return n > kMaxBitsBytes ? 0 : n;
}

// The palette is constructed on the first call, so other static initialisers can already use it.
std::vector<RgbQuad>& sharedPalette() {
  static std::vector<RgbQuad> palette;
  return palette;
}

}  // namespace

std::uint32_t GetColorCount(const std::uint8_t* header, std::size_t length) {
  if (!header) return 0;
  int bits;
  if (length >= 40 && get32(header) == 40) {
    // A nonzero count in a 40-byte header wins over the depth: an 8-bit header that says 236 has
    // 236 entries, not 256. The 12-byte header has no such field and goes by depth alone.
    if (std::uint32_t used = get32(header + 32)) return used;
    bits = get16(header + 14);
  } else if (length >= 12 && get32(header) == 12) {
    bits = get16(header + 10);
  } else {
    return 0;
  }
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

std::uint32_t GetColorTableSize(const std::uint8_t* header, std::size_t length) {
  if (!header) return 0;
  const std::uint32_t count = GetColorCount(header, length);
  // Entries after a 40-byte header take four bytes, those after a 12-byte core header three.
  if (length >= 40 && get32(header) == 40) return count * 4;
  return count * 3;
}

// Puts the 216 cube colours first, then the greys the cube lacks. Of the 26 grey levels tried, six
// (0, 51, 102, 153, 204, 255) are already in the cube, so 20 are appended and the full palette has
// 236 entries. A larger count does not pad the result.
std::vector<RgbQuad> BuildHalftonePalette(int count, std::uint8_t (*greyTable)[32]) {
  std::vector<RgbQuad> pal;
  if (count <= 0) return pal;
  pal.reserve(static_cast<std::size_t>(count));
  std::uint8_t cubeGreys[6];
  int greys = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        // Remembers where the cube's own greys land: equal r, g and b sit at index 43 * r, since
        // 36 + 6 + 1 = 43.
        if (r == g && g == b) cubeGreys[greys++] = static_cast<std::uint8_t>(pal.size());
        pal.push_back(RgbQuad{static_cast<std::uint8_t>(51 * b), static_cast<std::uint8_t>(51 * g),
                              static_cast<std::uint8_t>(51 * r), 0});
      }
  std::uint8_t levelIndex[26];
  int nextCube = 0, added = 0;
  for (int k = 0; k <= 25; ++k) {
    const int level = k * 255 / 25;
    const int cubeLevel = nextCube < 6 ? 51 * nextCube : 1000;
    // Levels rise in steps of about 10 and cube greys in steps of 51, so one cube grey at a time
    // is enough to compare with. Level 51 (k = 5) reuses index 43; level 10 (k = 1) is 41 away
    // from it and becomes new entry 216.
    if (std::abs(level - cubeLevel) <= 5) {
      levelIndex[k] = cubeGreys[nextCube++];
    } else if (added < 20) {
      levelIndex[k] = static_cast<std::uint8_t>(pal.size());
      const auto v = static_cast<std::uint8_t>(level);
      pal.push_back(RgbQuad{v, v, v, 0});
      ++added;
    } else {
      levelIndex[k] = levelIndex[k > 0 ? k - 1 : 0];
    }
  }
  // Spreads 32 grey levels over the 26 found above. Grey 16 takes k = 400 / 31 = 12, which is
  // level 122 at index 225.
  if (greyTable)
    for (int i = 0; i < 32; ++i) (*greyTable)[i] = levelIndex[(25 * i) / 31];
  // The cut comes after greyTable is filled, so its indexes all lie inside the palette only for a
  // count of 236 or more.
  if (static_cast<int>(pal.size()) > count) pal.resize(static_cast<std::size_t>(count));
  return pal;
}

void SetSharedPalette(std::vector<RgbQuad> palette) { sharedPalette() = std::move(palette); }
const std::vector<RgbQuad>& SharedPalette() { return sharedPalette(); }

// Clears both vectors together, since Empty looks at the header alone.
void CDib::Free() {
  header_.clear();
  bits_.clear();
}

std::int32_t CDib::Width() const { return header_.empty() ? 0 : static_cast<std::int32_t>(get32(header_.data() + 4)); }
std::int32_t CDib::Height() const { return header_.empty() ? 0 : static_cast<std::int32_t>(get32(header_.data() + 8)); }
int CDib::BitCount() const { return header_.empty() ? 0 : get16(header_.data() + 14); }
std::uint32_t CDib::Stride() const {
  return header_.empty() ? 0 : static_cast<std::uint32_t>(strideFor(Width(), BitCount()));
}

std::uint32_t CDib::GetImageSize() const {
  if (header_.empty()) return 0;
  return static_cast<std::uint32_t>(strideFor(Width(), BitCount()) * absHeight(Height()));
}

// Turns a row counted from the top into its stored position. With height 10, row 0 is stored row
// 9; with height -10 it is stored row 0. A row outside the picture gives null.
const std::uint8_t* CDib::Row(std::int32_t y) const {
  if (bits_.empty() || y < 0 || std::uint32_t(y) >= absHeight(Height())) return nullptr;
  const std::uint32_t r = Height() > 0 ? absHeight(Height()) - 1 - std::uint32_t(y) : std::uint32_t(y);
  return bits_.data() + std::size_t(r) * Stride();
}
std::uint8_t* CDib::Row(std::int32_t y) { return const_cast<std::uint8_t*>(std::as_const(*this).Row(y)); }

RgbQuad CDib::TableEntry(int i) const {
  RgbQuad q;
  // An index past the stored table gives a zero entry, that is black. A 236-entry header has 984
  // bytes, and index 236 would need 988.
  if (i < 0 || header_.size() < 40 + 4 * std::size_t(i + 1)) return q;
  std::memcpy(&q, header_.data() + 40 + 4 * i, 4);
  return q;
}

// Every bitmap gets its rows here, zero-filled. The old picture is dropped first, so a refused
// header leaves the object empty. The header is stored last: if the rows cannot be allocated, the
// object still counts as empty.
bool CDib::allocate(std::vector<std::uint8_t> header) {
  Free();
  const std::uint64_t n = header.size() >= 40 ? pixelBytes(header.data()) : 0;
  if (n == 0) return false;
  bits_.assign(static_cast<std::size_t>(n), 0);
  header_ = std::move(header);
  return true;
}

bool CDib::Create(std::int32_t width, std::int32_t height, int bitCount, const RgbQuad* table, bool compress) {
  Free();
  if (width <= 0 || height == 0 || bitCount <= 0) return false;
  // Rounds up to the next depth the class holds: 5 becomes 8, 12 becomes 16, 25 becomes 32.
  int bits = bitCount <= 1 ? 1 : bitCount <= 4 ? 4 : bitCount <= 8 ? 8 : bitCount <= 16 ? 16 : bitCount < 25 ? 24 : 32;
  std::size_t entries = 0;
  std::uint32_t used = 0;
  std::vector<RgbQuad> fromPalette;
  if (bits <= 4) {
    entries = std::size_t(1) << bits;
  } else if (bits == 8) {
    // An 8-bit picture always carries a table: the caller's 256 entries, else the shared palette.
    if (!table && !SharedPalette().empty()) {
      fromPalette = SharedPalette();
      // Cuts or zero-pads the palette to exactly 236 entries. The same number goes into the
      // header's count field, so that the table size computed from the header agrees with the
      // bytes stored.
      fromPalette.resize(236);
      entries = 236;
      used = 236;
    } else {
      entries = 256;
    }
  }
  std::vector<std::uint8_t> header(40 + entries * 4, 0);
  std::uint8_t* h = header.data();
  put32(h, 40);
  put32(h + 4, static_cast<std::uint32_t>(width));
  put32(h + 8, static_cast<std::uint32_t>(height));
  put16(h + 12, 1);
  put16(h + 14, static_cast<std::uint16_t>(bits));
  // Sets only the compression code, and only for 4 and 8 bits; the rows are still sized
  // uncompressed.
  put32(h + 16, compress ? (bits == 4 ? 2 : bits == 8 ? 1 : 0) : 0);
  put32(h + 32, used);
  if (!fromPalette.empty())
    std::memcpy(h + 40, fromPalette.data(), entries * 4);
  else if (table && entries)
    std::memcpy(h + 40, table, entries * 4);
  const std::uint64_t size = strideFor(width, bits) * absHeight(height);
  // Tested before the size is narrowed to the 32-bit header field on the next line.
  if (size > kMaxBitsBytes) return false;
  put32(h + 20, static_cast<std::uint32_t>(size));
  return allocate(std::move(header));
}

bool CDib::CreateLike(const CDib& source, std::int32_t width, std::int32_t height) {
  if (source.Empty()) {
    Free();
    return false;
  }
  // Copies the header before allocate frees this bitmap, so the source may be this same object.
  std::vector<std::uint8_t> header = source.header_;
  // One zero is enough to take both dimensions from the source; a caller that scales must not pass
  // a side that rounded to 0.
  if (width == 0 || height == 0) {
    width = source.Width();
    height = source.Height();
  }
  put32(header.data() + 4, static_cast<std::uint32_t>(width));
  put32(header.data() + 8, static_cast<std::uint32_t>(height));
  // This field is narrowed to 32 bits, but allocate computes the size again in 64 bits and refuses
  // one over the cap.
  put32(header.data() + 20,
        static_cast<std::uint32_t>(strideFor(width, get16(header.data() + 14)) * absHeight(height)));
  return allocate(std::move(header));
}

bool CDib::CreateFromHeader(const std::uint8_t* info, std::size_t length) {
  Free();
  if (!info || length < 40 || get32(info) != 40) return false;
  const std::uint64_t total = 40 + recordTableBytes(info);
  // The whole table must lie within the caller's bytes before they are copied. A colour count so
  // large that its table size wraps is still refused in allocate, which allows 256 at most.
  if (total > length) return false;
  return allocate(std::vector<std::uint8_t>(info, info + total));
}

bool CDib::CreateFromPacked(const std::uint8_t* packed, std::size_t length) {
  if (!CreateFromHeader(packed, length)) return false;
  // CreateFromHeader has already made sure the header fits in length, so the subtraction cannot
  // wrap. Bytes beyond the rows are ignored.
  if (length - header_.size() < bits_.size()) {
    Free();
    return false;
  }
  std::memcpy(bits_.data(), packed + header_.size(), bits_.size());
  return true;
}

bool CDib::CreateFromImage(const imagekit::Image& image) {
  Free();
  const int bits = image.bitsPerPixel;
  if (image.empty() || image.height == 0 || (bits != 8 && bits != 16 && bits != 24)) return false;
  // Create takes signed 32-bit sizes, and a larger value would turn negative in the cast.
  if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF) return false;
  std::vector<RgbQuad> table;
  if (bits == 8) {
    imagekit::RgbQuad t[256];
    image.FillColormapInfo(t);
    table.resize(256);
    // Copies field by field, because imagekit's colour type is a different one from this
    // program's.
    for (int i = 0; i < 256; ++i) table[i] = RgbQuad{t[i].rgbBlue, t[i].rgbGreen, t[i].rgbRed, 0};
  }
  if (!Create(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height), bits,
              table.empty() ? nullptr : table.data()))
    return false;
  // Limits the copy to the shorter of the two rows, so a source with wider padding does not spill
  // into the next row here.
  const std::size_t rowBytes = std::min<std::size_t>(image.rowBytes ? image.rowBytes : image.stride, Stride());
  // Only 24-bit pixels have red and blue in separate bytes to exchange; 8-bit colours were put in
  // order through the table.
  const bool swap = bits == 24 && !(image.flags & imagekit::IMG_BGR);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* from = image.RowPointer(y);
    std::uint8_t* to = Row(static_cast<std::int32_t>(y));
    std::memcpy(to, from, rowBytes);
    if (swap)
      for (std::uint32_t x = 0; x < image.width; ++x) std::swap(to[3 * x], to[3 * x + 2]);
  }
  return true;
}

// The caller must supply BitsSize() bytes in this bitmap's own row order and padding; no length is
// passed to check against.
void CDib::SetBits(const std::uint8_t* data) {
  if (!data || bits_.empty()) return;
  std::memcpy(bits_.data(), data, bits_.size());
}

bool CDib::SetColors(RgbQuad colour0, RgbQuad colour1) {
  // Two entries after the 40-byte header need 48 bytes; a 1-bit header that counts a single colour
  // has 44.
  if (BitCount() != 1 || header_.size() < 48) return false;
  std::memcpy(header_.data() + 40, &colour0, 4);
  std::memcpy(header_.data() + 44, &colour1, 4);
  return true;
}

bool CDib::GetColors(RgbQuad& colour0, RgbQuad& colour1) const {
  if (BitCount() != 1 || header_.size() < 48) return false;
  colour0 = TableEntry(0);
  colour1 = TableEntry(1);
  return true;
}

// Copies whole pixels without blending, so 8-bit indexes stay valid. The colour table is not
// carried over: this bitmap must already have the source's, as one made by CreateLike does.
bool CDib::StretchFrom(const CDib& source, StretchProgress* progress) {
  const int bits = BitCount();
  if (Empty() || source.Empty() || bits != source.BitCount() || (bits != 8 && bits != 16 && bits != 24)) return false;
  const std::uint32_t bpp = static_cast<std::uint32_t>(bits / 8);
  const std::uint32_t tw = static_cast<std::uint32_t>(Width()), th = absHeight(Height());
  const std::uint32_t sw = static_cast<std::uint32_t>(source.Width()), sh = absHeight(source.Height());
  const int steps = progress ? progress->Steps() : 0;
  // Height 100 with 20 steps reports at every 5th row. More steps than rows, or no steps, gives 0,
  // which reports at every row and keeps the modulo below from dividing by zero.
  const std::uint32_t every = steps > 0 ? th / static_cast<std::uint32_t>(steps) : 0;
  for (std::uint32_t y = 0; y < th; ++y) {
    // Scales in 64 bits and rounds down, so the row stays below the source height: 3 target rows
    // from 10 source rows take 0, 3 and 6.
    const std::uint8_t* from = source.Row(static_cast<std::int32_t>(std::uint64_t(y) * sh / th));
    std::uint8_t* to = Row(static_cast<std::int32_t>(y));
    for (std::uint32_t x = 0; x < tw; ++x) {
      const std::uint64_t sx = std::uint64_t(x) * sw / tw;
      std::memcpy(to + std::size_t(x) * bpp, from + sx * bpp, bpp);
    }
    if (progress && (every == 0 || y % every == 0)) progress->Step(static_cast<int>(y), steps);
  }
  return true;
}

bool CDib::ConvertTo24(const CDib& source) {
  const int bits = source.BitCount();
  // Only the sizes of the heights must match. Rows are fetched counted from the top, so the two
  // bitmaps may have opposite row orders.
  if (BitCount() != 24 || Width() != source.Width() || absHeight(Height()) != absHeight(source.Height())) return false;
  if (bits != 8 && bits != 16) return false;
  const std::int32_t w = Width(), h = static_cast<std::int32_t>(absHeight(Height()));
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* from = source.Row(y);
    std::uint8_t* to = Row(y);
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* p = to + 3 * x;
      if (bits == 8) {
        const RgbQuad q = source.TableEntry(from[x]);
        p[0] = q.blue;
        p[1] = q.green;
        p[2] = q.red;
      } else {
        const std::uint16_t v = get16(from + 2 * x);
        // A 16-bit pixel holds five bits a colour with blue lowest. The shift fills the low bits
        // with zeros, so full white 0x7FFF becomes 248, 248, 248.
        p[0] = static_cast<std::uint8_t>((v & 0x1F) << 3);
        p[1] = static_cast<std::uint8_t>(((v >> 5) & 0x1F) << 3);
        p[2] = static_cast<std::uint8_t>(((v >> 10) & 0x1F) << 3);
      }
    }
  }
  return true;
}

std::vector<std::uint8_t> CDib::Packed() const {
  std::vector<std::uint8_t> out(header_);
  out.insert(out.end(), bits_.begin(), bits_.end());
  return out;
}

platform::Result CDib::WriteBmpFile(const std::filesystem::path& path) const {
  if (Empty()) return platform::Result::error(platform::Errc::invalidArgument, "no picture to write");
  std::string file(14, '\0');
  auto* h = reinterpret_cast<std::uint8_t*>(file.data());
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, static_cast<std::uint32_t>(14 + header_.size() + bits_.size()));
  // Offset of the first row from the start of the file: 54 for a picture without a colour table.
  put32(h + 10, static_cast<std::uint32_t>(14 + header_.size()));
  file.append(reinterpret_cast<const char*>(header_.data()), header_.size());
  file.append(reinterpret_cast<const char*>(bits_.data()), bits_.size());
  return platform::writeFileAtomically(path, file);
}

void CDib::Serialize(platform::CArchive& ar) {
  using platform::CArchiveException;
  if (ar.IsStoring()) {
    ar << kDibMagic;
    if (Empty()) {
      // An empty picture is the magic followed by a zero header size, which the loading side takes
      // as a complete record.
      ar << std::uint32_t(0);
      return;
    }
    ar << static_cast<std::uint32_t>(header_.size());
    ar.Write(header_.data(), header_.size());
    ar << static_cast<std::uint32_t>(bits_.size());
    ar.Write(bits_.data(), bits_.size());
    return;
  }
  Free();
  std::uint16_t magic = 0;
  ar >> magic;
  // Another magic leaves the picture empty without an exception; two bytes have been consumed by
  // then.
  if (magic != kDibMagic) return;
  std::uint32_t headerSize = 0;
  ar >> headerSize;
  if (headerSize == 0) return;
  // A header of 256 colours at most; anything else is not one of these records.
  if (headerSize < 40 || headerSize > 40 + 1024)
    throw CArchiveException(CArchiveException::badIndex, "picture header size out of range");
  // Tested before the buffer is made, so a damaged size is caught before memory is taken for it.
  ar.RequireRemaining(headerSize);
  std::vector<std::uint8_t> header(headerSize);
  ar.Read(header.data(), header.size());
  const std::uint64_t need = pixelBytes(header.data());
  // The record's length must match the table its header counts exactly: 984 bytes for 236 colours,
  // 1064 for 256.
  if (need == 0 || 40 + recordTableBytes(header.data()) != headerSize)
    throw CArchiveException(CArchiveException::badIndex, "picture header describes no bitmap");
  // The stored rows must be exactly the bitmap's: fewer cannot hold its size, more overrun it.
  ar.RequireRemaining(4 + need);
  std::uint32_t bitsSize = 0;
  ar >> bitsSize;
  if (bitsSize != need)
    throw CArchiveException(CArchiveException::badIndex, "picture bits size does not match its header");
  if (!allocate(std::move(header))) throw CArchiveException(CArchiveException::badIndex, "picture cannot be made");
  ar.Read(bits_.data(), bits_.size());
}

}  // namespace vcdforge
