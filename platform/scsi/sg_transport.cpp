/*
 * Finds optical drives in sysfs and carries SCSI commands to them through the SG_IO ioctl.
 * Discovery turns device folders into DeviceInfo records; opening takes the node path from such a
 * record, and the resulting transport holds the file descriptor until it is destroyed. Each
 * request is copied into a kernel header and sent, and the errno or the host, driver and target
 * status that come back are folded into one Outcome. Drive access goes through the injected
 * SystemCalls, while sysfs is read directly under the configured root.
 */
#include "platform/scsi/sg_transport.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>

namespace scsi {
namespace {

namespace fs = std::filesystem;

// Takes only the first line, without trailing spaces, cut to 64 characters. `out` keeps its old
// value when the file cannot be opened.
bool readText(const fs::path& p, std::string& out) {
  std::ifstream in(p);
  if (!in) return false;
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  out = s.substr(0, 64);
  return true;
}

// Accepts exactly four non-negative numbers, so "2:0:1:0" gives adapter 2, channel 0, target 1,
// lun 0. A failed parse may already have written the leading parts of `a`.
bool parseAddress(const std::string& name, Address& a) {
  int* parts[4] = {&a.adapter, &a.channel, &a.target, &a.lun};
  const char* p = name.data();
  const char* end = p + name.size();
  for (int i = 0; i < 4; ++i) {
    const auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || *parts[i] < 0) return false;
    p = next;
    if (i < 3) {
      if (p == end || *p != ':') return false;
      ++p;
    }
  }
  return p == end;
}

// The facts of one sysfs device folder; false when any cannot be read.
bool describeDevice(const fs::path& deviceLink, const std::string& name, DeviceInfo& info) {
  std::error_code ec;
  const fs::path dev = fs::canonical(deviceLink, ec);
  if (ec) return false;
  std::string type;
  if (!parseAddress(dev.filename().string(), info.address) || !readText(dev / "type", type)) return false;
  // Text that is no number leaves t at -1, which the type test refuses.
  int t = -1;
  std::from_chars(type.data(), type.data() + type.size(), t);
  if (t != 4 && t != 5) return false;
  info.peripheralType = static_cast<std::uint8_t>(t);
  readText(dev / "vendor", info.vendor);
  readText(dev / "model", info.product);
  readText(dev / "rev", info.revision);
  info.name = name;
  return true;
}

std::vector<std::string> sortedEntries(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.rfind(prefix, 0) == 0) names.push_back(n);
  }
  // Shorter names first puts sr2 before sr10, which plain text order would reverse.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

}  // namespace

SystemCalls SystemCalls::real() {
  SystemCalls c;
  c.open = [](const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); };
  c.close = [](int fd) { return ::close(fd); };
  c.ioctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); };
  return c;
}

Result discoverSgDrives(const SgOptions& options, std::vector<DeviceInfo>& out) {
  out.clear();
  std::set<std::string> seen;
  for (const std::string& sr : sortedEntries(options.sysfsRoot / "block", "sr")) {
    DeviceInfo info;
    if (!describeDevice(options.sysfsRoot / "block" / sr / "device", (options.devRoot / sr).string(), info)) continue;
    seen.insert(toString(info.address));
    out.push_back(info);
  }
  const fs::path sgClass = options.sysfsRoot / "class" / "scsi_generic";
  for (const std::string& sg : sortedEntries(sgClass, "sg")) {
    DeviceInfo info;
    if (!describeDevice(sgClass / sg / "device", (options.devRoot / sg).string(), info)) continue;
    // One drive can have an sr and an sg node with the same address; insert then reports false, so
    // the sr entry stays the only one.
    if (seen.insert(toString(info.address)).second) out.push_back(info);
  }
  return Result::ok();
}

SgTransport::SgTransport(DeviceInfo info, SystemCalls calls, int fd)
    : info_(std::move(info)), calls_(std::move(calls)), fd_(fd) {}

SgTransport::~SgTransport() {
  if (fd_ >= 0) calls_.close(fd_);
}

Result SgTransport::open(const DeviceInfo& info, const SgOptions& options, std::unique_ptr<SgTransport>& out) {
  // O_NONBLOCK lets the node open even with no disc in the drive.
  int fd = options.calls.open(info.name.c_str(), O_RDWR | O_NONBLOCK);
  // Only a refusal of write access earns a read-only retry; a missing node fails at once with its
  // own errno.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = options.calls.open(info.name.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return Result::ioError(info.name, errno);
  out.reset(new SgTransport(info, options.calls, fd));
  return Result::ok();
}

Outcome SgTransport::execute(Request& r) {
  Outcome o;
  if (r.cdbLength < 6 || r.cdbLength > 16 || r.sense.size() < kMinSenseBytes) {
    o.host = HostStatus::error;
    o.detail = "bad request";
    return o;
  }
  sg_io_hdr_t h;
  std::memset(&h, 0, sizeof h);
  h.interface_id = 'S';
  h.cmd_len = r.cdbLength;
  h.cmdp = r.cdb;
  // The header field is one byte: a 256-byte buffer would wrap to 0 without the cap.
  h.mx_sb_len = static_cast<unsigned char>(std::min<std::size_t>(r.sense.size(), 255));
  h.sbp = r.sense.data();
  h.timeout = r.timeoutMs;
  switch (r.direction) {
    case Direction::none: h.dxfer_direction = SG_DXFER_NONE; break;
    case Direction::fromDevice: h.dxfer_direction = SG_DXFER_FROM_DEV; break;
    case Direction::toDevice: h.dxfer_direction = SG_DXFER_TO_DEV; break;
  }
  if (r.direction != Direction::none) {
    // The residue is a signed int, so a longer transfer could not be accounted for below.
    if (r.data.size() > 0x7FFFFFFF) {
      o.host = HostStatus::error;
      o.detail = "transfer too long";
      return o;
    }
    h.dxfer_len = static_cast<unsigned int>(r.data.size());
    h.dxferp = r.data.data();
  }
  if (calls_.ioctl(fd_, SG_IO, &h) < 0) {
    // Saved first, since building the message may change errno.
    const int e = errno;
    o.host = e == ENODEV || e == ENXIO || e == ENOENT ? HostStatus::noDevice : HostStatus::error;
    o.detail = info_.name + ": SG_IO: " + std::strerror(e);
    return o;
  }
  switch (h.host_status) {
    case 0: break;
    case 1: o.host = HostStatus::noDevice; break;
    case 2: o.host = HostStatus::busy; break;
    case 3: o.host = HostStatus::timeout; break;
    case 5: o.host = HostStatus::aborted; break;
    default: o.host = HostStatus::error; break;
  }
  if (o.host == HostStatus::ok && (h.driver_status & 0x0F) == 6) o.host = HostStatus::timeout;  // DRIVER_TIMEOUT
  if (o.host != HostStatus::ok) o.detail = info_.name + ": host status " + std::to_string(h.host_status);
  o.target = h.status;
  o.senseLength = std::min<std::size_t>(h.sb_len_wr, h.mx_sb_len);
  // Sense can arrive beside a good status; raising it to CHECK CONDITION keeps callers that test
  // the status from missing it.
  if (o.target == kStatusGood && o.senseLength > 0 && (h.driver_status & 0x08))  // DRIVER_SENSE
    o.target = kStatusCheckCondition;
  // The residue counts bytes not moved: 4096 asked with 1024 left gives 3072. The clamp keeps a
  // negative or oversized residue from wrapping the unsigned subtraction.
  const int resid = std::clamp<int>(h.resid, 0, static_cast<int>(h.dxfer_len));
  o.transferred = h.dxfer_len - static_cast<unsigned int>(resid);
  return o;
}

}  // namespace scsi
