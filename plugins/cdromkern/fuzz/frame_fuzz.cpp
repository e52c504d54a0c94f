// Arbitrary private request buffers to the driver's device and arbitrary SRBs through its filter,
// on the simulated bus with one CD-ROM drive: every request ends with a status and a result,
// never a crash, and nothing is read or written past a buffer (the sanitizers judge).
// Input: byte 0 even: a private request, byte 1 the request (index into the 41, its method bits
// from byte 2), bytes 3-4 the output length (at most 512), the rest the buffer. Byte 0 odd: an SRB,
// byte 1 the CDB length, then 12 CDB bytes, byte 14 the data length in 16-byte units, byte 15 the
// sense length, the rest the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/core/sync.h"
#include "platform/core/testing/fuzz_scratch.h"
#include "platform/ntkernel/kernel_io.h"
#include "platform/ntkernel/ntdoor.h"
#include "platform/ntkernel/scsiport.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"
#include "plugins/cdromkern/commands.h"
#include "plugins/cdromkern/driver.h"

namespace {

class NoWaitClock : public platform::Clock {
 public:
  std::uint64_t tickMs() const override { return ms_; }
  void sleepMs(std::uint32_t ms) const override { ms_ += ms; }

 private:
  mutable std::uint64_t ms_ = 1000;
};

struct Bus {
  std::unique_ptr<scsi::SimulatedCdrom> drive;
  int handle = ntdoor::kInvalidHandle;
  nt::DeviceObject* filter = nullptr;
};

Bus* standUp() {
  static NoWaitClock clock;
  platform::Clock::set(&clock);
  static const platform::testing::ScratchFolder home("frame_fuzz");
  if (!home.ok()) return nullptr;
  setenv("DISCFORGE_HOME", home.path().c_str(), 1);
  const std::filesystem::path& dir = home.path();
  std::vector<std::uint8_t> iso(40 * 2048, 0);
  for (std::uint32_t b : {16u, 17u}) {
    iso[b * 2048] = b == 16 ? 1 : 255;
    std::memcpy(&iso[b * 2048 + 1], "CD001", 5);
  }
  {
    std::FILE* f = std::fopen((dir / "in.iso").c_str(), "wb");
    if (!f) return nullptr;
    std::fwrite(iso.data(), 1, iso.size(), f);
    std::fclose(f);
  }
  if (!scsi::loadIso(dir / "in.iso", dir / "cd.disc")) return nullptr;
  scsi::DiscFile disc;
  if (!scsi::DiscFile::open(dir / "cd.disc", disc)) return nullptr;
  auto* bus = new Bus;
  scsi::DeviceInfo info;
  info.name = "sim:fuzz";
  info.address.target = 2;
  bus->drive = std::make_unique<scsi::SimulatedCdrom>(info, *scsi::findPersonality("cdrom"), std::move(disc));
  nt::createScsiPorts({bus->drive.get()});
  nt::createCdromClassDevices({bus->drive.get()});
  bus->handle = ntdoor::openDevice("\\\\.\\cdromkern0");
  bus->filter = nt::findDevice("\\Device\\cdromkern0");
  return bus;
}

constexpr std::uint8_t kRequests[41] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                        0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                        0x16, 0x17, 0x18, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
                                        0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bus* bus = standUp();
  if (!bus || bus->handle == ntdoor::kInvalidHandle || size < 16) return 0;
  cdromkern::setDriverOptions(cdromkern::kDefaultOptions);
  if (!(data[0] & 1)) {
    const std::uint32_t code = cdromkern::ntCode(kRequests[data[1] % 41]) | (data[2] & 3);
    const std::uint32_t out = kio::get16(data + 3) % 513;
    std::vector<std::uint8_t> buffer(data + 5, data + size);
    buffer.resize(std::max<std::size_t>(buffer.size(), out));
    std::uint32_t n = 0;
    ntdoor::deviceIoControl(bus->handle, code, buffer.data(), static_cast<std::uint32_t>(size - 5), buffer.data(), out,
                            &n);
    return 0;
  }
  nt::ScsiRequestBlock srb;
  srb.function = nt::SRB_FUNCTION_EXECUTE_SCSI;
  srb.targetId = 2;
  srb.cdbLength = static_cast<std::uint8_t>(data[1] % 13);
  std::memcpy(srb.cdb, data + 2, 12);
  std::vector<std::uint8_t> buffer(std::size_t(data[14]) * 16);
  const std::size_t have = std::min(buffer.size(), size - 16);
  if (have) std::memcpy(buffer.data(), data + 16, have);
  std::vector<std::uint8_t> sense(data[15] % 33);
  srb.dataBuffer = buffer.empty() ? nullptr : buffer.data();
  srb.dataTransferLength = static_cast<std::uint32_t>(buffer.size());
  srb.srbFlags = buffer.empty() ? 0 : nt::SRB_FLAGS_DATA_IN;
  srb.senseInfoBuffer = sense.empty() ? nullptr : sense.data();
  srb.senseInfoBufferLength = static_cast<std::uint8_t>(sense.size());
  nt::sendSrb(bus->filter, srb);
  if (nt::srbStatus(srb.srbStatus) != nt::SRB_STATUS_SUCCESS) {
    nt::ScsiRequestBlock release;
    release.function = nt::SRB_FUNCTION_RELEASE_QUEUE;
    release.targetId = 2;
    nt::sendSrb(bus->filter, release);
  }
  return 0;
}
