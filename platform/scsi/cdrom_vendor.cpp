// The simulated CD-ROM drive's vendor command sets and family quirks: what the older drive
// families answer in place of (or beside) the SCSI-2 audio and table-of-contents commands.
#include <algorithm>
#include <cstring>

#include "platform/scsi/answer_bytes.h"
#include "platform/scsi/cdrom_drive.h"

namespace scsi {
namespace {

using namespace bytes;

std::uint8_t bcd(std::uint32_t n) { return static_cast<std::uint8_t>((n / 10 % 10) << 4 | n % 10); }
std::uint8_t unbcd(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 4) * 10 + (b & 0x0F)); }
void putMsf(std::vector<std::uint8_t>& v, std::uint32_t lba, bool asBcd) {
  const Msf m = lbaToMsf(static_cast<std::int32_t>(lba));
  if (asBcd) add(v, {bcd(m.minute), bcd(m.second), bcd(m.frame)});
  else add(v, {m.minute, m.second, m.frame});
}
std::uint32_t msfLba(std::uint8_t m, std::uint8_t s, std::uint8_t f) {
  return static_cast<std::uint32_t>(msfToLba({m, s, f}));
}
// Q control/ADR as the sub-channel carries it (ADR 1 in the high nibble).
std::uint8_t adrControl(const DiscTrack& t) { return static_cast<std::uint8_t>(0x10 | t.control); }
std::uint8_t controlAdr(const DiscTrack& t) { return static_cast<std::uint8_t>(t.control << 4 | 1); }

}  // namespace

const DiscTrack* SimulatedCdrom::trackNumbered(std::uint8_t number) const {
  for (const DiscTrack& t : disc_.description().tracks)
    if (t.number == number) return &t;
  return nullptr;
}

// The Q channel at the play position: control/ADR, track, index, relative and absolute block.
SimulatedCdrom::QPosition SimulatedCdrom::qPosition() {
  QPosition q;
  q.absolute = playPosition();
  const DiscDescription& d = disc_.description();
  const DiscTrack* t = d.trackAt(q.absolute);
  if (!t && !d.tracks.empty()) t = q.absolute >= d.tracks.back().end() ? &d.tracks.back() : &d.tracks.front();
  if (t) {
    q.track = t;
    q.relative = q.absolute >= t->start ? q.absolute - t->start : 0;
  }
  q.playing = play_.active && !play_.paused;
  return q;
}

std::optional<Outcome> SimulatedCdrom::vendorCommand(Request& r) {
  const std::uint8_t* c = r.cdb;
  const std::uint8_t op = c[0];
  const std::string& set = personality_.commandSet;
  if (op == 0x40) return good(r);  // CHANGE DEFINITION: every definition is taken
  const bool medium = op >= 0xC0 || (set == "C6" && (op == 0x43 || op == 0x42)) || op == 0x26;
  if (medium && op != 0xE7 && op != 0xC4 && op != 0xC5 && op != 0xDC && op != 0xE4) {
    if (auto notReady = mediumNotReady(r)) return *notReady;
    if (disc_.description().blank()) return check(r, kSenseIncompatibleFormat);
  }
  const DiscDescription& d = disc_.description();
  std::vector<std::uint8_t> v;
  auto firstTrack = [&]() -> std::uint8_t { return d.tracks.empty() ? 0 : d.tracks.front().number; };
  auto lastTrack = [&]() -> std::uint8_t { return d.tracks.empty() ? 0 : d.tracks.back().number; };
  auto leadOut = [&] { return d.sessions.empty() ? 0 : d.sessions.back().leadOut; };
  auto eject = [&](bool load) {
    if (load) {
      if (trayOpen_) mediumChanged_ = true;
      trayOpen_ = false;
    } else {
      if (prevent_) return check(r, {5, 0x53, 0x02});
      trayOpen_ = true;
      play_ = {};
    }
    return good(r);
  };
  auto stop = [&] {
    if (play_.active && !play_.paused) {
      play_.pausedAt = playPosition();
      play_.paused = true;
    }
    return good(r);
  };
  // A vendor Q record: control/ADR, track, index, relative and absolute time (BCD or binary).
  auto qRecord = [&](std::vector<std::uint8_t>& out, bool asBcd, bool controlFirst) {
    const QPosition q = qPosition();
    const DiscTrack* t = q.track;
    out.push_back(t ? (controlFirst ? controlAdr(*t) : adrControl(*t)) : 0);
    const std::uint8_t number = t ? t->number : 1;
    out.push_back(asBcd ? bcd(number) : number);
    out.push_back(asBcd ? bcd(1) : 1);
    putMsf(out, q.relative, asBcd);
    // The relative time counts from 00:00:00, not from the two-second offset.
    const Msf rel = lbaToMsf(static_cast<std::int32_t>(q.relative) - 150);
    out[out.size() - 3] = asBcd ? bcd(rel.minute) : rel.minute;
    out[out.size() - 2] = asBcd ? bcd(rel.second) : rel.second;
    out[out.size() - 1] = asBcd ? bcd(rel.frame) : rel.frame;
    putMsf(out, q.absolute, asBcd);
  };
  auto rawRead = [&](std::uint32_t lba, std::uint32_t count) -> Outcome {
    const std::uint32_t keepLength = blockLength_;
    blockLength_ = kRawSectorSize;
    Outcome o = read(r, lba, count);
    blockLength_ = keepLength;
    return o;
  };

  if (op == 0xD8 && set != "DE") return rawRead(be32(c + 2), be16(c + 8));
  if (op == 0xD4) return rawRead(be32(c + 2), set == "DE" ? be16(c + 7) : be16(c + 8));

  if (set == "C7" && op == 0xC7) {
    const std::uint8_t type = c[1] & 0x1F;  // the LUN rides in the top bits
    if (type == 0) {
      add(v, {bcd(firstTrack()), bcd(lastTrack()), 0, 0});
    } else if (type == 1) {
      putMsf(v, leadOut(), true);
      v.push_back(0);
    } else if (type == 2) {
      const DiscTrack* t = trackNumbered(unbcd(c[2]));
      if (!t) return check(r, kSenseInvalidField);
      putMsf(v, t->start, true);
      v.push_back(adrControl(*t));
    } else if (type == 3) {
      v.push_back(0x20);
      if (d.sessions.size() > 1) putMsf(v, tracksOfSession(d, d.sessions.back().number).first->start, true);
      else add(v, {0, 0, 0});
    } else {
      return check(r, kSenseInvalidField);
    }
    return dataIn(r, v, r.data.size());  // the CDB carries no allocation
  }
  if (set == "C7" || set == "DE") {
    const bool de = set == "DE";
    if (op == (de ? 0xDE : 0xC7)) {
      const std::uint8_t type = c[1] & 0x1F;
      if (type == 0) add(v, {bcd(firstTrack()), bcd(lastTrack()), 0, 0});
      else if (type == 1) putMsf(v, leadOut(), true), v.push_back(0);
      else if (type == 2) {
        const DiscTrack* t = trackNumbered(unbcd(c[2]));
        if (!t) return check(r, kSenseInvalidField);
        putMsf(v, t->start, true);
        v.push_back(adrControl(*t));
      } else {
        return check(r, kSenseInvalidField);
      }
      return dataIn(r, v, r.data.size());  // the CDB carries no allocation
    }
    if (op == (de ? 0xDD : 0xC6)) {
      const QPosition q = qPosition();
      v.push_back(q.playing ? 0 : 1);
      qRecord(v, true, false);
      return dataIn(r, v, c[1] & 0x1F ? c[1] & 0x1F : 10);
    }
    if (op == (de ? 0xD8 : 0xC0)) {
      play_ = {};
      play_.start = play_.pausedAt = be32(c + 2);
      return good(r);
    }
    if (op == (de ? 0xD9 : 0xC1)) return playAudio(r, play_.start, be32(c + 2));
    if (op == (de ? 0xDA : 0xC2)) return stop();
    if (op == (de ? 0xDC : 0xC4)) return eject(false);
    if (!de && op == 0xC5) return eject(true);
  }
  if (set == "C3") {
    if (op == 0xC3 || op == 0xC1) {
      // The SCSI-2 READ TOC answer under a vendor opcode; 0xC1 is the session query.
      if (op == 0xC1) {
        add(v, {0, 6, 1, d.sessions.empty() ? std::uint8_t(1) : d.sessions.back().number, 0});
        const SessionTracks st = tracksOfSession(d, d.sessions.back().number);
        putMsf(v, st.first ? st.first->start : 0, false);
        return dataIn(r, v, be16(c + 7));
      }
      std::uint8_t keep = r.cdb[0];
      r.cdb[0] = 0x43;
      Outcome o = readToc(r);
      r.cdb[0] = keep;
      return o;
    }
    if (op == 0xC2) return readSubChannel(r);
    if (op == 0xE5) return playAudio(r, be32(c + 2), be32(c + 2) + be32(c + 6));
    if (op == 0xCB) return stop();
  }
  if (set == "C8") {
    if (op == 0xC1) {
      const std::uint8_t type = c[9];
      if (type == 0) add(v, {bcd(firstTrack()), bcd(lastTrack()), 0, 0});
      else if (type == 0x40) putMsf(v, leadOut(), true), v.push_back(0);
      else if (type == 0x80) {
        const DiscTrack* t = trackNumbered(unbcd(c[5]));
        if (!t) return check(r, kSenseInvalidField);
        v.push_back(adrControl(*t));
        putMsf(v, t->start, true);
      } else {
        return check(r, kSenseInvalidField);
      }
      return dataIn(r, v, be16(c + 7));
    }
    if (op == 0xC2) {
      qRecord(v, true, false);
      return dataIn(r, v, be16(c + 7));
    }
    if (op == 0xC8) {
      play_ = {};
      play_.start = play_.pausedAt = be32(c + 2);
      return good(r);
    }
    if (op == 0xC9) return playAudio(r, play_.start, be32(c + 2));
    if (op == 0xCA) return stop();
    if (op == 0xCC) {
      v.push_back(qPosition().playing ? 0 : 3);
      add(v, {0, 0, 0, 0, 0});
      return dataIn(r, v, be16(c + 7));
    }
    if (op == 0xC0) return eject(false);
  }
  if (set == "C6") {
    if (op == 0x43) {
      if (r.cdb[6] != 0xAA) r.cdb[6] = unbcd(r.cdb[6]);
      Outcome o = readToc(r);
      const std::size_t n = o.transferred;
      if (n >= 4) r.data[2] = bcd(r.data[2]), r.data[3] = bcd(r.data[3]);
      for (std::size_t at = 4; at + 8 <= n; at += 8)
        if (r.data[at + 2] != 0xAA) r.data[at + 2] = bcd(r.data[at + 2]);
      return o;
    }
    if (op == 0x42) {
      // These drives fill the whole allocation, zeros after the answer.
      Outcome o = readSubChannel(r);
      if (o.transferred > 6) r.data[6] = bcd(r.data[6]);
      const std::size_t full = std::min<std::size_t>(be16(c + 7), r.data.size());
      if (o.target == kStatusGood && o.transferred < full) {
        std::memset(r.data.data() + o.transferred, 0, full - o.transferred);
        o.transferred = full;
      }
      return o;
    }
    if (op == 0x26) {
      const SessionTracks st = tracksOfSession(d, d.sessions.back().number);
      put32(v, d.sessions.size() > 1 && st.first ? st.first->start : 0);
      add(v, {0, 0, 0, 0});
      return dataIn(r, v, 8);
    }
    if (op == 0xC6) return stop();
    if (op == 0xC0) return eject(false);
  }
  if (set == "C1") {
    if (op == 0xC1) {
      const std::uint8_t which = c[5];
      add(v, {0, 0, firstTrack(), lastTrack()});
      for (const DiscTrack& t : d.tracks) {
        if (which > 1 && t.number != which) continue;
        add(v, {0, adrControl(t), t.number});
        putMsf(v, t.start, false);
      }
      if (which <= 1) {
        add(v, {0, 0x10, 0xAA});
        putMsf(v, leadOut(), false);
      }
      return dataIn(r, v, be16(c + 7));
    }
    if (op == 0xC2) {
      qRecord(v, false, false);
      return dataIn(r, v, be16(c + 7));
    }
    if (op == 0xC7) return playAudio(r, msfLba(c[3], c[4], c[5]), msfLba(c[6], c[7], c[8]));
    if (op == 0xC5) return stop();
    if (op == 0xC4) {
      v.assign(18, 0);
      v[4] = qPosition().playing ? 0 : 1;
      return dataIn(r, v, be16(c + 7));
    }
    if (op == 0xC0) return good(r);
  }
  if (set == "E0") {
    if (op == 0xE8) {
      add(v, {0, 0, firstTrack(), lastTrack()});
      v.push_back(0x10);
      putMsf(v, leadOut(), false);
      for (const DiscTrack& t : d.tracks) {
        v.push_back(controlAdr(t));
        putMsf(v, t.start, false);
      }
      return dataIn(r, v, be16(c + 9));
    }
    if (op == 0xE5) {
      const QPosition q = qPosition();
      v.push_back(q.playing ? 1 : 0);
      qRecord(v, false, true);
      v.insert(v.begin() + 7, 0);
      return dataIn(r, v, c[4] ? c[4] : 11);
    }
    if (op == 0xE0) return playAudio(r, msfLba(c[2], c[3], c[4]), msfLba(c[7], c[8], c[9]));
    if (op == 0xE1) {
      stop();
      return dataIn(r, {0, 0, 0}, 3);
    }
    if (op == 0xE4) return eject(c[10] == 0);
    if (op == 0xE3) return good(r);
  }
  if (set == "E5") {
    if (op == 0xE5) {
      const DiscTrack* t = trackNumbered(unbcd(c[5]));
      if (!t) return check(r, kSenseInvalidField);
      add(v, {0, bcd(lastTrack())});
      put32(v, t->start);
      put32(v, t->length);
      v.push_back(controlAdr(*t));
      return dataIn(r, v, c[8]);
    }
    if (op == 0xEA) {
      v.push_back(0);
      put32(v, qPosition().absolute);
      return dataIn(r, v, c[8]);
    }
    if (op == 0xE8) return playAudio(r, be32(c + 2), be32(c + 2) + be24(c + 6));
    if (op == 0xED) return stop();
  }
  if (op == 0x1C && set == "E5") {
    v.assign(14, 0);
    v[5] = qPosition().playing ? 1 : 0;
    return dataIn(r, v, c[4]);
  }
  // 0xE7 ejects with CDB[8] = 1 and loads with 0; the sector-mode family ejects with 0.
  if (op == 0xE7 && set == "E7") return eject(c[8] == 0);
  if (op == 0xE7 && set == "E5A") return eject(false);
  if (op == 0x43 && set == "E5A" && (c[9] & 0xC0) == 0x40) {
    // The session form: every track from the one asked, then the lead-out, times in BCD.
    add(v, {0, 0, firstTrack(), lastTrack()});
    for (const DiscTrack& t : d.tracks) {
      if (t.number < c[6]) continue;
      add(v, {0, adrControl(t), t.number, 0, 0});
      putMsf(v, t.start, true);
    }
    add(v, {0, 0x10, 0xAA, 0, 0});
    putMsf(v, leadOut(), true);
    set16(v, 0, v.size() - 2);
    return dataIn(r, v, be16(c + 7));
  }
  if (op == 0xE5 && set == "E5A") {
    // The sector mode of a track: byte 11, 1 for Mode 1 and 2 for Mode 2.
    v.assign(12, 0);
    const DiscTrack* t = trackNumbered(c[5]);
    v[11] = t && t->mode != TrackMode::mode1 && t->mode != TrackMode::audio ? 2 : 1;
    return dataIn(r, v, be16(c + 7));
  }
  return std::nullopt;
}

// Blocks of 2352 bytes from an audio track, with each sample's bytes swapped.
void SimulatedCdrom::swapAudio(Request& r, std::uint32_t lba, std::size_t moved) {
  for (std::size_t off = 0; off + kRawSectorSize <= moved; off += kRawSectorSize, ++lba) {
    const DiscTrack* t = disc_.description().trackAt(lba);
    if (!t || t->mode != TrackMode::audio) continue;
    for (std::size_t i = off; i + 1 < off + kRawSectorSize; i += 2) std::swap(r.data[i], r.data[i + 1]);
  }
}

}  // namespace scsi
