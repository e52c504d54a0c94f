#pragma once
// One block of samples and the bit tables that say where a block's current content lies.
// Samples are PCM, frames interleaved: 8-bit unsigned (silence 0x80) or 16-bit signed
// little-endian (silence 0). Plain values; the owner serialises access.
#include <cstdint>
#include <memory>
#include <vector>

namespace waveedit {

struct BlockFormat {
  std::uint32_t sampleRate = 0;
  std::uint16_t bytesPerSample = 2;  // 1 or 2
  std::uint16_t channels = 2;        // 1 or 2
  bool operator==(const BlockFormat&) const = default;
};

class CDataBlock {
 public:
  CDataBlock(std::uint32_t index, BlockFormat format, std::uint32_t capacity, const std::uint8_t* source = nullptr);
  CDataBlock(const CDataBlock& other);
  CDataBlock& operator=(const CDataBlock&) = delete;

  // Takes the other's index, format, length and capacity value and its valid bytes; own bytes
  // beyond the other's length become silence first.
  void Assign(const CDataBlock& other);
  // Takes the other's index and format and, when it is longer, its bytes beyond the own length.
  void TakeTail(const CDataBlock& other);

  bool IsStereo() const { return format_.channels == 2; }
  bool IsMono() const { return format_.channels == 1; }
  bool Is8Bit() const { return format_.bytesPerSample == 1; }
  bool Is16Bit() const { return format_.bytesPerSample == 2; }
  std::uint32_t GetBytesPerFrame() const { return std::uint32_t{format_.bytesPerSample} * format_.channels; }
  std::uint32_t GetFrameCount() const { return GetBytesPerFrame() ? length_ / GetBytesPerFrame() : 0; }
  std::uint16_t GetBytesPerSample() const { return format_.bytesPerSample; }
  std::uint16_t GetChannels() const { return format_.channels; }

  std::uint32_t m_index;
  BlockFormat format_;
  std::uint32_t length_ = 0;
  std::uint32_t capacity_;
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t allocated_;
};

// A growable bit set, one bit per block; bit i is 0x80000000 >> (i % 32) of word i / 32.
class CCacheTable {
 public:
  bool Init(std::uint32_t count);
  void Free();
  void Grow(std::uint32_t index);
  void Set(std::uint32_t index);
  void Clear(std::uint32_t index);
  bool ClearAll();
  bool Test(std::uint32_t index) const;
  std::uint32_t GetCount() const { return count_; }

 private:
  std::uint32_t count_ = 0;
  std::vector<std::uint32_t> words_;
};

}  // namespace waveedit
