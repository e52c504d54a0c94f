// What a real drive answers through SG_IO, from arbitrary bytes: a fake node whose ioctl fills the
// header (status, host and driver status, sense length, residue), the data and the sense as the
// kernel would, never past the buffers it was given. The outcome never claims more bytes than
// the request's buffers hold, and its sense reads and describes without a fault.
//
// Input: the request's shape (direction, data length, sense buffer length, opcode), then the
// answer: a byte that fails the ioctl, status, host status, driver status, sense length written,
// four bytes of residue, the sense bytes, the data bytes.
#include <scsi/sg.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/scsi/sg_transport.h"

namespace {

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  std::size_t take(std::uint8_t* to, std::size_t most) {
    const std::size_t k = most < n ? most : n;
    if (k) std::memcpy(to, p, k);
    p += k;
    n -= k;
    return k;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t shape = in.byte();
  const std::size_t dataLength = static_cast<std::size_t>(in.byte()) << (shape & 3) * 2;
  const std::size_t senseLength = scsi::kMinSenseBytes + in.byte() % 240;
  const std::uint8_t opcode = in.byte();

  scsi::SgOptions options;
  options.calls.open = [](const char*, int) { return 3; };
  options.calls.close = [](int) { return 0; };
  options.calls.ioctl = [&in](int, unsigned long request, void* arg) {
    if (request != SG_IO) {
      errno = EINVAL;
      return -1;
    }
    if (const std::uint8_t fail = in.byte(); fail >= 0xF0) {
      static const int kErrors[] = {ENODEV, ENXIO, ENOENT, EIO, EINVAL, ENOMEM, EPERM, EBUSY};
      errno = kErrors[fail & 7];
      return -1;
    }
    auto& h = *static_cast<sg_io_hdr_t*>(arg);
    h.status = in.byte();
    h.host_status = in.byte();
    h.driver_status = in.byte();
    h.sb_len_wr = in.byte();
    std::uint8_t resid[4] = {};
    in.take(resid, sizeof resid);
    std::memcpy(&h.resid, resid, sizeof h.resid);
    // The kernel writes no more sense or data than the header's buffers take.
    in.take(static_cast<std::uint8_t*>(h.sbp), h.mx_sb_len < 32 ? h.mx_sb_len : 32);
    if (h.dxfer_direction == SG_DXFER_FROM_DEV) in.take(static_cast<std::uint8_t*>(h.dxferp), h.dxfer_len);
    return 0;
  };
  scsi::DeviceInfo info;
  info.name = "/dev/sr0";
  std::unique_ptr<scsi::SgTransport> t;
  if (!scsi::SgTransport::open(info, options, t).isOk()) std::abort();

  std::vector<std::uint8_t> buffer(dataLength), sense(senseLength);
  scsi::Request r;
  r.cdb[0] = opcode;
  r.cdbLength = scsi::cdbLengthForOpcode(opcode) ? scsi::cdbLengthForOpcode(opcode) : 12;
  r.direction = dataLength == 0 ? scsi::Direction::none
                : shape & 0x80  ? scsi::Direction::toDevice
                                : scsi::Direction::fromDevice;
  r.data = buffer;
  r.sense = sense;
  // Two requests: the second sees the node after whatever the first answered.
  for (int k = 0; k < 2; ++k) {
    const scsi::Outcome o = t->execute(r);
    if (o.transferred > buffer.size() || o.senseLength > sense.size()) std::abort();
    if (o.isGood() && !o.detail.empty()) std::abort();
    if (o.host != scsi::HostStatus::ok && o.detail.empty()) std::abort();
    const scsi::SenseKey key = scsi::parseSense(std::span<const std::uint8_t>(sense).first(o.senseLength));
    if (key.key > 0x0F) std::abort();
    if (scsi::describe(o, sense).empty()) std::abort();
  }
  return 0;
}
