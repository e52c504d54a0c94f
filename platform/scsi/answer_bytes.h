#pragma once
// Byte helpers the simulated drives build their answers with: big-endian fields, MSF addresses,
// padded texts and the track descriptors of READ TOC formats 0 and 1, which every drive family
// answers alike. Internal to platform/scsi.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/scsi/disc_file.h"
#include "platform/scsi/sector.h"

namespace scsi::bytes {

// Appends bytes one by one (GCC 12 misjudges vector::insert of a brace list at -O2).
inline void add(std::vector<std::uint8_t>& v, std::initializer_list<std::uint8_t> list) {
  for (std::uint8_t b : list) v.push_back(b);
}
inline std::uint32_t be16(const std::uint8_t* p) { return platform::be::get16(p); }
inline std::uint32_t be24(const std::uint8_t* p) { return platform::be::get24(p); }
inline std::uint32_t be32(const std::uint8_t* p) { return platform::be::get32(p); }
inline void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}
inline void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  put16(v, x >> 16);
  put16(v, x);
}
inline void set16(std::vector<std::uint8_t>& v, std::size_t at, std::size_t x) {
  v[at] = static_cast<std::uint8_t>(x >> 8);
  v[at + 1] = static_cast<std::uint8_t>(x);
}
// An address as READ TOC and READ SUB-CHANNEL give it: LBA, or 0 M S F.
inline void putAddress(std::vector<std::uint8_t>& v, std::int32_t lba, bool msf) {
  if (!msf) return put32(v, static_cast<std::uint32_t>(lba));
  const Msf m = lbaToMsf(lba);
  add(v, {0, std::uint8_t(m.minute), std::uint8_t(m.second), std::uint8_t(m.frame)});
}
inline void padded(std::vector<std::uint8_t>& v, const std::string& s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) v.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : ' ');
}

// The first and last track of a session (null when it has none).
struct SessionTracks {
  const DiscTrack* first = nullptr;
  const DiscTrack* last = nullptr;
};
inline SessionTracks tracksOfSession(const DiscDescription& d, std::uint8_t session) {
  SessionTracks st;
  for (const DiscTrack& t : d.tracks)
    if (t.session == session) {
      if (!st.first) st.first = &t;
      st.last = &t;
    }
  return st;
}

// READ TOC format 0 (tracks from `from`, then the lead-out) or 1 (the last session's first
// track), after the answer's first two bytes. False for a start track past the last one.
inline bool addTocTracks(std::vector<std::uint8_t>& v, const DiscDescription& d, int format, std::uint8_t from,
                         bool msf) {
  auto descriptor = [&](std::uint8_t control, std::uint8_t number, std::int32_t lba) {
    add(v, {0, static_cast<std::uint8_t>(0x10 | control), number, 0});
    putAddress(v, lba, msf);
  };
  if (format == 0) {
    const DiscTrack& last = d.tracks.back();
    if (from > last.number && from != 0xAA) return false;
    add(v, {d.tracks.front().number, last.number});
    for (const DiscTrack& t : d.tracks)
      if (t.number >= from && from != 0xAA) descriptor(t.control, t.number, static_cast<std::int32_t>(t.start));
    descriptor(last.control, 0xAA, static_cast<std::int32_t>(d.sessions.back().leadOut));
    return true;
  }
  add(v, {1, d.sessions.back().number});
  for (const DiscTrack& t : d.tracks)
    if (t.session == d.sessions.back().number) {
      descriptor(t.control, t.number, static_cast<std::int32_t>(t.start));
      break;
    }
  return true;
}

}  // namespace scsi::bytes
