#pragma once
// A simulated medium changer next to a simulated drive: element 0 is its transport, element 1 the
// drive, elements 2 and up its slots, each empty or holding a disc file. EXCHANGE MEDIUM takes the
// disc of the source element into the first destination and the disc found there into the second;
// a drive given a new disc reports the change once.
//
// One thread at a time, and the same thread as the drive's (the Transport rule).
#include <filesystem>
#include <vector>

#include "platform/scsi/cdrom_drive.h"

namespace scsi {

inline constexpr std::uint8_t kMediumChangerType = 8;

class SimulatedChanger : public Transport {
 public:
  // `drive` must outlive the changer; `slots` are disc files, an empty path an empty slot.
  SimulatedChanger(DeviceInfo info, SimulatedCdrom& drive, std::vector<std::filesystem::path> slots);

  const DeviceInfo& info() const override { return info_; }
  Outcome execute(Request& request) override;

  const std::vector<std::filesystem::path>& slots() const { return slots_; }

 private:
  Outcome check(Request& r, const SenseKey& s);
  Outcome exchange(Request& r);

  DeviceInfo info_;
  SimulatedCdrom& drive_;
  std::vector<std::filesystem::path> slots_;
  SenseKey lastSense_{};
};

}  // namespace scsi
