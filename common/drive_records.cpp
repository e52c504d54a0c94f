/*
 * Converts drive and media facts between packed byte records and fields. Numbers are put together
 * byte by byte, lowest byte first, so the layout depends neither on the host's byte order nor on
 * alignment.
 */
#include "common/drive_records.h"

namespace common {
namespace {

// The bytes 34 12 (hex) give 0x1234.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Bytes 0 and 1 are skipped: format keeps its own value, and ToRecord writes that one.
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

// Takes a bare pointer, so the caller must provide at least 17 bytes; the last write is to
// out[16].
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
