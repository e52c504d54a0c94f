#pragma once
// The user-mode door to kernel-side devices, in place of the system's device links: drivers
// register a device under a link name ("CDRKERN0", "CDROMKERN0", "portkern0"), programs open it by
// "\\.\NAME", close it, and send control codes with buffered input and output (the input is copied
// into a system buffer of the larger of the two lengths, the device answers in that buffer, and
// the bytes it reports are copied to the output).
//
// Record addresses (fixed-size records hold 32-bit addresses) are platform/core's mapped ranges.
//
// Every function may be called from any thread. A device must not call back into the door while
// it answers a control code for the same handle.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/handle_table.h"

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
// Called with the link name when an open finds no device under it (outside the door's lock), so
// a driver can be started on demand; the open then looks again.
void setLinkStarter(void (*starter)(const std::string& link));
// Opens "\\.\NAME"; kInvalidHandle when no device has that link.
int openDevice(const std::string& path);
void closeDevice(int handle);
std::size_t openHandleCount();
// False when the handle is unknown, the buffers are null with a length, or the device fails.
bool deviceIoControl(int handle, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                     std::uint32_t outLength, std::uint32_t* returned);

// Host adapters and ports. Programs name a drive by its ASPI host adapter (platform/scsi's adapter:
// a real drive's sysfs host, kSimulatedAdapter for the simulated ones), while the kernel numbers
// its SCSI ports, and the writer and port devices that serve them ("device n serves port n"),
// 0 upward in the order the adapters appear. The kernel records which port serves an adapter; an
// adapter nobody mapped is its own port number.
void mapAdapterToPort(int adapter, int port);
void unmapAdapter(int adapter);
int portOfAdapter(int adapter);

// Adds an entry (code, value) to the error list of a track-writer parameter block (kio::twp) as
// trackio and the writer driver both do, under the one guard of every such list in the process,
// with the block's busy count raised meanwhile. At most nine entries: a further one lands in the
// tenth place, the count stays 9 and the answer is false. Any thread.
bool addTrackWriterError(std::uint8_t* block, std::uint16_t code, std::uint32_t value);
// Raises (+1) or lowers (-1) the block's busy count by one indivisible step.
void stepTrackWriterBusy(std::uint8_t* block, int step);

// Record addresses come from platform/core.
using platform::MappedRange;
using platform::mapRange;
using platform::unmapRange;
inline std::uint8_t* resolve(std::uint32_t address, std::size_t length) {
  return platform::resolveAddress(address, length);
}

}  // namespace ntdoor
