/*
 * Converts the capability and media records between packed little-endian bytes and their fields,
 * one 8, 16 or 32-bit value at a time, so the padding and byte order of the structs play no part.
 * Reading starts at byte 2 and leaves the format word as the object held it. Writing does emit
 * that word, so a record that is read and written back carries the receiver's format.
 */
#include "model/common/drive_records.h"

#include "platform/core/byte_order.h"

namespace common {
namespace {
using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;
}  // namespace

void DriveCaps::FromDriverRecord(const std::uint8_t (&rec)[kRecordSize]) {
  flags = get16(rec + 2);
  moreFlags = get16(rec + 4);
  speedMask = get16(rec + 6);
  defaultSpeed = get16(rec + 8);
}

void DriveCaps::ToRecord(std::uint8_t (&out)[kRecordSize]) const {
  put16(out + 0, format);
  put16(out + 2, flags);
  put16(out + 4, moreFlags);
  put16(out + 6, speedMask);
  put16(out + 8, defaultSpeed);
}

void CMediaInfo::FromDriverRecord(const std::uint8_t (&rec)[17]) {
  flags = get16(rec + 2);
  blocks = get32(rec + 4);
  firstTrack = rec[8];
  lastTrack = rec[9];
  firstSession = rec[10];
  lastSession = rec[11];
  discId = get32(rec + 12);
  discKind = rec[16];
}

// The plain pointer carries no length, so the caller must supply room for at least 17 bytes.
void CMediaInfo::ToRecord(std::uint8_t* out) const {
  put16(out + 0, format);
  put16(out + 2, flags);
  put32(out + 4, blocks);
  out[8] = firstTrack;
  out[9] = lastTrack;
  out[10] = firstSession;
  out[11] = lastSession;
  put32(out + 12, discId);
  out[16] = discKind;
}

}  // namespace common
