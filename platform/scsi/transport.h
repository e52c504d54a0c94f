#pragma once
// A transport carries requests to one drive. Two kinds exist, chosen at run time from the drive's
// name: a simulated drive on the simulated bus ("sim:NAME") and a real drive through SG_IO
// ("/dev/sr0"). execute() never throws and always returns an outcome, a time-out included.
//
// Adapter, target and LUN: simulated drives sit on adapter kSimulatedAdapter, channel 0, with the
// target numbered in the order of the "devices" key (recorders and CD-ROM drives alike) and LUN 0;
// real drives keep the host:channel:target:lun that sysfs gives them (host numbers stay far below
// kSimulatedAdapter).
#include <memory>
#include <string>

#include "platform/core/result.h"
#include "platform/scsi/request.h"

namespace scsi {

using platform::Errc;
using platform::Result;

inline constexpr int kSimulatedAdapter = 100;

struct Address {
  int adapter = 0;
  int channel = 0;
  int target = 0;
  int lun = 0;
  bool operator==(const Address&) const = default;
};
std::string toString(const Address& a);  // "H:C:T:L"

enum class DeviceKind { cdrom, recorder, changer };

struct DeviceInfo {
  std::string name;  // "sim:NAME" or "/dev/sr0"
  Address address;
  std::uint8_t peripheralType = 5;  // 5 CD/DVD, 4 write-once
  std::string vendor, product, revision;
};

// One drive. One thread at a time; a caller that shares a drive between threads serialises.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual const DeviceInfo& info() const = 0;
  virtual Outcome execute(Request& request) = 0;
};

}  // namespace scsi
