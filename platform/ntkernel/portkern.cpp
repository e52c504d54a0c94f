/*
 * Carries SCSI commands from device-control requests to the drives attached to one adapter.
 * control takes the device lock and picks the record format; either format is decoded into a
 * scsi::Request, run by the drive found for its target and LUN, and answered with sense bytes and
 * status in the same buffer. A false result means the request was refused before it reached a
 * drive, while a missing drive or a failed command returns true with the failure in the record.
 */
#include "platform/ntkernel/portkern.h"

#include <algorithm>
#include <cstring>

#include "platform/ntkernel/kernel_io.h"

namespace ntdoor {

using namespace kio;

void PortkernDevice::attach(std::uint8_t target, std::uint8_t lun, scsi::Transport* drive) {
  std::scoped_lock l(m_);
  // Target in the high byte, LUN in the low one: target 3, LUN 1 gives 0x0301. Attaching at a
  // taken address replaces the earlier pointer.
  drives_[std::uint16_t(target << 8 | lun)] = drive;
}

std::size_t PortkernDevice::requests() const {
  std::scoped_lock l(m_);
  return requests_;
}

// Reads drives_ without locking, so the caller must hold m_; control holds it for both request
// paths.
scsi::Transport* PortkernDevice::find(std::uint8_t target, std::uint8_t lun) const {
  auto it = drives_.find(std::uint16_t(target << 8 | lun));
  return it == drives_.end() ? nullptr : it->second;
}

bool PortkernDevice::control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t inLength, std::uint32_t outLength,
                             std::uint32_t& returned) {
  std::scoped_lock l(m_);
  // One buffer serves as input and output, so the records are checked against the shorter length:
  // 80 in and 64 out allows 64.
  std::uint32_t length = std::min(inLength, outLength);
  switch (code) {
    case kIoctlPortkernSendRequest: return sendRequest(buffer, length, returned);
    case kIoctlPortkernPassThrough: return passThrough(buffer, length, false, returned);
    case kIoctlPortkernPassThroughDirect: return passThrough(buffer, length, true, returned);
    default: return false;
  }
}

bool PortkernDevice::sendRequest(std::uint8_t* rec, std::uint32_t length, std::uint32_t& returned) {
  if (length < plr::kHeader) return false;
  // Counted once the header fits, so a request refused by a later check still counts.
  ++requests_;
  returned = length;
  if (rec[plr::kKind] != plr::kKindCommand) {
    rec[plr::kRequestStatus] = 4;  // this port knows only its command records
    return true;
  }
  std::uint32_t senseLen = rec[plr::kSenseLen];
  std::uint32_t dataLen = get32(rec + plr::kDataLength);
  std::uint32_t dir = get32(rec + plr::kDirection);
  std::uint8_t* data = nullptr;
  // Short data lies in the record itself, right after the sense area; longer data is named by an
  // address that resolve must turn into a pointer. The limit on dataLen also keeps the sum below
  // from wrapping.
  if (dataLen > 0 && dataLen < plr::kInlineLimit) {
    if (plr::kHeader + senseLen + dataLen > length) return false;
    data = rec + plr::kHeader + senseLen;
  } else if (dataLen) {
    data = resolve(get32(rec + plr::kDataAddress), dataLen);
    if (!data) return false;
  }
  if (plr::kHeader + senseLen > length) return false;
  scsi::Transport* drive = find(rec[plr::kTargetId], rec[plr::kLun]);
  if (!drive) {
    rec[plr::kRequestStatus] = 4;
    rec[plr::kTargetStatus] = 0;
    return true;
  }
  scsi::Request r;
  std::uint8_t cdbLen = std::min<std::uint8_t>(rec[plr::kCmdLen], 16);
  std::memcpy(r.cdb, rec + plr::kCdb, cdbLen);
  r.cdbLength = cdbLen;
  // Zero length overrides the direction field, and a value that is neither none nor out is taken
  // as a read.
  r.direction = !dataLen || dir == plr::kDirNone ? scsi::Direction::none
                : dir == plr::kDirOut            ? scsi::Direction::toDevice
                                                 : scsi::Direction::fromDevice;
  if (dataLen) r.data = std::span<std::uint8_t>(data, dataLen);
  std::uint8_t sense[32] = {};
  r.sense = sense;
  r.timeoutMs = get32(rec + plr::kTimeout) * 1000;
  scsi::Outcome o = drive->execute(r);
  std::memcpy(rec + plr::kSense, sense, std::min<std::uint32_t>(senseLen, sizeof sense));
  rec[plr::kRequestStatus] = o.isGood() ? 1 : 4;
  // The target's status means something only when the host side worked; otherwise it is zero and
  // the request status carries the failure.
  rec[plr::kTargetStatus] = o.host == scsi::HostStatus::ok ? o.target : 0;
  return true;
}

bool PortkernDevice::passThrough(std::uint8_t* hdr, std::uint32_t length, bool direct, std::uint32_t& returned) {
  if (length < spt::kSize) return false;
  ++requests_;
  std::uint32_t dataLen = get32(hdr + spt::kDataLength);
  std::uint32_t senseLen = hdr[spt::kSenseLength];
  std::uint32_t senseOff = get32(hdr + spt::kSenseOffset);
  if (senseLen && senseOff + senseLen > length) return false;
  std::uint8_t* data = nullptr;
  if (dataLen) {
    std::uint32_t where = get32(hdr + spt::kData);
    if (direct) {
      data = resolve(where, dataLen);
    } else if (std::uint64_t(where) + dataLen <= length) {
      data = hdr + where;
    }
    if (!data) return false;
  }
  returned = length;
  scsi::Transport* drive = find(hdr[spt::kTargetId], hdr[spt::kLun]);
  if (!drive) {
    hdr[spt::kScsiStatus] = scsi::kStatusBusy;
    return true;
  }
  scsi::Request r;
  std::uint8_t cdbLen = std::min<std::uint8_t>(hdr[spt::kCdbLength], 16);
  std::memcpy(r.cdb, hdr + spt::kCdb, cdbLen);
  r.cdbLength = cdbLen;
  r.direction = !dataLen                 ? scsi::Direction::none
                : hdr[spt::kDataIn] == 0 ? scsi::Direction::toDevice
                                         : scsi::Direction::fromDevice;
  if (dataLen) r.data = std::span<std::uint8_t>(data, dataLen);
  std::uint8_t sense[32] = {};
  r.sense = sense;
  scsi::Outcome o = drive->execute(r);
  if (senseLen) std::memcpy(hdr + senseOff, sense, std::min<std::uint32_t>(senseLen, sizeof sense));
  // This header has one status byte for both kinds of failure, so a host error is reported as
  // busy, like a missing drive.
  hdr[spt::kScsiStatus] = o.host == scsi::HostStatus::ok ? o.target : scsi::kStatusBusy;
  return true;
}

std::vector<std::shared_ptr<PortkernDevice>> registerPortkern(std::size_t adapters) {
  std::vector<std::shared_ptr<PortkernDevice>> out;
  for (std::size_t i = 0; i < adapters; ++i) {
    auto d = std::make_shared<PortkernDevice>();
    registerDevice("portkern" + std::to_string(i), d);
    out.push_back(d);
  }
  return out;
}

void unregisterPortkern(std::size_t adapters) {
  for (std::size_t i = 0; i < adapters; ++i) unregisterDevice("portkern" + std::to_string(i));
}

}  // namespace ntdoor
