#pragma once
// A real drive behind a fake SG_IO for the layer's tests: a sysfs tree that lists /dev/sr0 at a
// chosen host:channel:target:lun, the devices key naming it, and a handler that answers each
// command. Install before the ASPI layer library is loaded.
#include <fcntl.h>
#include <scsi/sg.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/aspi/aspi.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace aspitest {

struct FakeSg {
  // Answers one command: fills data and sense in the header, sets the statuses.
  std::function<void(sg_io_hdr_t&)> handler;
  std::atomic<int> calls{0};

  void install(const std::filesystem::path& home, const std::string& hctl) {
    const auto sys = home / "sys";
    const auto dev = sys / "devices/host" / hctl;
    std::filesystem::create_directories(dev);
    platform::testing::writeFile(dev / "type", {'5', '\n'});
    std::filesystem::create_directories(sys / "block/sr0");
    std::filesystem::create_directory_symlink(dev, sys / "block/sr0/device");
    platform::RegistryKey devices(platform::Hive::localMachine, scsi::kDevicesKey);
    (void)devices.setString("drive1", "/dev/sr0");
    scsi::SgOptions o;
    o.sysfsRoot = sys;
    o.calls.open = [](const char* path, int) {
      if (std::string(path) != "/dev/sr0") return errno = ENOENT, -1;
      return 42;
    };
    o.calls.close = [](int) { return 0; };
    o.calls.ioctl = [this](int fd, unsigned long req, void* arg) {
      if (fd != 42 || req != SG_IO) return errno = EINVAL, -1;
      ++calls;
      handler(*static_cast<sg_io_hdr_t*>(arg));
      return 0;
    };
    aspi::setSgOptions(o);
  }
  ~FakeSg() { aspi::setSgOptions({}); }

  static void inquiry(sg_io_hdr_t& h, const char* product) {
    auto* d = static_cast<std::uint8_t*>(h.dxferp);
    std::uint8_t answer[36] = {0x05, 0x80, 0x02, 0x02, 31};
    std::memcpy(answer + 8, "FAKECORP", 8);
    std::memset(answer + 16, ' ', 20);
    std::memcpy(answer + 16, product, std::min<std::size_t>(16, std::strlen(product)));
    const std::size_t n = std::min<std::size_t>(h.dxfer_len, sizeof answer);
    std::memcpy(d, answer, n);
    h.resid = int(h.dxfer_len - n);
  }
  static void checkCondition(sg_io_hdr_t& h, std::uint8_t key, std::uint8_t asc) {
    std::uint8_t sense[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0};
    std::memcpy(h.sbp, sense, std::min<std::size_t>(h.mx_sb_len, 18));
    h.sb_len_wr = 18;
    h.status = 0x02;
    h.masked_status = 0x01;
    h.driver_status = 0x08;
  }
};

}  // namespace aspitest
