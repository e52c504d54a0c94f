// The simulated CD-ROM drive's vendor command sets and family quirks: what the older drive
// families answer in place of (or beside) the SCSI-2 audio and table-of-contents commands.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/scsi/answer_bytes.h"
#include "platform/scsi/cdrom_drive.h"

namespace scsi {
namespace {

using namespace bytes;

std::uint8_t bcd(std::uint32_t n) { return static_cast<std::uint8_t>((n / 10 % 10) << 4 | n % 10); }
std::uint8_t unbcd(std::uint8_t b) { return static_cast<std::uint8_t>((b >> 4) * 10 + (b & 0x0F)); }
void putMsf(std::vector<std::uint8_t>& v, std::uint32_t lba, bool asBcd) {
  const Msf m = lbaToMsf(static_cast<std::int32_t>(lba));
  if (asBcd)
    add(v, {bcd(m.minute), bcd(m.second), bcd(m.frame)});
  else
    add(v, {std::uint8_t(m.minute), std::uint8_t(m.second), std::uint8_t(m.frame)});
}
std::uint32_t msfLba(const std::uint8_t* msf) { return static_cast<std::uint32_t>(Msf{msf[0], msf[1], msf[2]}.lba()); }
// Q control/ADR as the sub-channel carries it (ADR 1 in the high nibble).
std::uint8_t adrControl(const DiscTrack& t) { return static_cast<std::uint8_t>(0x10 | t.control); }
std::uint8_t controlAdr(const DiscTrack& t) { return static_cast<std::uint8_t>(t.control << 4 | 1); }

// The forms of the vendor BCD table of contents.
enum class BcdForm { tracks, leadOut, track, unknown };

}  // namespace

// One vendor command: the drive it runs on, its request and the answer being built. Each
// handler answers one opcode of one command set; nullopt leaves the command to the SCSI-2 code.
struct SimulatedCdrom::Vendor {
  using Handler = std::optional<Outcome> (Vendor::*)();
  struct Entry {
    std::string_view set;  // empty: every family's
    std::uint8_t opcode;
    Handler run;
  };
  static Handler find(std::string_view set, std::uint8_t opcode);
  // The vendor opcodes that need a readable disc before they answer.
  static bool needsMedium(std::string_view set, std::uint8_t op) {
    const bool medium = op >= 0xC0 || (set == "C6" && (op == 0x43 || op == 0x42)) || op == 0x26;
    return medium && op != 0xE7 && op != 0xC4 && op != 0xC5 && op != 0xDC && op != 0xE4;
  }

  SimulatedCdrom& drive;
  Request& r;
  const std::uint8_t* c = r.cdb;
  const DiscDescription& d = drive.disc_.description();
  std::vector<std::uint8_t> v;

  std::uint8_t firstTrack() const { return d.tracks.empty() ? 0 : d.tracks.front().number; }
  std::uint8_t lastTrack() const { return d.tracks.empty() ? 0 : d.tracks.back().number; }
  std::uint32_t leadOut() const { return d.sessions.empty() ? 0 : d.sessions.back().leadOut; }
  std::optional<Outcome> answer(std::size_t allocation) { return drive.dataIn(r, v, allocation); }

  // ---- answers several sets share ----
  std::optional<Outcome> accept() { return drive.good(r); }
  std::optional<Outcome> tray(bool load) {
    if (load) {
      if (drive.trayOpen_) drive.mediumChanged_ = true;
      drive.trayOpen_ = false;
    } else {
      if (drive.prevent_) return drive.check(r, {5, 0x53, 0x02});
      drive.trayOpen_ = true;
      drive.play_ = {};
    }
    return drive.good(r);
  }
  std::optional<Outcome> eject() { return tray(false); }
  std::optional<Outcome> load() { return tray(true); }
  std::optional<Outcome> stop() {
    if (drive.play_.active && !drive.play_.paused) {
      drive.play_.pausedAt = drive.playPosition();
      drive.play_.paused = true;
    }
    return drive.good(r);
  }
  // Play in two commands: the first sets the start, the second plays up to its block.
  std::optional<Outcome> playFrom() {
    drive.play_ = {};
    drive.play_.start = drive.play_.pausedAt = be32(c + 2);
    return drive.good(r);
  }
  std::optional<Outcome> playTo() { return drive.playAudio(r, drive.play_.start, be32(c + 2)); }
  std::optional<Outcome> rawRead(std::uint32_t lba, std::uint32_t count) {
    const std::uint32_t keepLength = drive.blockLength_;
    drive.blockLength_ = kRawSectorSize;
    Outcome o = drive.read(r, lba, count);
    drive.blockLength_ = keepLength;
    return o;
  }
  std::optional<Outcome> rawRead12() { return rawRead(be32(c + 2), be16(c + 8)); }
  // A vendor Q record: control/ADR, track, index, relative and absolute time (BCD or binary).
  void qRecord(bool asBcd, bool controlFirst) {
    const QPosition q = drive.qPosition();
    const DiscTrack* t = q.track;
    v.push_back(t ? (controlFirst ? controlAdr(*t) : adrControl(*t)) : 0);
    const std::uint8_t number = t ? t->number : 1;
    v.push_back(asBcd ? bcd(number) : number);
    v.push_back(asBcd ? bcd(1) : 1);
    // The relative time counts from 00:00:00, not from the two-second offset.
    putMsf(v, q.relative - kMsfOffset, asBcd);
    putMsf(v, q.absolute, asBcd);
  }
  std::optional<Outcome> qAnswer(bool asBcd) {
    qRecord(asBcd, false);
    return answer(be16(c + 7));
  }
  // A zeroed status block of `size` bytes whose byte `at` says whether audio plays.
  std::optional<Outcome> playStatus(std::size_t size, std::size_t at, std::uint8_t playing, std::uint8_t idle,
                                    std::size_t allocation) {
    v.assign(size, 0);
    v[at] = drive.qPosition().playing ? playing : idle;
    return answer(allocation);
  }
  // The vendor BCD table of contents: first and last track, the lead-out or a track's start.
  std::optional<Outcome> bcdToc(BcdForm form, std::uint8_t track, bool controlFirst, std::size_t allocation) {
    if (form == BcdForm::tracks) {
      add(v, {bcd(firstTrack()), bcd(lastTrack()), 0, 0});
    } else if (form == BcdForm::leadOut) {
      putMsf(v, leadOut(), true);
      v.push_back(0);
    } else if (form == BcdForm::track) {
      const DiscTrack* t = drive.trackNumbered(unbcd(track));
      if (!t) return drive.check(r, kSenseInvalidField);
      if (controlFirst) v.push_back(adrControl(*t));
      putMsf(v, t->start, true);
      if (!controlFirst) v.push_back(adrControl(*t));
    } else {
      return drive.check(r, kSenseInvalidField);
    }
    return answer(allocation);
  }
  // The first and last track after two zero bytes, ahead of a vendor track list.
  void trackRange() { add(v, {0, 0, firstTrack(), lastTrack()}); }

  // ---- C7 and DE: the BCD table of contents, play, Q and tray ----
  static BcdForm typeForm(std::uint8_t type) { return type <= 2 ? static_cast<BcdForm>(type) : BcdForm::unknown; }
  // The CDB carries no allocation.
  std::optional<Outcome> tocDE() { return bcdToc(typeForm(c[1] & 0x1F), c[2], false, r.data.size()); }
  std::optional<Outcome> tocC7() {
    if ((c[1] & 0x1F) != 3) return tocDE();  // the LUN rides in the top bits
    v.push_back(0x20);
    if (d.sessions.size() > 1)
      putMsf(v, tracksOfSession(d, d.sessions.back().number).first->start, true);
    else
      add(v, {0, 0, 0});
    return answer(r.data.size());
  }
  std::optional<Outcome> statusQ() {
    v.push_back(drive.qPosition().playing ? 0 : 1);
    qRecord(true, false);
    return answer(c[1] & 0x1F ? c[1] & 0x1F : 10);
  }
  std::optional<Outcome> rawReadDE() { return rawRead(be32(c + 2), be16(c + 7)); }

  // ---- C3: the SCSI-2 answers under vendor opcodes ----
  std::optional<Outcome> tocC3() {
    const std::uint8_t keep = r.cdb[0];
    r.cdb[0] = 0x43;
    Outcome o = drive.readToc(r);
    r.cdb[0] = keep;
    return o;
  }
  std::optional<Outcome> sessionC3() {
    add(v, {0, 6, 1, d.sessions.empty() ? std::uint8_t(1) : d.sessions.back().number, 0});
    const SessionTracks st = tracksOfSession(d, d.sessions.back().number);
    putMsf(v, st.first ? st.first->start : 0, false);
    return answer(be16(c + 7));
  }
  std::optional<Outcome> subChannel() { return drive.readSubChannel(r); }
  std::optional<Outcome> playC3() { return drive.playAudio(r, be32(c + 2), be32(c + 2) + be32(c + 6)); }

  // ---- C8 ----
  std::optional<Outcome> tocC8() {
    const std::uint8_t type = c[9];
    const BcdForm form = type == 0      ? BcdForm::tracks
                         : type == 0x40 ? BcdForm::leadOut
                         : type == 0x80 ? BcdForm::track
                                        : BcdForm::unknown;
    return bcdToc(form, c[5], true, be16(c + 7));
  }
  std::optional<Outcome> qBcd() { return qAnswer(true); }
  std::optional<Outcome> statusC8() { return playStatus(6, 0, 0, 3, be16(c + 7)); }

  // ---- C6: SCSI-2 answers with BCD track numbers ----
  std::optional<Outcome> tocC6() {
    if (r.cdb[6] != 0xAA) r.cdb[6] = unbcd(r.cdb[6]);
    Outcome o = drive.readToc(r);
    const std::size_t n = o.transferred;
    if (n >= 4) r.data[2] = bcd(r.data[2]), r.data[3] = bcd(r.data[3]);
    for (std::size_t at = 4; at + 8 <= n; at += 8)
      if (r.data[at + 2] != 0xAA) r.data[at + 2] = bcd(r.data[at + 2]);
    return o;
  }
  std::optional<Outcome> subChannelC6() {
    // These drives fill the whole allocation, zeros after the answer.
    Outcome o = drive.readSubChannel(r);
    if (o.transferred > 6) r.data[6] = bcd(r.data[6]);
    const std::size_t full = std::min<std::size_t>(be16(c + 7), r.data.size());
    if (o.target == kStatusGood && o.transferred < full) {
      std::memset(r.data.data() + o.transferred, 0, full - o.transferred);
      o.transferred = full;
    }
    return o;
  }
  std::optional<Outcome> sessionC6() {
    const SessionTracks st = tracksOfSession(d, d.sessions.back().number);
    put32(v, d.sessions.size() > 1 && st.first ? st.first->start : 0);
    add(v, {0, 0, 0, 0});
    return answer(8);
  }

  // ---- C1 ----
  std::optional<Outcome> tocC1() {
    const std::uint8_t which = c[5];
    trackRange();
    for (const DiscTrack& t : d.tracks) {
      if (which > 1 && t.number != which) continue;
      add(v, {0, adrControl(t), t.number});
      putMsf(v, t.start, false);
    }
    if (which <= 1) {
      add(v, {0, 0x10, 0xAA});
      putMsf(v, leadOut(), false);
    }
    return answer(be16(c + 7));
  }
  std::optional<Outcome> qBinary() { return qAnswer(false); }
  std::optional<Outcome> playMsfC1() { return drive.playAudio(r, msfLba(c + 3), msfLba(c + 6)); }
  std::optional<Outcome> statusC1() { return playStatus(18, 4, 0, 1, be16(c + 7)); }

  // ---- E0 ----
  std::optional<Outcome> tocE0() {
    trackRange();
    v.push_back(0x10);
    putMsf(v, leadOut(), false);
    for (const DiscTrack& t : d.tracks) {
      v.push_back(controlAdr(t));
      putMsf(v, t.start, false);
    }
    return answer(be16(c + 9));
  }
  std::optional<Outcome> qE0() {
    v.push_back(drive.qPosition().playing ? 1 : 0);
    qRecord(false, true);
    v.insert(v.begin() + 7, 0);
    return answer(c[4] ? c[4] : 11);
  }
  std::optional<Outcome> playMsfE0() { return drive.playAudio(r, msfLba(c + 2), msfLba(c + 7)); }
  std::optional<Outcome> stopE0() {
    stop();
    return drive.dataIn(r, {0, 0, 0}, 3);
  }
  std::optional<Outcome> trayE0() { return tray(c[10] == 0); }

  // ---- E5 ----
  std::optional<Outcome> trackE5() {
    const DiscTrack* t = drive.trackNumbered(unbcd(c[5]));
    if (!t) return drive.check(r, kSenseInvalidField);
    add(v, {0, bcd(lastTrack())});
    put32(v, t->start);
    put32(v, t->length);
    v.push_back(controlAdr(*t));
    return answer(c[8]);
  }
  std::optional<Outcome> positionE5() {
    v.push_back(0);
    put32(v, drive.qPosition().absolute);
    return answer(c[8]);
  }
  std::optional<Outcome> playE5() { return drive.playAudio(r, be32(c + 2), be32(c + 2) + be24(c + 6)); }
  std::optional<Outcome> statusE5() { return playStatus(14, 5, 1, 0, c[4]); }

  // ---- E7 and E5A ----
  // 0xE7 ejects with CDB[8] = 1 and loads with 0; the sector-mode family ejects with 0.
  std::optional<Outcome> trayE7() { return tray(c[8] == 0); }
  std::optional<Outcome> sessionTocE5A() {
    if ((c[9] & 0xC0) != 0x40) return std::nullopt;
    // The session form: every track from the one asked, then the lead-out, times in BCD.
    trackRange();
    for (const DiscTrack& t : d.tracks) {
      if (t.number < c[6]) continue;
      add(v, {0, adrControl(t), t.number, 0, 0});
      putMsf(v, t.start, true);
    }
    add(v, {0, 0x10, 0xAA, 0, 0});
    putMsf(v, leadOut(), true);
    set16(v, 0, v.size() - 2);
    return answer(be16(c + 7));
  }
  std::optional<Outcome> modeE5A() {
    // The sector mode of a track: byte 11, 1 for Mode 1 and 2 for Mode 2.
    v.assign(12, 0);
    const DiscTrack* t = drive.trackNumbered(c[5]);
    v[11] = t && t->mode != TrackMode::mode1 && t->mode != TrackMode::audio ? 2 : 1;
    return answer(be16(c + 7));
  }
};

SimulatedCdrom::Vendor::Handler SimulatedCdrom::Vendor::find(std::string_view set, std::uint8_t opcode) {
  // A set's own entries come before the every-family ones.
  static const Entry table[] = {
      {"C7", 0xC7, &Vendor::tocC7},        {"C7", 0xC6, &Vendor::statusQ},    {"C7", 0xC0, &Vendor::playFrom},
      {"C7", 0xC1, &Vendor::playTo},       {"C7", 0xC2, &Vendor::stop},       {"C7", 0xC4, &Vendor::eject},
      {"C7", 0xC5, &Vendor::load},         {"DE", 0xDE, &Vendor::tocDE},      {"DE", 0xDD, &Vendor::statusQ},
      {"DE", 0xD8, &Vendor::playFrom},     {"DE", 0xD9, &Vendor::playTo},     {"DE", 0xDA, &Vendor::stop},
      {"DE", 0xDC, &Vendor::eject},        {"DE", 0xD4, &Vendor::rawReadDE},  {"C3", 0xC3, &Vendor::tocC3},
      {"C3", 0xC1, &Vendor::sessionC3},    {"C3", 0xC2, &Vendor::subChannel}, {"C3", 0xE5, &Vendor::playC3},
      {"C3", 0xCB, &Vendor::stop},         {"C8", 0xC1, &Vendor::tocC8},      {"C8", 0xC2, &Vendor::qBcd},
      {"C8", 0xC8, &Vendor::playFrom},     {"C8", 0xC9, &Vendor::playTo},     {"C8", 0xCA, &Vendor::stop},
      {"C8", 0xCC, &Vendor::statusC8},     {"C8", 0xC0, &Vendor::eject},      {"C6", 0x43, &Vendor::tocC6},
      {"C6", 0x42, &Vendor::subChannelC6}, {"C6", 0x26, &Vendor::sessionC6},  {"C6", 0xC6, &Vendor::stop},
      {"C6", 0xC0, &Vendor::eject},        {"C1", 0xC1, &Vendor::tocC1},      {"C1", 0xC2, &Vendor::qBinary},
      {"C1", 0xC7, &Vendor::playMsfC1},    {"C1", 0xC5, &Vendor::stop},       {"C1", 0xC4, &Vendor::statusC1},
      {"C1", 0xC0, &Vendor::accept},       {"E0", 0xE8, &Vendor::tocE0},      {"E0", 0xE5, &Vendor::qE0},
      {"E0", 0xE0, &Vendor::playMsfE0},    {"E0", 0xE1, &Vendor::stopE0},     {"E0", 0xE4, &Vendor::trayE0},
      {"E0", 0xE3, &Vendor::accept},       {"E5", 0xE5, &Vendor::trackE5},    {"E5", 0xEA, &Vendor::positionE5},
      {"E5", 0xE8, &Vendor::playE5},       {"E5", 0xED, &Vendor::stop},       {"E5", 0x1C, &Vendor::statusE5},
      {"E7", 0xE7, &Vendor::trayE7},       {"E5A", 0xE7, &Vendor::eject},     {"E5A", 0x43, &Vendor::sessionTocE5A},
      {"E5A", 0xE5, &Vendor::modeE5A},     {"", 0x40, &Vendor::accept},       {"", 0xD8, &Vendor::rawRead12},
      {"", 0xD4, &Vendor::rawRead12}};
  for (const Entry& e : table)
    if (e.opcode == opcode && (e.set == set || e.set.empty())) return e.run;
  return nullptr;
}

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
  const std::uint8_t op = r.cdb[0];
  const std::string& set = personality_.commandSet;
  const Vendor::Handler run = Vendor::find(set, op);
  if (op != 0x40 && Vendor::needsMedium(set, op)) {
    if (auto notReady = mediumNotReady(r)) return *notReady;
    if (disc_.description().blank()) return check(r, kSenseIncompatibleFormat);
  }
  if (!run) return std::nullopt;
  Vendor command{*this, r, r.cdb, disc_.description(), {}};
  return (command.*run)();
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
