#pragma once
// The CDB fuzzers' input: a series of commands, each a CDB length and bytes, a direction byte
// (bit 7: a short sense buffer, bit 6 with `timeOuts`: a zero time-out), a 16-bit data length and,
// for data to the device, its bytes. Every answer must stay inside the buffers it was given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/scsi/request.h"

namespace scsi::fuzzing {

template <class Drive>
void playCdbs(Drive& drive, const std::uint8_t* data, std::size_t size, int maxCommands, bool timeOuts) {
  std::size_t at = 0;
  for (int commands = 0; at < size && commands < maxCommands; ++commands) {
    Request r;
    r.cdbLength = static_cast<std::uint8_t>(data[at++] % 18);
    for (std::size_t i = 0; i < r.cdbLength && i < 16 && at < size; ++i) r.cdb[i] = data[at++];
    const std::uint8_t dir = at < size ? data[at++] : 0;
    std::size_t length = 0;
    if (at + 1 < size) {
      length = (std::size_t(data[at]) << 8 | data[at + 1]) % 70000;
      at += 2;
    }
    std::vector<std::uint8_t> buffer(length);
    r.direction = static_cast<Direction>(dir % 3);
    if (r.direction == Direction::toDevice)
      for (std::size_t i = 0; i < length && at < size; ++i) buffer[i] = data[at++];
    std::vector<std::uint8_t> sense(dir & 0x80 ? 8 : 18);
    r.data = buffer;
    r.sense = sense;
    if (timeOuts) r.timeoutMs = dir & 0x40 ? 0 : 30000;
    const Outcome o = drive.execute(r);
    if (o.transferred > buffer.size() || o.senseLength > sense.size()) std::abort();
  }
}

}  // namespace scsi::fuzzing
