#pragma once
// Byte buffers with SCSI-order accessors, and the command descriptor blocks built on them.
// Every accessor checks that the whole field lies inside the buffer: outside, a getter answers 0
// and a setter does nothing. One thread at a time per object.
#include <cstdint>
#include <memory>

namespace scsicmd {

class ScsiBuffer {
 public:
  // An owned, zero-filled block; the second argument is accepted for callers that pass one.
  explicit ScsiBuffer(std::uint32_t size, std::uint32_t unused = 0);
  // Memory that belongs to someone else and must outlive this object.
  ScsiBuffer(std::uint8_t* attached, std::uint32_t size);
  ScsiBuffer(const ScsiBuffer& other);
  ScsiBuffer& operator=(const ScsiBuffer& other);
  virtual ~ScsiBuffer() = default;

  virtual std::uint8_t GetBcd(std::uint32_t pos) const;
  virtual std::uint8_t GetByte(std::uint32_t pos) const;
  virtual std::uint16_t GetWordLE(std::uint32_t pos) const;
  virtual std::uint32_t GetDwordLE(std::uint32_t pos) const;
  virtual std::uint16_t GetWordBE(std::uint32_t pos) const;
  virtual std::uint32_t GetDwordBE(std::uint32_t pos) const;
  virtual void SetBcd(std::uint32_t pos, std::uint8_t value);
  virtual void SetByte(std::uint32_t pos, std::uint8_t value);
  virtual void SetWordLE(std::uint32_t pos, std::uint16_t value);
  virtual void SetDwordLE(std::uint32_t pos, std::uint32_t value);
  virtual void SetWordBE(std::uint32_t pos, std::uint16_t value);
  virtual void SetDwordBE(std::uint32_t pos, std::uint32_t value);
  // 0 usable, 1 data present but size 0, 2 no data (allocation failed).
  virtual int GetState() const;

  void SetBits(std::uint32_t pos, std::uint8_t mask) { SetByte(pos, GetByte(pos) | mask); }
  void ClearBits(std::uint32_t pos, std::uint8_t mask) { SetByte(pos, GetByte(pos) & std::uint8_t(~mask)); }

  std::uint8_t* data() const { return data_; }
  std::uint32_t size() const { return size_; }
  bool attached() const { return attached_; }

 protected:
  bool fits(std::uint32_t pos, std::uint32_t width) const { return data_ && size_ >= width && pos <= size_ - width; }

 private:
  void copyFrom(const ScsiBuffer& other);

  bool attached_ = false;
  std::uint32_t size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::unique_ptr<std::uint8_t[]> owned_;
};

class ScsiCdb : public ScsiBuffer {
 public:
  explicit ScsiCdb(std::uint32_t length) : ScsiBuffer(length) {}

  void SetOpcode(std::uint8_t op) { SetByte(0, op); }
  // Expects bits 7-5 of byte 1 clear.
  void SetLun(std::uint8_t lun) { SetBits(1, std::uint8_t(lun << 5)); }
  void SetControl(std::uint8_t control) {
    if (size() > 0) SetByte(size() - 1, control);
  }
  void SetTriple(std::uint32_t pos, std::uint32_t value) {
    SetByte(pos, std::uint8_t(value >> 16));
    SetWordBE(pos + 1, std::uint16_t(value));
  }
  std::uint32_t GetTriple(std::uint32_t pos) const { return (std::uint32_t(GetByte(pos)) << 16) | GetWordBE(pos + 1); }

 protected:
  // Flags that count only when exactly 1.
  void setFlagExact(std::uint32_t pos, std::uint8_t mask, int flag) {
    if (flag == 1)
      SetBits(pos, mask);
    else
      ClearBits(pos, mask);
  }
  void setFlagAny(std::uint32_t pos, std::uint8_t mask, int flag) {
    if (flag != 0)
      SetBits(pos, mask);
    else
      ClearBits(pos, mask);
  }
};

}  // namespace scsicmd
