#pragma once
// The SCSI port's pass-through devices ("portkern0" upward), one per host adapter, carrying
// portlink's request records and the platform's pass-through requests to the drives of that
// adapter. The drives are borrowed: each must outlive the devices, and a device serialises its
// requests (one drive, one request at a time).
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ntkernel/ntdoor.h"
#include "platform/scsi/transport.h"

namespace ntdoor {

class PortkernDevice : public Device {
 public:
  // Adds a drive at (target id, LUN) of this adapter.
  void attach(std::uint8_t target, std::uint8_t lun, scsi::Transport* drive);
  bool control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t inLength, std::uint32_t outLength,
               std::uint32_t& returned) override;
  std::size_t requests() const;  // requests carried so far

 private:
  bool sendRequest(std::uint8_t* rec, std::uint32_t length, std::uint32_t& returned);
  bool passThrough(std::uint8_t* hdr, std::uint32_t length, bool direct, std::uint32_t& returned);
  scsi::Transport* find(std::uint8_t target, std::uint8_t lun) const;

  mutable std::mutex m_;
  std::map<std::uint16_t, scsi::Transport*> drives_;
  std::size_t requests_ = 0;
};

// Registers "portkern%d" for each adapter in order; the devices stay registered until
// unregisterPortkern. Returns the devices.
std::vector<std::shared_ptr<PortkernDevice>> registerPortkern(std::size_t adapters);
void unregisterPortkern(std::size_t adapters);

}  // namespace ntdoor
