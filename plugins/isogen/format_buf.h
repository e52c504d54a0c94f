#pragma once
// Byte windows over caller-owned memory, and the number and text encodings of ISO 9660 fields.
//
// A window never allocates or frees what it looks at; the memory must outlive every window over
// it. Reads and writes outside the window are clipped (reads give zeros), so a short window can
// never be overrun. One thread at a time.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/engine/isogen_export.h"

namespace fsgen::isogen {

// Plain encoders for code that works on raw byte arrays. "Both" writes the little-endian value
// followed by the big-endian one (4 bytes for 16 bits, 8 bytes for 32 bits).
ISOGEN_EXPORT void putLe16(std::uint8_t* p, std::uint16_t v);
ISOGEN_EXPORT void putBe16(std::uint8_t* p, std::uint16_t v);
ISOGEN_EXPORT void putLe32(std::uint8_t* p, std::uint32_t v);
ISOGEN_EXPORT void putBe32(std::uint8_t* p, std::uint32_t v);
ISOGEN_EXPORT void putBothEndian16(std::uint8_t* p, std::uint16_t v);
ISOGEN_EXPORT void putBothEndian32(std::uint8_t* p, std::uint32_t v);
ISOGEN_EXPORT std::uint16_t getLe16(const std::uint8_t* p);
ISOGEN_EXPORT std::uint16_t getBe16(const std::uint8_t* p);
ISOGEN_EXPORT std::uint32_t getLe32(const std::uint8_t* p);
ISOGEN_EXPORT std::uint32_t getBe32(const std::uint8_t* p);

class ISOGEN_EXPORT FormatBuf {
 public:
  FormatBuf() = default;
  FormatBuf(void* data, std::uint16_t length) : data_(static_cast<std::uint8_t*>(data)), length_(length) {}
  FormatBuf(const FormatBuf&) = default;             // shares the other window's memory
  FormatBuf& operator=(const FormatBuf&) = default;  // likewise
  virtual ~FormatBuf() = default;

  virtual bool IsValid() const { return data_ != nullptr; }
  virtual void SetBuffer(void* data, std::uint16_t length);
  void Initialize(void* data, std::uint16_t length) { SetBuffer(data, length); }

  std::uint16_t length() const { return length_; }
  std::uint8_t* data() const { return data_; }

  std::uint8_t GetByte(std::uint16_t offset) const;        // 0 outside the window
  void SetByte(std::uint16_t offset, std::uint8_t value);  // ignored outside the window
  // Copy at most length − offset bytes; answer the count copied.
  std::uint16_t GetByteArray(std::uint16_t offset, void* into, std::uint16_t n) const;
  std::uint16_t SetByteArray(std::uint16_t offset, const void* from, std::uint16_t n);
  std::uint8_t* GetBytePtr(std::uint16_t offset) const;  // nullptr beyond the window
  void ZeroFill();
  void ZeroFill(std::uint16_t n);

 protected:
  std::uint16_t getLe16(std::uint16_t offset) const;
  std::uint16_t getBe16(std::uint16_t offset) const;
  std::uint32_t getLe32(std::uint16_t offset) const;
  std::uint32_t getBe32(std::uint16_t offset) const;
  void setLe16(std::uint16_t offset, std::uint16_t v);
  void setBe16(std::uint16_t offset, std::uint16_t v);
  void setLe32(std::uint16_t offset, std::uint32_t v);
  void setBe32(std::uint16_t offset, std::uint32_t v);
  void setBoth16(std::uint16_t offset, std::uint16_t v);  // LE at offset, BE at offset + 2
  void setBoth32(std::uint16_t offset, std::uint32_t v);  // LE at offset, BE at offset + 4

  // Fixed-width text: the first min(size, width) characters, then blanks up to the width.
  void setText(std::uint16_t offset, std::uint16_t width, std::string_view text);
  // Width bytes, cut at the first zero byte, trailing blanks removed.
  std::string getText(std::uint16_t offset, std::uint16_t width) const;

 private:
  std::uint8_t* data_ = nullptr;
  std::uint16_t length_ = 0;
};

}  // namespace fsgen::isogen
