#pragma once
// The user-mode door to kernel-side devices, in place of the system's device links: drivers
// register a device under a link name ("CDRKERN0", "CDROMKERN0", "portkern0"), programs open it by
// "\\.\NAME", close it, and send control codes with buffered input and output (the input is copied
// into a system buffer of the larger of the two lengths, the device answers in that buffer, and
// the bytes it reports are copied to the output).
//
// Record addresses: fixed-size records hold 32-bit addresses. A buffer mapped with its size gets a
// base; base + offset maps into it, so end = start + size and differences of positions keep their
// meaning. Address 0 is never given.
//
// Every function may be called from any thread. A device must not call back into the door while
// it answers a control code for the same handle.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ntdoor {

class Device {
 public:
  virtual ~Device() = default;
  // `buffer` holds the input and takes the output (both lengths fit). Sets the bytes returned.
  virtual bool control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t inLength, std::uint32_t outLength,
                       std::uint32_t& returned) = 0;
};

// Registers `device` under `link` (case-insensitive); false when the link is taken.
bool registerDevice(const std::string& link, std::shared_ptr<Device> device);
// Removes the link; open handles keep the device until closed.
void unregisterDevice(const std::string& link);

inline constexpr int kInvalidHandle = -1;
// Opens "\\.\NAME"; kInvalidHandle when no device has that link.
int openDevice(const std::string& path);
void closeDevice(int handle);
std::size_t openHandleCount();
// False when the handle is unknown, the buffers are null with a length, or the device fails.
bool deviceIoControl(int handle, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                     std::uint32_t outLength, std::uint32_t* returned);

// Record address space.
std::uint32_t mapRange(void* p, std::size_t size);  // 0 when no room is left
void unmapRange(std::uint32_t base);
// The bytes [address, address + length) when they lie inside one mapped range; else nullptr.
std::uint8_t* resolve(std::uint32_t address, std::size_t length);

// Maps a buffer for its lifetime.
class MappedRange {
 public:
  MappedRange() = default;
  MappedRange(void* p, std::size_t size) : base_(mapRange(p, size)) {}
  ~MappedRange() { reset(); }
  MappedRange(const MappedRange&) = delete;
  MappedRange& operator=(const MappedRange&) = delete;
  void reset() {
    if (base_) unmapRange(base_);
    base_ = 0;
  }
  void map(void* p, std::size_t size) {
    reset();
    base_ = mapRange(p, size);
  }
  std::uint32_t base() const { return base_; }

 private:
  std::uint32_t base_ = 0;
};

}  // namespace ntdoor
