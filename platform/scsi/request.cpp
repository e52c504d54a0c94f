/*
 * Builds and decodes sense data, derives command lengths from operation codes, and formats
 * outcomes and addresses as text. parseSense reads back the fixed format that writeSense emits,
 * and describe relies on it to print a check condition. No state is kept between calls.
 */
#include "platform/scsi/request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/scsi/transport.h"

namespace scsi {

std::size_t writeSense(std::span<std::uint8_t> buffer, const SenseKey& s, std::uint32_t information,
                       bool informationValid) {
  std::uint8_t f[kMinSenseBytes] = {};
  f[0] = static_cast<std::uint8_t>(0x70 | (informationValid ? 0x80 : 0));
  f[2] = s.key & 0x0F;
  f[3] = static_cast<std::uint8_t>(information >> 24);
  f[4] = static_cast<std::uint8_t>(information >> 16);
  f[5] = static_cast<std::uint8_t>(information >> 8);
  f[6] = static_cast<std::uint8_t>(information);
  // Counts the bytes after byte 7: 18 - 8 = 10, even when a short buffer clips the copy.
  f[7] = kMinSenseBytes - 8;
  f[12] = s.asc;
  f[13] = s.ascq;
  const std::size_t n = std::min(buffer.size(), sizeof f);
  if (n) std::memcpy(buffer.data(), f, n);
  return n;
}

SenseKey parseSense(std::span<const std::uint8_t> s) {
  // Descriptor format needs bytes 1 to 3; fixed format needs byte 2.
  if (s.size() < 4) return {};
  const std::uint8_t code = s[0] & 0x7F;
  if (code == 0x72 || code == 0x73) return {static_cast<std::uint8_t>(s[1] & 0x0F), s[2], s[3]};
  if (code != 0x70 && code != 0x71) return {};
  SenseKey k;
  k.key = s[2] & 0x0F;
  // Fixed sense of 4 to 13 bytes still yields its key, with ASC and ASCQ zero.
  if (s.size() > 13) {
    k.asc = s[12];
    k.ascq = s[13];
  }
  return k;
}

std::uint8_t cdbLengthForOpcode(std::uint8_t opcode) {
  // The top three bits are the group: 0x28 gives 1, so 10 bytes; 0xE3 gives 7, so 0.
  switch (opcode >> 5) {
    case 0: return 6;
    case 1:
    case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 0;
  }
}

std::string describe(const Outcome& o, std::span<const std::uint8_t> sense) {
  char buf[160];
  if (o.host != HostStatus::ok) {
    std::snprintf(buf, sizeof buf, "host status %d", static_cast<int>(o.host));
    return o.detail.empty() ? std::string(buf) : std::string(buf) + ": " + o.detail;
  }
  if (o.target == kStatusCheckCondition) {
    // Clipped both ways, since first() past the span's end is undefined.
    const SenseKey k = parseSense(sense.first(std::min(sense.size(), o.senseLength)));
    std::snprintf(buf, sizeof buf, "check condition, sense %X/%02X/%02X", k.key, k.asc, k.ascq);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "status 0x%02X", o.target);
  return buf;
}

std::string toString(const Address& a) {
  return std::to_string(a.adapter) + ":" + std::to_string(a.channel) + ":" + std::to_string(a.target) + ":" +
         std::to_string(a.lun);
}

}  // namespace scsi
