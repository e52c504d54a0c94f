/*
 * Edits uncompressed device-independent bitmaps held in TWAIN memory blocks: it builds them,
 * reorders or pads their rows, shrinks them and writes them out as BMP files. A CCDIBUtil holds
 * one block handle, and its methods lock that handle afresh and read sizes from the header in the
 * block instead of keeping copies. The row methods find the pixels through BitsPointer and pass
 * that part of the block to the free functions, which limit the row count to what fits. Failures
 * are logged and thrown as CCDIBUtilException.
 */
#include "apps/scansrc/dib_util.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "apps/scansrc/image.h"
#include "apps/scansrc/image_errors.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byte_order.h"

namespace le = platform::le;
using platform::twain::TW_HANDLE;

namespace scansrc {

namespace {

// Swaps the first and third byte of each 3-byte pixel; one or two bytes left at the end of the row
// stay as they are.
void exchange(std::uint8_t* row, std::uint32_t bytes) {
  for (std::uint32_t i = 0; i + 3 <= bytes; i += 3) std::swap(row[i], row[i + 2]);
}

}  // namespace

void FlipRows(std::span<std::uint8_t> data, std::uint32_t rows, std::uint32_t rowBytes, bool exchangeRedBlue) {
  // The product is taken in 64 bits so that it cannot wrap, and a block that is too short loses
  // its incomplete rows.
  if (std::uint64_t(rows) * rowBytes > data.size())
    rows = rowBytes ? static_cast<std::uint32_t>(data.size() / rowBytes) : 0;
  std::vector<std::uint8_t> tmp(rowBytes);
  for (std::uint32_t i = 0, j = rows ? rows - 1 : 0; rows && i <= j; ++i, --j) {
    std::uint8_t* a = data.data() + std::size_t(i) * rowBytes;
    std::uint8_t* b = data.data() + std::size_t(j) * rowBytes;
    if (exchangeRedBlue) {
      exchange(a, rowBytes);
      // With an odd row count both indexes meet on the middle row, which must be exchanged once
      // only; a second pass would undo it.
      if (i != j) exchange(b, rowBytes);
    }
    if (i != j) {
      std::memcpy(tmp.data(), a, rowBytes);
      std::memcpy(a, b, rowBytes);
      std::memcpy(b, tmp.data(), rowBytes);
    }
    // With a single row j is already 0, and the unsigned decrement would wrap and keep the loop
    // running outside the data.
    if (j == 0) break;
  }
}

void SpreadRows(std::span<std::uint8_t> data, std::uint32_t rows, std::uint32_t packed, std::uint32_t aligned,
                bool exchangeRedBlue) {
  if (aligned < packed) return;
  if (std::uint64_t(rows) * aligned > data.size())
    rows = aligned ? static_cast<std::uint32_t>(data.size() / aligned) : 0;
  // From the last row, so that no row is overwritten before it has moved.
  for (std::uint32_t r = rows; r-- > 0;) {
    std::uint8_t* to = data.data() + std::size_t(r) * aligned;
    // Old and new place can overlap, hence memmove. With packed 9 and aligned 12, row 2 moves from
    // byte 18 to 24, then row 1 from 9 to 12; row 0 stays and only has bytes 9 to 11 cleared.
    std::memmove(to, data.data() + std::size_t(r) * packed, packed);
    std::memset(to + packed, 0, aligned - packed);
    if (exchangeRedBlue) exchange(to, packed);
  }
}

// Does not return, and callers rely on that: the code after a failed check assumes the check held.
void CCDIBUtil::raise(std::uint32_t code, const char* where) const {
  CCDIBUtilException e(this, code, where, log_);
  e.Log();
  throw e;
}

// Guarantees callers at least the 40 bytes of an info header, so fixed header offsets can be read
// without further checks. The caller picks the error code.
std::span<std::uint8_t> CCDIBUtil::bytes(const char* where, std::uint32_t code) const {
  std::span<std::uint8_t> b = platform::twain::TwainLock(dib_);
  if (b.size() < 40) raise(code, where);
  return b;
}

// Takes over the block, which Free later releases. Raises if one is already held; a zero handle
// leaves the object empty and returns 0.
int CCDIBUtil::Attach(TW_HANDLE block) {
  if (dib_) raise(EX_DIB_EXISTS, "CCDIBUtil::Attach");
  dib_ = block;
  if (!block) return 0;
  const std::span<std::uint8_t> b = platform::twain::TwainLock(block);
  if (b.size() >= 40 && le::get32(b.data()) == 40) {
    // The header counts pixels per metre, and a metre is 39.37 inches: 11811 * 100 / 3937 gives
    // 300 per inch. Without a 40-byte header the resolutions keep their former values.
    xRes_ = le::get32(b.data() + 24) * 100 / 3937;
    yRes_ = le::get32(b.data() + 28) * 100 / 3937;
  }
  return 1;
}

// Gives the block to the caller without freeing it; the object is empty afterwards, so a later
// Free does nothing.
TW_HANDLE CCDIBUtil::Detach() { return std::exchange(dib_, 0); }

void CCDIBUtil::Free() {
  if (dib_) platform::twain::TwainFree(dib_);
  dib_ = 0;
}

std::int32_t CCDIBUtil::Width() const {
  const auto b = bytes("CCDIBUtil::Width", EX_DIB_NOT_EXIST);
  // A header size other than 40 is read as the older layout, with 16-bit width and height at
  // offsets 4 and 6.
  return le::get32(b.data()) == 40 ? static_cast<std::int32_t>(le::get32(b.data() + 4)) : le::get16(b.data() + 4);
}

std::int32_t CCDIBUtil::Height() const {
  const auto b = bytes("CCDIBUtil::Height", EX_DIB_NOT_EXIST);
  return le::get32(b.data()) == 40 ? static_cast<std::int32_t>(le::get32(b.data() + 8)) : le::get16(b.data() + 6);
}

std::uint16_t CCDIBUtil::BitCount() const {
  return le::get16(bytes("CCDIBUtil::BitCount", EX_DIB_NOT_EXIST).data() + 14);
}

std::uint32_t CCDIBUtil::NumColors() const {
  const auto b = bytes("CCDIBUtil::NumColors", EX_DIB_NOT_EXIST);
  // An explicit count in the header wins over the one implied by the depth.
  if (const std::uint32_t used = le::get32(b.data() + 32)) return used;
  switch (le::get16(b.data() + 14)) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

std::uint8_t* CCDIBUtil::BitsPointer() const {
  const auto b = bytes("CCDIBUtil::BitsPointer", EX_DIB_NOT_EXIST);
  const std::uint64_t at = std::uint64_t(le::get32(b.data())) + ColorTableSize();
  if (at > b.size()) raise(EX_DIB_NOT_EXIST, "CCDIBUtil::BitsPointer");
  return b.data() + at;
}

void CCDIBUtil::Create(std::uint32_t width, std::uint32_t height, std::uint16_t bits) {
  // Rounds the depth up to a supported one: 2 becomes 4, 5 becomes 8, and anything above 8 becomes
  // 24.
  bits = bits < 2 ? 1 : bits < 5 ? 4 : bits < 9 ? 8 : 24;
  // Rows are padded to 32 bits: 100 pixels of 1 bit give 131, cut down to 128 bits, or 16 bytes.
  const std::uint64_t row = ((std::uint64_t(bits) * width + 31) & ~std::uint64_t(31)) / 8;
  const std::uint64_t table = bits == 24 ? 0 : std::uint64_t(4) << bits;
  const std::uint64_t size = 40 + table + row * height;
  if (size > 0xFFFFFFFFull) raise(EX_MEMORY, "CCDIBUtil::Create");
  const TW_HANDLE h = platform::twain::TwainAlloc(static_cast<std::size_t>(size));
  if (!h) raise(EX_MEMORY, "CCDIBUtil::Create");
  PutInfoHeader(platform::twain::TwainLock(h).data(), width, height, bits, xRes_, yRes_);
  dib_ = h;
}

void CCDIBUtil::SetGreyColorTable() {
  auto b = bytes("CCDIBUtil::SetGreyColorTable", EX_MEMORY);
  if (b.size() < 40 + 1024) raise(EX_MEMORY, "CCDIBUtil::SetGreyColorTable");
  // Entry i gets i in its three colour bytes; the fourth, reserved byte is left alone.
  for (int i = 0; i < 256; ++i) std::memset(b.data() + 40 + 4 * i, i, 3);
}

void CCDIBUtil::SetBlackWhiteColorTable() {
  auto b = bytes("CCDIBUtil::SetBlackWhiteColorTable", EX_MEMORY);
  if (b.size() < 48) raise(EX_MEMORY, "CCDIBUtil::SetBlackWhiteColorTable");
  std::memset(b.data() + 40, 0, 4);
  std::memset(b.data() + 44, 255, 3);
  b[47] = 0;
}

void CCDIBUtil::FlipRows(std::uint32_t rowBytes) {
  auto b = bytes("CCDIBUtil::FlipRows", EX_MEMORY);
  const std::size_t at = BitsPointer() - b.data();
  // The height may be negative, which marks a top-down bitmap, so its absolute value is the row
  // count.
  scansrc::FlipRows(b.subspan(at), static_cast<std::uint32_t>(std::abs(Height())), rowBytes, false);
}

void CCDIBUtil::FlipRowsExchangeRedBlue(std::uint32_t rowBytes) {
  auto b = bytes("CCDIBUtil::FlipRows", EX_MEMORY);
  const std::size_t at = BitsPointer() - b.data();
  scansrc::FlipRows(b.subspan(at), static_cast<std::uint32_t>(std::abs(Height())), rowBytes, true);
}

void CCDIBUtil::SpreadRows(std::uint32_t packed, std::uint32_t aligned) {
  auto b = bytes("CCDIBUtil::SpreadRows", EX_MEMORY);
  const std::size_t at = BitsPointer() - b.data();
  scansrc::SpreadRows(b.subspan(at), static_cast<std::uint32_t>(std::abs(Height())), packed, aligned, false);
}

void CCDIBUtil::SpreadRowsExchangeRedBlue(std::uint32_t packed, std::uint32_t aligned) {
  auto b = bytes("CCDIBUtil::SpreadRows", EX_MEMORY);
  const std::size_t at = BitsPointer() - b.data();
  scansrc::SpreadRows(b.subspan(at), static_cast<std::uint32_t>(std::abs(Height())), packed, aligned, true);
}

// Shrinks the inclusive source rectangle to w by h by picking single pixels, never blending, so
// palette indexes stay valid. Enlarging, an unchanged size or a rectangle outside the image
// returns with the bitmap untouched.
void CCDIBUtil::Resample(std::int32_t w, std::int32_t h, std::int32_t left, std::int32_t top, std::int32_t right,
                         std::int32_t bottom) {
  auto b = bytes("CCDIBUtil::Resample", EX_MEMORY);
  const std::int32_t ow = Width(), oh = Height();
  if (w <= 0 || h <= 0 || w > ow || h > oh || (w == ow && h == oh)) return;
  if (left < 0 || top < 0 || right < left || bottom < top || right >= ow || bottom >= oh) return;
  const std::uint16_t bits = BitCount();
  const std::uint32_t table = bits == 24 ? 0 : 4u << bits;
  const std::uint64_t oldRow = ((std::uint64_t(bits) * ow + 31) & ~std::uint64_t(31)) / 8;
  const std::uint64_t newRow = ((std::uint64_t(bits) * w + 31) & ~std::uint64_t(31)) / 8;
  if (40 + table + oldRow * oh > b.size()) raise(EX_MEMORY, "CCDIBUtil::Resample");
  const TW_HANDLE nh = platform::twain::TwainAlloc(40 + table + newRow * h);
  if (!nh) raise(EX_MEMORY, "CCDIBUtil::Resample");
  std::uint8_t* n = platform::twain::TwainLock(nh).data();
  std::memcpy(n, b.data(), 40 + table);
  le::put32(n + 4, static_cast<std::uint32_t>(w));
  le::put32(n + 8, static_cast<std::uint32_t>(h));
  le::put32(n + 20, 0);
  // A zero colour count means the full table for the depth, which is what was copied; the image
  // size above is cleared because the old one no longer applies.
  le::put32(n + 32, 0);
  const std::uint8_t* src = b.data() + 40 + table;
  std::uint8_t* dst = n + 40 + table;
  const std::int64_t rectW = right - left + 1, rectH = bottom - top + 1;
  // Horizontal step in 16.16 fixed point: 200 source columns to 100 give 131072, so x = 3 reads
  // column left + 6.
  const std::int64_t xStep = (rectW << 16) / w;
  for (std::int32_t y = 0; y < h; ++y) {
    // MulDiv rounds to the nearest.
    const std::int64_t sy = std::min<std::int64_t>(top + ((rectH - 1) * y * 2 + h) / (2 * h), bottom);
    const std::uint8_t* s = src + sy * oldRow;
    std::uint8_t* d = dst + std::int64_t(y) * newRow;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int64_t sx = left + ((x * xStep) >> 16);
      if (bits % 8 == 0) {
        std::memcpy(d + std::int64_t(x) * bits / 8, s + sx * bits / 8, bits / 8);
      } else {
        const unsigned mask = (1u << bits) - 1;
        const std::int64_t sb = sx * bits, db = std::int64_t(x) * bits;
        // The leftmost pixel sits in the high bits: at 1 bit, column 10 is in byte 1 and is
        // shifted down by 5.
        const unsigned v = (s[sb / 8] >> (8 - bits - sb % 8)) & mask;
        d[db / 8] = static_cast<std::uint8_t>((d[db / 8] & ~(mask << (8 - bits - db % 8))) | v << (8 - bits - db % 8));
      }
    }
  }
  // The old block can go only now, since src points into it until the last row is copied.
  Free();
  dib_ = nh;
}

void CCDIBUtil::WidenTo4() {
  auto b = bytes("CCDIBUtil::WidenTo4", EX_DIB_NOT_EXIST);
  const std::int32_t w = Width();
  if (BitCount() != 8 || w % 4 == 0) return;
  // The row bytes stay; the padding becomes pixels.
  le::put32(b.data() + 4, static_cast<std::uint32_t>((w + 3) & ~3));
}

int CCDIBUtil::SaveBMP(const std::string& path) {
  const auto b = bytes("CCDIBUtil::SaveBMP", EX_MEMORY);
  std::uint8_t head[14] = {'B', 'M'};
  le::put32(head + 2, static_cast<std::uint32_t>(b.size() + 14));
  // Offset of the pixels from the start of the file: 14 + 40 + 1024 = 1078 with a 256-entry table.
  le::put32(head + 10, static_cast<std::uint32_t>(14 + le::get32(b.data()) + ColorTableSize()));
  platform::AtomicFile out(path, 0600);
  if (!out.status().isOk()) raise(EX_FILE_OPEN, "CCDIBUtil::SaveBMP");
  if (!out.write(head, sizeof head).isOk() || !out.write(b.data(), b.size()).isOk() || !out.commit().isOk())
    raise(EX_FILE, "CCDIBUtil::SaveBMP");
  return 1;
}

}  // namespace scansrc
