/*
 * Answers control codes from a table of units under one lock and keeps a log for the test to read.
 * A request is logged, its unit looked up by the number in its first four bytes, and the answer
 * written over that number as a status. False means a request too short to handle; other failures
 * return true with a non-zero status.
 */
#include "recorder/cdromio/testing/scripted_cdromkern.h"

#include <cstring>

#include "common/kernel_io.h"

namespace ntdoor::testing {

using namespace kio;

void ScriptedCdromkern::addUnit(Unit u) {
  std::scoped_lock l(m_);
  units_.push_back(u);
}

std::vector<std::uint32_t> ScriptedCdromkern::codes() const {
  // Returns a copy made under the lock, so a test may look while requests still arrive.
  std::scoped_lock l(m_);
  return codes_;
}
std::vector<std::vector<std::uint8_t>> ScriptedCdromkern::requests() const {
  std::scoped_lock l(m_);
  return requests_;
}
std::vector<ScriptedCdromkern::PassList> ScriptedCdromkern::passLists() const {
  std::scoped_lock l(m_);
  return passLists_;
}

bool ScriptedCdromkern::control(std::uint32_t code, std::uint8_t* b, std::uint32_t inLength, std::uint32_t outLength,
                                std::uint32_t& returned) {
  std::scoped_lock l(m_);
  // Logged before the checks, so refused requests appear as well.
  codes_.push_back(code);
  requests_.emplace_back(b, b + inLength);
  if (inLength < 4) return false;
  const Unit* u = nullptr;
  // If a number was added twice, the later unit wins.
  for (const Unit& x : units_)
    if (x.unit == get32(b)) u = &x;
  auto status = [&](std::uint32_t s) {
    // Overwrites the unit number, which is why the lookup comes first.
    put32(b, s);
    returned = std::min(inLength, outLength);
    return true;
  };
  switch (code) {
    case kIoctlCdromkernGetUnitInfo: {
      if (inLength < cdr::kUnitInfoSize) return false;
      if (!u) return status(1);
      // The record goes to a separate buffer, named by address and length in the request.
      std::uint8_t* rec = resolve(get32(b + 4), cdr::kUnitRecordSize);
      if (!rec || get32(b + 8) < cdr::kUnitRecordSize) return status(2);
      std::memset(rec, 0, cdr::kUnitRecordSize);
      rec[cdr::kUnitTarget] = u->target;
      rec[cdr::kUnitLun] = u->lun;
      rec[cdr::kUnitAdapter] = u->adapter;
      return status(0);
    }
    case kIoctlCdromkernReadRaw2: {
      if (inLength < cdr::kReadRawSize) return false;
      if (!u || !u->drive) return status(1);
      std::uint32_t first = get32(b + cdr::kReadFirst);
      std::uint16_t count = get16(b + cdr::kReadCount), size = get16(b + cdr::kReadSectorSize);
      if (size != 2352) return status(3);
      std::uint8_t* dst = resolve(get32(b + cdr::kReadBuffer), std::size_t(count) * size);
      if (!dst) return status(4);
      scsi::Request r;
      // READ CD with a big-endian address: block 16 becomes 0, 0, 0, 16. 0xF8 asks for sync,
      // headers, user data and error correction, which fill the 2352 bytes.
      const std::uint8_t cdb[12] = {0xBE, 0, std::uint8_t(first >> 24), std::uint8_t(first >> 16),
                                    std::uint8_t(first >> 8), std::uint8_t(first), std::uint8_t(count >> 16),
                                    std::uint8_t(count >> 8), std::uint8_t(count), 0xF8, 0, 0};
      std::memcpy(r.cdb, cdb, 12);
      r.cdbLength = 12;
      r.direction = scsi::Direction::fromDevice;
      r.data = std::span<std::uint8_t>(dst, std::size_t(count) * size);
      std::uint8_t sense[18] = {};
      r.sense = sense;
      return status(u->drive->execute(r).isGood() ? 0 : 5);
    }
    case kIoctlCdromkernSetPassList: {
      if (inLength < cdr::kPassListSize) return false;
      if (!u) return status(1);
      PassList p{u->unit, get16(b + cdr::kPassFlag), {}};
      // The cap keeps the copy inside the request, whatever count it claims.
      std::uint16_t n = std::min<std::uint16_t>(get16(b + cdr::kPassCount), cdr::kMaxPassOpcodes);
      p.opcodes.assign(b + cdr::kPassOpcodes, b + cdr::kPassOpcodes + n);
      passLists_.push_back(p);
      return status(0);
    }
    default:
      return status(0xFFFF);  // unknown code: answered, with a status no caller takes for success
  }
}

}  // namespace ntdoor::testing
