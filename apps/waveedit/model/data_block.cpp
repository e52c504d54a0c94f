/*
 * Copies sample bytes between block buffers and keeps one bit per block in a table that grows on
 * demand. A block's buffer keeps its size for life, so copies into an existing block are cut to
 * that allocation. Bits past the table's count read as clear.
 */
#include "apps/waveedit/model/data_block.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace waveedit {

CDataBlock::CDataBlock(std::uint32_t index, BlockFormat format, std::uint32_t capacity, const std::uint8_t* source)
    : m_index(index),
      format_(format),
      capacity_(capacity),
      data_(new std::uint8_t[capacity ? capacity : 1]()),
      allocated_(capacity) {
  if (source) {
    std::memcpy(data_.get(), source, capacity);
    length_ = capacity;
  }
}

// Sizes the buffer by the real allocation, because Assign can leave capacity_ holding another
// block's value.
CDataBlock::CDataBlock(const CDataBlock& o)
    : m_index(o.m_index),
      format_(o.format_),
      length_(o.length_),
      capacity_(o.capacity_),
      data_(new std::uint8_t[o.allocated_ ? o.allocated_ : 1]()),
      allocated_(o.allocated_) {
  std::memcpy(data_.get(), o.data_.get(), std::min(length_, allocated_));
}

void CDataBlock::Assign(const CDataBlock& o) {
  if (length_ > o.length_)
    std::memset(data_.get() + o.length_, Is8Bit() ? 0x80 : 0,
                std::min(length_, allocated_) - std::min(o.length_, allocated_));
  m_index = o.m_index;
  format_ = o.format_;
  length_ = std::min(o.length_, allocated_);
  capacity_ = o.capacity_;
  std::memcpy(data_.get(), o.data_.get(), length_);
}

void CDataBlock::TakeTail(const CDataBlock& o) {
  m_index = o.m_index;
  format_ = o.format_;
  std::uint32_t end = std::min(o.length_, allocated_);
  // With 100 bytes held and 160 offered, bytes 100 to 159 are copied; a shorter block adds
  // nothing.
  if (end > length_) {
    std::memcpy(data_.get() + length_, o.data_.get() + length_, end - length_);
    length_ = end;
  }
}

bool CCacheTable::Init(std::uint32_t count) {
  try {
    // Widened to 64 bits so that adding 31 cannot wrap; 33 bits need two words.
    words_.assign((std::uint64_t{count} + 31) / 32, 0);
  } catch (const std::bad_alloc&) {
    count_ = 0;
    return false;
  }
  count_ = count;
  return true;
}

void CCacheTable::Free() {
  words_.clear();
  words_.shrink_to_fit();
  count_ = 0;
}

void CCacheTable::Grow(std::uint32_t index) {
  if (index < count_) return;
  count_ = index + 1;
  words_.resize((std::uint64_t{count_} + 31) / 32, 0);
}

void CCacheTable::Set(std::uint32_t index) {
  if (index >= count_) Grow(index);
  // Index 35 sets 0x10000000 in word 1.
  words_[index / 32] |= 0x80000000u >> (index % 32);
}

void CCacheTable::Clear(std::uint32_t index) {
  if (index < count_) words_[index / 32] &= ~(0x80000000u >> (index % 32));
}

bool CCacheTable::ClearAll() {
  std::fill(words_.begin(), words_.end(), 0);
  // Tells whether the table has entries, not whether a bit was set.
  return count_ != 0;
}

bool CCacheTable::Test(std::uint32_t index) const {
  // The count is checked first, keeping the word access in range.
  return index < count_ && (words_[index / 32] & (0x80000000u >> (index % 32))) != 0;
}

}  // namespace waveedit
