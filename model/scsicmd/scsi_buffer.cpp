/*
 * Implements a bounds-checked byte block that either owns its memory or works on memory attached
 * by the caller. The accessors go through data_ in both cases, while owned_ holds only a block
 * allocated here. Multi-byte fields are put together byte by byte, so they need no alignment and
 * do not depend on the host's byte order.
 */
#include "model/scsicmd/scsi_buffer.h"

#include <cstring>
#include <new>

namespace scsicmd {

ScsiBuffer::ScsiBuffer(std::uint32_t size, std::uint32_t) {
  // Size 0 still allocates one byte, so GetState answers 1 (empty) and not 2 (no data). A failed
  // allocation gives null instead of throwing, and the size then becomes 0.
  owned_.reset(new (std::nothrow) std::uint8_t[size ? size : 1]());
  data_ = owned_.get();
  size_ = data_ ? size : 0;
}

ScsiBuffer::ScsiBuffer(std::uint8_t* attached, std::uint32_t size) : attached_(true), size_(size), data_(attached) {}

ScsiBuffer::ScsiBuffer(const ScsiBuffer& other) { copyFrom(other); }

ScsiBuffer& ScsiBuffer::operator=(const ScsiBuffer& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

// A copy of an attached buffer shares the same outside memory; a copy of an owned one gets its own
// block. If that allocation fails, the target ends up empty and its former contents are gone.
void ScsiBuffer::copyFrom(const ScsiBuffer& other) {
  attached_ = other.attached_;
  if (attached_) {
    owned_.reset();
    data_ = other.data_;
    size_ = other.size_;
    return;
  }
  owned_.reset(new (std::nothrow) std::uint8_t[other.size_ ? other.size_ : 1]());
  data_ = owned_.get();
  size_ = data_ ? other.size_ : 0;
  if (data_ && other.data_ && size_) std::memcpy(data_, other.data_, size_);
}

std::uint8_t ScsiBuffer::GetBcd(std::uint32_t pos) const {
  const std::uint8_t b = GetByte(pos);
  // One decimal digit per half byte: 0x45 gives 4 * 10 + 5 = 45.
  return std::uint8_t((b >> 4) * 10 + (b & 0x0F));
}
std::uint8_t ScsiBuffer::GetByte(std::uint32_t pos) const { return fits(pos, 1) ? data_[pos] : 0; }
std::uint16_t ScsiBuffer::GetWordLE(std::uint32_t pos) const {
  return fits(pos, 2) ? std::uint16_t(data_[pos] | (data_[pos + 1] << 8)) : 0;
}
std::uint32_t ScsiBuffer::GetDwordLE(std::uint32_t pos) const {
  if (!fits(pos, 4)) return 0;
  return std::uint32_t(data_[pos]) | (std::uint32_t(data_[pos + 1]) << 8) | (std::uint32_t(data_[pos + 2]) << 16) |
         (std::uint32_t(data_[pos + 3]) << 24);
}
std::uint16_t ScsiBuffer::GetWordBE(std::uint32_t pos) const {
  return fits(pos, 2) ? std::uint16_t((data_[pos] << 8) | data_[pos + 1]) : 0;
}
std::uint32_t ScsiBuffer::GetDwordBE(std::uint32_t pos) const {
  if (!fits(pos, 4)) return 0;
  // Bytes 12 34 56 78 (hex) give 0x1234 in the upper half and 0x5678 in the lower.
  return (std::uint32_t(GetWordBE(pos)) << 16) | GetWordBE(pos + 2);
}
void ScsiBuffer::SetBcd(std::uint32_t pos, std::uint8_t value) {
  // The reverse of GetBcd: 45 becomes 4 * 16 + 5 = 0x45. Two digits hold values up to 99.
  SetByte(pos, std::uint8_t((value / 10) * 16 + value % 10));
}
void ScsiBuffer::SetByte(std::uint32_t pos, std::uint8_t value) {
  if (fits(pos, 1)) data_[pos] = value;
}
void ScsiBuffer::SetWordLE(std::uint32_t pos, std::uint16_t value) {
  if (!fits(pos, 2)) return;
  data_[pos] = std::uint8_t(value);
  data_[pos + 1] = std::uint8_t(value >> 8);
}
void ScsiBuffer::SetDwordLE(std::uint32_t pos, std::uint32_t value) {
  if (!fits(pos, 4)) return;
  for (int i = 0; i < 4; ++i) data_[pos + i] = std::uint8_t(value >> (8 * i));
}
void ScsiBuffer::SetWordBE(std::uint32_t pos, std::uint16_t value) {
  if (!fits(pos, 2)) return;
  data_[pos] = std::uint8_t(value >> 8);
  data_[pos + 1] = std::uint8_t(value);
}
void ScsiBuffer::SetDwordBE(std::uint32_t pos, std::uint32_t value) {
  if (!fits(pos, 4)) return;
  // Shifts by 24, 16, 8 and 0, so the highest byte comes first.
  for (int i = 0; i < 4; ++i) data_[pos + i] = std::uint8_t(value >> (8 * (3 - i)));
}
int ScsiBuffer::GetState() const {
  if (!data_) return 2;
  return size_ == 0 ? 1 : 0;
}

}  // namespace scsicmd
