/*
 * Turns numbers and fixed-width text into the bytes of ISO 9660 fields and back. The free
 * functions encode or decode at a bare pointer and know no length, so their caller must supply the
 * room. The `FormatBuf` methods go through a small local array: an encoder fills it and
 * `SetByteArray` copies it into the window, or `GetByteArray` fetches the bytes and a decoder
 * reads them. Those two do the clipping for the wider fields, so a field that runs over the
 * window's end is cut there.
 */
#include "plugins/isogen/format_buf.h"

#include <algorithm>
#include <cstring>

#include "platform/core/byte_order.h"

namespace fsgen::isogen {

void putLe16(std::uint8_t* p, std::uint16_t v) { platform::le::put16(p, v); }
void putBe16(std::uint8_t* p, std::uint16_t v) { platform::be::put16(p, v); }
void putLe32(std::uint8_t* p, std::uint32_t v) { platform::le::put32(p, v); }
void putBe32(std::uint8_t* p, std::uint32_t v) { platform::be::put32(p, v); }
// 0x1234 is written as the bytes 34 12 12 34.
void putBothEndian16(std::uint8_t* p, std::uint16_t v) {
  putLe16(p, v);
  putBe16(p + 2, v);
}
void putBothEndian32(std::uint8_t* p, std::uint32_t v) {
  putLe32(p, v);
  putBe32(p + 4, v);
}
std::uint16_t getLe16(const std::uint8_t* p) { return platform::le::get16(p); }
std::uint16_t getBe16(const std::uint8_t* p) { return platform::be::get16(p); }
std::uint32_t getLe32(const std::uint8_t* p) { return platform::le::get32(p); }
std::uint32_t getBe32(const std::uint8_t* p) { return platform::be::get32(p); }

void FormatBuf::SetBuffer(void* data, std::uint16_t length) {
  data_ = static_cast<std::uint8_t*>(data);
  // Null data forces the length to 0, whatever was passed, so `length()` agrees with `IsValid()`.
  length_ = data ? length : 0;
}

std::uint8_t FormatBuf::GetByte(std::uint16_t offset) const { return data_ && offset < length_ ? data_[offset] : 0; }

void FormatBuf::SetByte(std::uint16_t offset, std::uint8_t value) {
  if (data_ && offset < length_) data_[offset] = value;
}

std::uint16_t FormatBuf::GetByteArray(std::uint16_t offset, void* into, std::uint16_t n) const {
  if (!data_ || offset >= length_) return 0;
  // The offset test above keeps this subtraction from wrapping. In a 10-byte window, 4 bytes asked
  // for at offset 8 give 2.
  const std::uint16_t count = std::min<std::uint16_t>(n, length_ - offset);
  std::memcpy(into, data_ + offset, count);
  return count;
}

std::uint16_t FormatBuf::SetByteArray(std::uint16_t offset, const void* from, std::uint16_t n) {
  if (!data_ || offset >= length_) return 0;
  const std::uint16_t count = std::min<std::uint16_t>(n, length_ - offset);
  // `memmove` lets the source lie in the same window; `GetByteArray` uses `memcpy`, so its target
  // must not overlap what it reads.
  std::memmove(data_ + offset, from, count);
  return count;
}

std::uint8_t* FormatBuf::GetBytePtr(std::uint16_t offset) const {
  return data_ && offset < length_ ? data_ + offset : nullptr;
}

void FormatBuf::ZeroFill() {
  if (data_) std::memset(data_, 0, length_);
}

void FormatBuf::ZeroFill(std::uint16_t n) {
  if (data_) std::memset(data_, 0, std::min(n, length_));
}

// Zeros stand in for bytes beyond the window: with only the first byte, 0x12, inside, this gives
// 0x0012 and `getBe16` gives 0x1200.
std::uint16_t FormatBuf::getLe16(std::uint16_t offset) const {
  std::uint8_t b[2] = {};
  GetByteArray(offset, b, 2);
  // The qualifier is needed because the member of the same name hides the free function.
  return isogen::getLe16(b);
}
std::uint16_t FormatBuf::getBe16(std::uint16_t offset) const {
  std::uint8_t b[2] = {};
  GetByteArray(offset, b, 2);
  return isogen::getBe16(b);
}
std::uint32_t FormatBuf::getLe32(std::uint16_t offset) const {
  std::uint8_t b[4] = {};
  GetByteArray(offset, b, 4);
  return isogen::getLe32(b);
}
std::uint32_t FormatBuf::getBe32(std::uint16_t offset) const {
  std::uint8_t b[4] = {};
  GetByteArray(offset, b, 4);
  return isogen::getBe32(b);
}
void FormatBuf::setLe16(std::uint16_t offset, std::uint16_t v) {
  std::uint8_t b[2];
  putLe16(b, v);
  SetByteArray(offset, b, 2);
}
void FormatBuf::setBe16(std::uint16_t offset, std::uint16_t v) {
  std::uint8_t b[2];
  putBe16(b, v);
  SetByteArray(offset, b, 2);
}
void FormatBuf::setLe32(std::uint16_t offset, std::uint32_t v) {
  std::uint8_t b[4];
  putLe32(b, v);
  SetByteArray(offset, b, 4);
}
void FormatBuf::setBe32(std::uint16_t offset, std::uint32_t v) {
  std::uint8_t b[4];
  putBe32(b, v);
  SetByteArray(offset, b, 4);
}
void FormatBuf::setBoth16(std::uint16_t offset, std::uint16_t v) {
  std::uint8_t b[4];
  putBothEndian16(b, v);
  SetByteArray(offset, b, 4);
}
void FormatBuf::setBoth32(std::uint16_t offset, std::uint32_t v) {
  std::uint8_t b[8];
  putBothEndian32(b, v);
  SetByteArray(offset, b, 8);
}

void FormatBuf::setText(std::uint16_t offset, std::uint16_t width, std::string_view text) {
  std::string field(width, ' ');
  field.replace(0, std::min<std::size_t>(text.size(), width), text.substr(0, width));
  SetByteArray(offset, field.data(), width);
}

std::string FormatBuf::getText(std::uint16_t offset, std::uint16_t width) const {
  std::string field(width, '\0');
  field.resize(GetByteArray(offset, field.data(), width));
  // Cutting at the zero comes before stripping blanks, so "AB", two blanks, a zero and "X" reads
  // as "AB".
  if (auto zero = field.find('\0'); zero != std::string::npos) field.resize(zero);
  while (!field.empty() && field.back() == ' ') field.pop_back();
  return field;
}

}  // namespace fsgen::isogen
