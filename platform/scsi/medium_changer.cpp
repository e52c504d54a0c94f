/*
 * Answers four commands for a simulated medium changer and refuses other opcodes with a check
 * condition. A slot is just a stored path, while the drive's element is read from and written to
 * the drive object itself, so a move rewrites paths and hands the drive an opened disc. Sense from
 * a refused command is kept between calls until REQUEST SENSE collects it or another command
 * succeeds.
 */
#include "platform/scsi/medium_changer.h"

#include <algorithm>
#include <cstring>

#include "platform/scsi/answer_bytes.h"

namespace scsi {
namespace {

constexpr SenseKey kSenseInvalidElement{5, 0x21, 0x01};
constexpr SenseKey kSenseSourceEmpty{5, 0x3B, 0x0E};
constexpr SenseKey kSenseDestinationFull{5, 0x3B, 0x0D};

using bytes::be16;

}  // namespace

// The peripheral type is forced whatever the caller passed; the inquiry texts are filled in only
// where empty.
SimulatedChanger::SimulatedChanger(DeviceInfo info, SimulatedCdrom& drive, std::vector<std::filesystem::path> slots)
    : info_(std::move(info)), drive_(drive), slots_(std::move(slots)) {
  info_.peripheralType = kMediumChangerType;
  if (info_.vendor.empty()) info_.vendor = "HALVANE";
  if (info_.product.empty()) info_.product = "SIM CHANGER";
  if (info_.revision.empty()) info_.revision = "1.0";
}

Outcome SimulatedChanger::check(Request& r, const SenseKey& s) {
  lastSense_ = s;
  Outcome o;
  o.target = kStatusCheckCondition;
  o.senseLength = writeSense(r.sense, s);
  return o;
}

// A malformed request ends as a host error before the switch, leaving the stored sense as it was.
// An opcode with no known length (need is 0) only has to fit 6 to 16 bytes.
Outcome SimulatedChanger::execute(Request& r) {
  Outcome bad;
  bad.host = HostStatus::error;
  const std::uint8_t need = cdbLengthForOpcode(r.opcode());
  if (r.cdbLength < 6 || r.cdbLength > 16 || (need && r.cdbLength < need) || r.sense.size() < kMinSenseBytes) {
    bad.detail = "bad command block or sense buffer";
    return bad;
  }
  // The shortest of answer, allocation length and buffer wins: 36 bytes with an allocation of 5
  // transfers 5.
  auto dataIn = [&](const std::vector<std::uint8_t>& v, std::size_t alloc) {
    Outcome o;
    if (r.direction != Direction::fromDevice) return o;
    o.transferred = std::min({v.size(), alloc, r.data.size()});
    if (o.transferred) std::memcpy(r.data.data(), v.data(), o.transferred);
    return o;
  };
  switch (r.opcode()) {
    case 0x00: lastSense_ = kSenseNone; return Outcome{};
    case 0x03: {
      std::vector<std::uint8_t> s(kMinSenseBytes);
      // Formatted before the reset below, so the sense is reported once and a second REQUEST SENSE
      // finds none.
      writeSense(s, lastSense_);
      lastSense_ = kSenseNone;
      return dataIn(s, r.cdb[4]);
    }
    case 0x12: {
      if (r.cdb[1] & 1) return check(r, kSenseInvalidField);
      // 31 counts the bytes after the fifth: 8 of header plus 8 + 16 + 4 of text make 36, less 5.
      std::vector<std::uint8_t> v = {info_.peripheralType, 0x80, 0x02, 0x02, 31, 0, 0, 0};
      for (const auto& [s, n] :
           {std::pair{&info_.vendor, 8}, std::pair{&info_.product, 16}, std::pair{&info_.revision, 4}})
        for (int i = 0; i < n; ++i)
          v.push_back(i < static_cast<int>(s->size()) ? static_cast<std::uint8_t>((*s)[i]) : ' ');
      lastSense_ = kSenseNone;
      return dataIn(v, r.cdb[4]);
    }
    case 0xA6: return exchange(r);
    default: return check(r, kSenseInvalidOpcode);
  }
}

Outcome SimulatedChanger::exchange(Request& r) {
  const std::uint32_t transport = be16(r.cdb + 2), source = be16(r.cdb + 4), first = be16(r.cdb + 6),
                      second = be16(r.cdb + 8);
  // With three slots this is 5, so elements 1 to 4 can be named. The second destination may equal
  // the source, which makes the exchange a swap.
  const std::uint32_t elements = 2 + static_cast<std::uint32_t>(slots_.size());
  if (transport != 0 || source < 1 || first < 1 || second < 1 || source >= elements || first >= elements ||
      second >= elements || source == first || first == second)
    return check(r, kSenseInvalidElement);
  auto pathAt = [&](std::uint32_t e) -> std::filesystem::path {
    return e == 1 ? (drive_.disc().isOpen() ? drive_.disc().path() : std::filesystem::path{}) : slots_[e - 2];
  };
  // Held as copies, since the slots they came from are overwritten below.
  const std::filesystem::path moving = pathAt(source), displaced = pathAt(first);
  if (moving.empty()) return check(r, kSenseSourceEmpty);
  if (!displaced.empty() && second != source && !pathAt(second).empty()) return check(r, kSenseDestinationFull);
  auto place = [&](std::uint32_t e, const std::filesystem::path& p) -> bool {
    if (e != 1) {
      slots_[e - 2] = p;
      return true;
    }
    DiscFile disc;
    if (!p.empty() && !DiscFile::open(p, disc).isOk()) return false;
    drive_.changeDisc(std::move(disc));
    return true;
  };
  // Goes first because opening a disc for the drive can fail; at this point no element has
  // changed.
  if (!place(first, moving)) return check(r, kSenseUnrecoveredRead);
  // In a swap the next step overwrites the source anyway, and clearing it here would change the
  // drive's disc twice if the source is the drive.
  if (second != source) place(source, {});
  place(second, displaced);
  lastSense_ = kSenseNone;
  return Outcome{};
}

}  // namespace scsi
