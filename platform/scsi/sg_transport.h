#pragma once
// Real drives through the Linux SCSI generic interface (SG_IO on /dev/srN or /dev/sgN), found
// through sysfs. The system calls and the sysfs and /dev roots are injectable, so tests drive a
// fake device over a temporary sysfs tree.
//
// Discovery lists CD-ROM (type 5) and write-once (type 4) devices: each /sys/block/srN as
// "/dev/srN", then each /sys/class/scsi_generic/sgN of those types not already listed as
// "/dev/sgN", with the host:channel:target:lun of its sysfs device folder and its inquiry texts.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/scsi/transport.h"

namespace scsi {

struct SystemCalls {
  std::function<int(const char* path, int flags)> open;
  std::function<int(int fd)> close;
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  static SystemCalls real();
};

struct SgOptions {
  std::filesystem::path sysfsRoot = "/sys";
  std::filesystem::path devRoot = "/dev";
  SystemCalls calls = SystemCalls::real();
};

// Lists the drives; a missing sysfs folder means none. Entries whose facts cannot be read are
// left out.
Result discoverSgDrives(const SgOptions& options, std::vector<DeviceInfo>& out);

// One real drive. The node stays open for the object's life. One thread at a time.
class SgTransport : public Transport {
 public:
  // Opens `info.name`; a node that is missing or cannot be opened is reported here.
  static Result open(const DeviceInfo& info, const SgOptions& options, std::unique_ptr<SgTransport>& out);
  ~SgTransport() override;
  SgTransport(const SgTransport&) = delete;
  SgTransport& operator=(const SgTransport&) = delete;

  const DeviceInfo& info() const override { return info_; }
  Outcome execute(Request& request) override;

 private:
  SgTransport(DeviceInfo info, SystemCalls calls, int fd);
  DeviceInfo info_;
  SystemCalls calls_;
  int fd_ = -1;
};

}  // namespace scsi
