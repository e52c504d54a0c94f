/*
 * Simulates a SCSI CD-ROM drive in memory, answering command blocks from a disc file as a
 * configured drive personality would. A request enters through execute, which checks it and hands
 * it to dispatch; there disc changes and pending unit attentions are settled before the opcode's
 * handler runs. Handlers end in good, dataIn or check, which also keep the sense that a later
 * REQUEST SENSE reads back. Audio play has no thread of its own here: play_ holds a range and a
 * start time, the position is worked out from the clock, and execute feeds the due blocks to the
 * audio output before and after each dispatched command.
 */
#include "platform/scsi/cdrom_drive.h"

#include "platform/core/disc_time.h"
#include "platform/scsi/answer_bytes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace scsi {
namespace {

using namespace bytes;

// An address below block 0 wraps to a huge number: by CD addressing 0:02:00 is block 0, so 0:00:00
// is -150 and becomes 4294967146. Callers range-check the result.
std::uint32_t msfAt(const std::uint8_t* p) { return static_cast<std::uint32_t>(Msf{p[0], p[1], p[2]}.lba()); }
// Opcodes for which dispatch asks mediumNotReady first. START STOP UNIT (0x1B) must stay out of
// the list, or an open tray could not be closed by command.
bool isMediumCommand(std::uint8_t op) {
  switch (op) {
    case 0x00:
    case 0x08:
    case 0x25:
    case 0x28:
    case 0x2B:
    case 0x42:
    case 0x43:
    case 0x45:
    case 0x47:
    case 0x4B:
    case 0xA5:
    case 0xA8:
    case 0xB9:
    case 0xBE: return true;
    default: return false;
  }
}
// The commands that move a disc's data, during which a drive does not look for another disc.
bool movesData(std::uint8_t op) {
  // Wider than the switch in dispatch: the writes and 0xD4/0xD8 have no case there, but the disc
  // source is polled before a handler is chosen, so they must be known here.
  switch (op) {
    case 0x08:
    case 0x0A:
    case 0x28:
    case 0x2A:
    case 0xA8:
    case 0xAA:
    case 0xB9:
    case 0xBE:
    case 0xD4:
    case 0xD8: return true;
    default: return false;
  }
}
constexpr SenseKey kSenseTrayOpen{2, 0x3A, 0x02};
constexpr SenseKey kSenseRemovalPrevented{5, 0x53, 0x02};
// Answer to a pause or resume when no play is active.
constexpr SenseKey kSenseSequenceError{5, 0x2C, 0x00};

// The raw sectors of one read command, fetched from the disc file in runs rather than with one
// system call a block. A run that cannot be read whole leaves the block to the caller's own read,
// so errors still fall on the block they belong to.
class SectorRuns {
 public:
  // The end is one past the command's last block, in 64 bits because start plus count can pass
  // 2^32. The disc is held by reference, so it must outlive this object and stay the same disc
  // during the read.
  SectorRuns(const DiscFile& disc, std::uint64_t end) : disc_(disc), end_(end) {}
  // Copies block `at` into `raw`; false when the caller must read it itself.
  bool get(std::uint64_t at, std::uint8_t* raw) {
    // Blocks are expected in rising order below end_. A read of 70 blocks from 100 fetches
    // 100-131, 132-163 and then 164-169.
    if (at < first_ || at >= first_ + count_) {
      count_ = 0;
      const std::uint64_t n = std::min<std::uint64_t>(end_ - at, kRunBlocks);
      // A run of one block saves nothing over the caller's own read, and readRaw takes a 32-bit
      // address.
      if (n < 2 || at + n > UINT32_MAX) return false;
      buffer_.resize(n * kRawSectorSize);
      if (!disc_.readRaw(static_cast<std::uint32_t>(at), buffer_).isOk()) return false;
      // Set only once the run has been read. After a failure count_ is still 0, so the window is
      // empty and the next block tries a new run instead of copying stale bytes.
      first_ = at;
      count_ = n;
    }
    std::memcpy(raw, buffer_.data() + (at - first_) * kRawSectorSize, kRawSectorSize);
    return true;
  }

 private:
  static constexpr std::uint64_t kRunBlocks = 32;
  const DiscFile& disc_;
  std::uint64_t end_;
  std::uint64_t first_ = 0, count_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

// The personality decides the device type outright, but its vendor, product and revision only fill
// fields left blank in info. Counted faults of the same kind add up, and an unknown kind is passed
// over.
SimulatedCdrom::SimulatedCdrom(DeviceInfo info, Personality personality, DiscFile disc, std::vector<Fault> faults)
    : info_(std::move(info)), personality_(std::move(personality)), disc_(std::move(disc)), faults_(std::move(faults)) {
  info_.peripheralType = personality_.peripheralType;
  if (info_.vendor.empty()) info_.vendor = personality_.vendor;
  if (info_.product.empty()) info_.product = personality_.product;
  if (info_.revision.empty()) info_.revision = personality_.revision;
  density_ = personality_.defaultDensity;
  for (const Fault& f : faults_) {
    if (f.kind == "unit-attention")
      unitAttentions_ += f.args[0];
    else if (f.kind == "not-ready")
      notReady_ += f.args[0];
    else if (f.kind == "no-disc")
      noDisc_ = true;
    else if (f.kind == "medium-error")
      mediumErrors_.push_back(f.args[0]);
    else if (f.kind == "slow-read")
      slowReadMs_ = f.args[0];
  }
  // A steady clock, so that setting the system time cannot move a play's position.
  now_ = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  sleep_ = [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// Both functions are called without a check, so neither may be empty. Times are in milliseconds.
// Set the clock before a play starts, because play_.startedMs is compared with the clock in use
// later.
void SimulatedCdrom::setClock(Clock now, Sleep sleep) {
  now_ = std::move(now);
  sleep_ = std::move(sleep);
}

// Whoever changed the disc put it in and closed the tray: an ejected drive holds it now.
void SimulatedCdrom::changeDisc(DiscFile disc) {
  // The play is dropped because its range belongs to the old disc. mediumChanged_ makes the next
  // command that reaches that check in dispatch fail once with a medium change. An empty DiscFile
  // is allowed and leaves the drive without a disc.
  disc_ = std::move(disc);
  play_ = {};
  trayOpen_ = false;
  mediumChanged_ = true;
}

// The current name is the one the drive already reflects, so a first poll that gives the same name
// is not taken for a change.
void SimulatedCdrom::watchDiscSource(DiscSource source, std::string current) {
  discSource_ = std::move(source);
  sourceSaid_ = std::move(current);
}

// Polls the source: no value means no news, an empty name means no disc, and another name is a
// disc file to load. Ends in changeDisc only when the drive's content should differ from what it
// holds.
void SimulatedCdrom::followDiscSource() {
  const std::optional<std::string> said = discSource_();
  if (!said) return;
  std::error_code ec;
  const std::filesystem::path named(*said);
  if (*said == sourceSaid_) {
    // The same name: a disc file that has come since the drive was left empty.
    if (disc_.isOpen() || said->empty() || !std::filesystem::exists(named, ec)) return;
  }
  // Kept even when the file does not exist yet; the same-name branch above then picks the file up
  // once it appears.
  sourceSaid_ = *said;
  const auto held =
      disc_.isOpen() ? std::filesystem::absolute(disc_.path(), ec).lexically_normal() : std::filesystem::path();
  // Already in (changed in this process as well): nothing new to report.
  if (!said->empty() && held == std::filesystem::absolute(named, ec).lexically_normal() && !disc_.replacedOnDisk())
    return;
  // Emptying a drive that is already empty is no medium change.
  if (said->empty() && !disc_.isOpen()) return;
  DiscFile fresh;
  // A file that cannot be read as a disc leaves the drive empty, as an unreadable disc would.
  if (!said->empty() && std::filesystem::exists(named, ec)) (void)DiscFile::open(named, fresh);
  // Also reached with nothing opened, which empties the drive.
  changeDisc(std::move(fresh));
}

// disc_ stays open while the tray is out, and the no-disc fault hides a file that is open, so
// disc_.isOpen() alone does not tell whether the medium can be used.
bool SimulatedCdrom::hasDisc() const { return disc_.isOpen() && !noDisc_ && !trayOpen_; }

// Clears the kept sense, so a REQUEST SENSE after a success does not report an older error.
Outcome SimulatedCdrom::good(Request&, std::size_t transferred) {
  lastSense_ = kSenseNone;
  Outcome o;
  o.transferred = transferred;
  return o;
}

// Gives the sense out twice: at once in the request's own buffer, and through the last* fields for
// a later REQUEST SENSE. The transferred count tells how many bytes were placed before the
// failure.
Outcome SimulatedCdrom::check(Request& r, const SenseKey& s, std::uint32_t info, bool infoValid,
                              std::size_t transferred) {
  lastSense_ = s;
  lastInfo_ = info;
  lastInfoValid_ = infoValid;
  Outcome o;
  o.target = kStatusCheckCondition;
  o.senseLength = writeSense(r.sense, s, info, infoValid);
  o.transferred = transferred;
  return o;
}

// Cuts the answer to the allocation length and the caller's buffer. Length fields inside it were
// filled in before the cut, so a caller with a small buffer still learns the full size and can ask
// again.
Outcome SimulatedCdrom::dataIn(Request& r, const std::vector<std::uint8_t>& bytes, std::size_t allocation) {
  const std::size_t n = std::min({bytes.size(), allocation, r.data.size()});
  if (n) std::memcpy(r.data.data(), bytes.data(), n);
  return good(r, n);
}

// A malformed request ends here as a host error with a detail text: it reaches no handler, changes
// no drive state and leaves the kept sense alone.
Outcome SimulatedCdrom::execute(Request& r) {
  Outcome bad;
  bad.host = HostStatus::error;
  // Zero means the opcode has no known length; then only the 6 to 16 byte limits apply.
  const std::uint8_t need = cdbLengthForOpcode(r.opcode());
  if (r.cdbLength < 6 || r.cdbLength > 16 || (need && r.cdbLength < need)) {
    bad.detail = "command block of " + std::to_string(r.cdbLength) + " bytes";
    return bad;
  }
  // Checked up front so that check can write sense data for any later failure.
  if (r.sense.size() < kMinSenseBytes) {
    bad.detail = "sense buffer below 18 bytes";
    return bad;
  }
  // With no transfer direction the buffer must stay untouched; an empty span makes dataIn copy
  // nothing.
  if (r.direction == Direction::none && !r.data.empty()) r.data = {};
  // Must come before dispatch, which may replace or stop play_: the blocks due by now could no
  // longer be worked out afterwards.
  feedAudio(false);  // what played until now
  const Play before = play_;
  Outcome o = dispatch(r);
  const std::uint8_t op = r.cdb[0];
  // Tells a new play from one that goes on. The three play opcodes count even when they repeat the
  // same range; any other opcode counts if it altered the range or start time. Pause/resume (0x4B)
  // is left out because a resume moves start and startedMs while the same play continues.
  const bool started = o.isGood() && play_.active && !play_.paused && op != 0x4B &&
                       (op == 0x45 || op == 0x47 || op == 0xA5 || play_.start != before.start ||
                        play_.end != before.end || play_.startedMs != before.startedMs);
  feedAudio(started);  // a play that started or ended
  return o;
}

// Ends a running stream on the old output before it is replaced. The new output stays silent until
// the next new play, since feedAudio opens a stream only then.
void SimulatedCdrom::setAudioOut(std::unique_ptr<platform::CdAudioOut> out) {
  if (audioOpen_ && audioOut_) audioOut_->EndCdAudio();
  audioOpen_ = false;
  audioOut_ = std::move(out);
}

// Catches the output up with the clock. A play begun at block 500 is due up to 500 + 2000 * 75 /
// 1000 = 650 after two seconds, so blocks 500 to 649 have been fed by then. audioFed_ is the next
// block to send.
void SimulatedCdrom::feedAudio(bool newPlay) {
  if (!audioOut_) return;
  const bool playing = play_.active && hasDisc();
  if (newPlay && playing) {
    if (audioOpen_) audioOut_->EndCdAudio();
    // If the output refuses, the play still runs by the clock, only without sound.
    audioOpen_ = audioOut_->BeginCdAudio();
    audioFed_ = play_.start;
    audioEnd_ = play_.end;
  }
  if (!audioOpen_) return;
  std::uint32_t upTo = audioFed_;
  if (playing) {
    // Feeds up to the pause point and holds there with the stream open. The resume makes that
    // point the new start, so the clock formula below carries on without a gap.
    if (play_.paused)
      upTo = std::max(audioFed_, std::min(play_.pausedAt, audioEnd_));
    else
      upTo = static_cast<std::uint32_t>(std::min<std::uint64_t>(
          play_.start + (now_() - play_.startedMs) * platform::kBlocksPerSecond / 1000, audioEnd_));
  }
  std::vector<std::uint8_t> block(kRawSectorSize);
  for (; audioFed_ < upTo; ++audioFed_) {
    // An unreadable block becomes silence; skipping it would make the sound run ahead of the
    // position.
    if (!disc_.readRaw(audioFed_, block).isOk()) std::fill(block.begin(), block.end(), 0);
    audioOut_->PlayCdAudio(block);
  }
  // A stopped play, a removed disc or a range fed to its end closes the stream.
  if (!playing || audioFed_ >= audioEnd_) {
    audioOut_->EndCdAudio();
    audioOpen_ = false;
  }
}

// Default for opcodes the personality does not answer and for those without a case in dispatch.
Outcome SimulatedCdrom::executeOther(Request& r) { return check(r, kSenseInvalidOpcode); }

// Runs before the vendor and medium checks in dispatch. An outcome returned here ends the command;
// no value lets it go on.
std::optional<Outcome> SimulatedCdrom::executeFirst(Request&) { return std::nullopt; }

// No value means the command may go on. Each refusal uses up one count, so notReady_ = 2 fails two
// medium commands and lets the third through. The tray is tested before hasDisc, which is also
// false with the tray open and would give the less exact sense.
std::optional<Outcome> SimulatedCdrom::mediumNotReady(Request& r) {
  if (notReady_ > 0) {
    --notReady_;
    return check(r, kSenseBecomingReady);
  }
  if (trayOpen_) return check(r, kSenseTrayOpen);
  if (!hasDisc()) return check(r, kSenseNoDisc);
  return std::nullopt;
}

Outcome SimulatedCdrom::dispatch(Request& r) {
  const std::uint8_t* c = r.cdb;
  const std::uint8_t op = c[0];
  // INQUIRY and REQUEST SENSE are answered ahead of the attention checks, as SCSI asks: they
  // neither fail with a pending unit attention nor use it up.
  if (op == 0x12) return inquiry(r);
  if (op == 0x03) return requestSense(r);
  // A locked tray cannot have its disc exchanged, so the source is not asked while prevent_ is
  // set.
  if (discSource_ && !prevent_ && !movesData(op)) followDiscSource();
  // A disc file made anew behind the drive's back (discimg blank) is a disc changed in the tray:
  // the drive takes it and says so, rather than answering from the disc it had.
  if (disc_.isOpen() && disc_.replacedOnDisk()) {
    DiscFile fresh;
    // If the new file cannot be opened, the old disc stays in place.
    if (DiscFile::open(disc_.path(), fresh).isOk()) changeDisc(std::move(fresh));
  }
  // Reported once. The command that meets it is not carried out and has to be sent again. A medium
  // change goes before the counted attentions below, which are used up one a command.
  if (mediumChanged_) {
    mediumChanged_ = false;
    return check(r, kSenseMediumChanged);
  }
  if (unitAttentions_ > 0) {
    --unitAttentions_;
    return check(r, kSenseReset);
  }
  if (!personality_.answers(op)) return executeOther(r);
  // Handlers that return an outcome take the command before the medium check, so they must test
  // for a disc themselves if they need one.
  if (auto own = executeFirst(r)) return *own;
  if (personality_.driveType)
    if (auto vendor = vendorCommand(r)) return *vendor;
  if (isMediumCommand(op))
    if (auto notReady = mediumNotReady(r)) return *notReady;
  // The opcodes listed either move no data or take data from the host. The others handled below
  // answer with data, so a request that sends data to the drive is refused.
  const bool wantsIn = op != 0x00 && op != 0x15 && op != 0x55 && op != 0x1B && op != 0x1E && op != 0x2B && op != 0x45 &&
                       op != 0x47 && op != 0xA5 && op != 0x4B && op != 0x4E;
  if (wantsIn && r.direction == Direction::toDevice) return check(r, kSenseInvalidField);
  switch (op) {
    case 0x00: return good(r);
    // The 6-byte form has a 21-bit address, and a count of 0 stands for 256 blocks; in the longer
    // forms 0 means no blocks.
    case 0x08: return read(r, (std::uint32_t(c[1] & 0x1F) << 16) | be16(c + 2), c[4] ? c[4] : 256);
    case 0x28: return read(r, be32(c + 2), be16(c + 7));
    case 0xA8: return read(r, be32(c + 2), be32(c + 6));
    case 0xBE: return readCd(r, be32(c + 2), be24(c + 6));
    case 0xB9: {
      const std::uint32_t s = msfAt(c + 3), e = msfAt(c + 6);
      // The end address is exclusive: 0:02:00 to 0:02:10 gives s = 0 and e = 10, ten blocks.
      // Testing the order first keeps e - s from wrapping.
      if (e < s || s > kMaxCapacity) return check(r, kSenseInvalidField);
      return readCd(r, s, e - s);
    }
    case 0x25: return readCapacity(r);
    case 0x43: return readToc(r);
    case 0x42: return readSubChannel(r);
    case 0x1A: return modeSense(r, false);
    case 0x5A: return modeSense(r, true);
    case 0x15: return modeSelect(r, false);
    case 0x55: return modeSelect(r, true);
    case 0x1B: return startStop(r);
    // The lock also holds back ejects in startStop and the polling of the disc source.
    case 0x1E: prevent_ = c[4] & 1; return good(r);
    case 0x2B: {
      const std::uint32_t lba = be32(c + 2);
      if (!disc_.description().trackAt(lba)) return check(r, kSenseLbaOutOfRange);
      // A seek moves the pickup, so it ends a play.
      play_.active = false;
      return good(r);
    }
    // The end is exclusive. A sum past 32 bits wraps below the start, and playAudio refuses an end
    // before its start.
    case 0x45: return playAudio(r, be32(c + 2), be32(c + 2) + be16(c + 7));
    case 0xA5: return playAudio(r, be32(c + 2), be32(c + 2) + be32(c + 6));
    case 0x47: return playAudio(r, msfAt(c + 3), msfAt(c + 6));
    case 0x4B: return pauseResume(r);
    case 0x4E: play_.active = false; return good(r);
    default: return executeOther(r);
  }
}

Outcome SimulatedCdrom::inquiry(Request& r) {
  if (r.cdb[1] & 1) return check(r, kSenseInvalidField);  // no vital product data pages
  // 0x80 marks a removable medium. 31 counts the bytes after the fifth: 8 + 8 + 16 + 4 = 36 in
  // all, less 5.
  std::vector<std::uint8_t> v = {info_.peripheralType, 0x80, personality_.ansiVersion, 0x02, 31, 0, 0, 0};
  padded(v, info_.vendor, 8);
  padded(v, info_.product, 16);
  padded(v, info_.revision, 4);
  return dataIn(r, v, r.cdb[4]);
}

// Returns the kept sense as ordinary data with good status. Reading it clears it, so a second
// request finds none.
Outcome SimulatedCdrom::requestSense(Request& r) {
  std::uint8_t s[kMinSenseBytes];
  writeSense(s, lastSense_, lastInfo_, lastInfoValid_);
  lastSense_ = kSenseNone;
  return dataIn(r, {s, s + sizeof s}, r.cdb[4]);
}

Outcome SimulatedCdrom::readCapacity(Request& r) {
  const DiscDescription& d = disc_.description();
  // Comes first because the lead-out is taken from the last session, which a blank disc cannot
  // supply.
  if (d.blank()) return check(r, kSenseIncompatibleFormat);
  std::vector<std::uint8_t> v;
  // The answer is the last block's address, not a count: a lead-out at 1000 gives 999.
  put32(v, d.sessions.back().leadOut - 1);
  put32(v, blockLength_);
  return dataIn(r, v, 8);
}

// No value means the read may go on. With a delay of 8000 ms and a timeout of 5000 ms it sleeps
// 5000 and reports a host timeout; a delay equal to the timeout still succeeds.
std::optional<Outcome> SimulatedCdrom::slowRead(Request& r) {
  if (slowReadMs_ == 0) return std::nullopt;
  if (slowReadMs_ > r.timeoutMs) {
    sleep_(r.timeoutMs);
    Outcome o;
    o.host = HostStatus::timeout;
    o.detail = "read did not end within " + std::to_string(r.timeoutMs) + " ms";
    return o;
  }
  sleep_(slowReadMs_);
  return std::nullopt;
}

const DiscTrack* SimulatedCdrom::readableTrack(std::uint32_t lba) { return disc_.description().trackAt(lba); }

// A block outside the tracks is taken from readWritten. readableTrack as defined here uses the
// same trackAt, so it lets no such block reach this point.
bool SimulatedCdrom::readBlock(std::uint32_t lba, std::uint8_t* raw) const {
  const std::span<std::uint8_t> out(raw, kRawSectorSize);
  return (disc_.description().trackAt(lba) ? disc_.readRaw(lba, out) : disc_.readWritten(lba, out)).isOk();
}

// Copies blocks one after another, with blockLength_ choosing which part of each raw sector goes
// out. On a failure the sense names the bad block and the outcome counts the bytes before it: ten
// 2048-byte blocks from 100 with an error at 103 report 103 and 6144.
Outcome SimulatedCdrom::read(Request& r, std::uint32_t lba, std::uint32_t count) {
  if (count == 0) return good(r);
  // The whole transfer must fit before anything is copied, which keeps the copies below in bounds.
  // In 32 bits 0x200000 blocks of 2048 bytes would wrap to 0 and pass.
  if (std::uint64_t(count) * blockLength_ > r.data.size()) return check(r, kSenseInvalidField);
  if (auto late = slowRead(r)) return *late;
  // The one pickup cannot play and read at once, so a read ends the play.
  play_.active = false;
  std::uint8_t raw[kRawSectorSize];
  std::size_t moved = 0;
  SectorRuns runs(disc_, std::uint64_t(lba) + count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = lba + i;
    // Looked up per block, as a read may cross into a track of another mode. An address past 32
    // bits belongs to no track.
    const DiscTrack* t = at <= UINT32_MAX ? readableTrack(static_cast<std::uint32_t>(at)) : nullptr;
    if (!t) return check(r, kSenseLbaOutOfRange, static_cast<std::uint32_t>(at), true, moved);
    if (std::find(mediumErrors_.begin(), mediumErrors_.end(), at) != mediumErrors_.end())
      return check(r, kSenseUnrecoveredRead, static_cast<std::uint32_t>(at), true, moved);
    if (!runs.get(at, raw) && !readBlock(static_cast<std::uint32_t>(at), raw))
      return check(r, kSenseUnrecoveredRead, static_cast<std::uint32_t>(at), true, moved);
    const UserSpan u = userDataOf(std::span<const std::uint8_t, kRawSectorSize>(raw, kRawSectorSize), t->mode);
    std::size_t off = 0, len = blockLength_;
    // 2048 bytes means user data only, which starts after 16 bytes in mode 1 and after 24 in mode
    // 2 form 1. Audio and the other mode 2 kinds hold no such 2048-byte block.
    if (blockLength_ == 2048) {
      if (u.kind != SectorKind::mode1 && u.kind != SectorKind::mode2Form1)
        return check(r, kSenseIncompatibleFormat, static_cast<std::uint32_t>(at), true, moved);
      off = u.offset;
    } else if (blockLength_ == 2340) {
      if (u.kind == SectorKind::audio)
        return check(r, kSenseIncompatibleFormat, static_cast<std::uint32_t>(at), true, moved);
      // Leaves out the 12-byte sync: 12 + 2340 = 2352.
      off = 12;
    } else if (blockLength_ == 2336) {
      if (u.kind == SectorKind::audio)
        return check(r, kSenseIncompatibleFormat, static_cast<std::uint32_t>(at), true, moved);
      // Leaves out sync and header: 16 + 2336 = 2352.
      off = 16;
    } else if (blockLength_ != kRawSectorSize) {
      return check(r, kSenseIncompatibleFormat, static_cast<std::uint32_t>(at), true, moved);
    }
    std::memcpy(r.data.data() + moved, raw + off, len);
    moved += len;
  }
  if (personality_.swappedAudio && blockLength_ == kRawSectorSize) swapAudio(r, lba, moved);
  return good(r, moved);
}

// READ CD: the host picks the sector fields to return, whatever blockLength_ says. The bytes per
// block thus depend on each sector's kind and are worked out inside the loop.
Outcome SimulatedCdrom::readCd(Request& r, std::uint32_t lba, std::uint32_t count) {
  const std::uint8_t* c = r.cdb;
  const std::uint8_t expected = (c[1] >> 2) & 7;
  const std::uint8_t fields = c[9];
  // Expected sector types above 5 are undefined, and sub-channel data (low bits of byte 10) is not
  // offered.
  if (expected > 5 || (c[10] & 7) != 0) return check(r, kSenseInvalidField);
  if ((fields & 0x06) == 0x06) return check(r, kSenseInvalidField);
  if (count == 0 || fields == 0) return good(r);
  if (auto late = slowRead(r)) return *late;
  play_.active = false;
  std::uint8_t raw[kRawSectorSize];
  std::size_t moved = 0;
  SectorRuns runs(disc_, std::uint64_t(lba) + count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = lba + i;
    const DiscTrack* t = at <= UINT32_MAX ? readableTrack(static_cast<std::uint32_t>(at)) : nullptr;
    if (!t) return check(r, kSenseLbaOutOfRange, static_cast<std::uint32_t>(at), true, moved);
    // The injected errors are tested first so that a readable block still fails; the single-block
    // read runs only when the run gave nothing.
    if (std::find(mediumErrors_.begin(), mediumErrors_.end(), at) != mediumErrors_.end() ||
        (!runs.get(at, raw) && !readBlock(static_cast<std::uint32_t>(at), raw)))
      return check(r, kSenseUnrecoveredRead, static_cast<std::uint32_t>(at), true, moved);
    const UserSpan u = userDataOf(std::span<const std::uint8_t, kRawSectorSize>(raw, kRawSectorSize), t->mode);
    // Indexed by the expected type. Entry 0 is a filler, since type 0 accepts any kind and skips
    // the comparison.
    static constexpr SectorKind kExpected[] = {SectorKind::audio,      SectorKind::audio,
                                               SectorKind::mode1,      SectorKind::mode2Formless,
                                               SectorKind::mode2Form1, SectorKind::mode2Form2};
    if (expected != 0 && kExpected[expected] != u.kind)
      return check(r, kSenseIncompatibleFormat, static_cast<std::uint32_t>(at), true, moved);
    // The sector's fields in order: sync, header, sub-header, user data, EDC and ECC.
    std::size_t from = 0, to = 0;
    if (u.kind == SectorKind::audio) {
      // Audio has no inner fields, so asking for one or more of them gives the whole 2352 bytes.
      if (fields & 0xF8) to = kRawSectorSize;
    } else {
      // User data at 24 means an 8-byte sub-header lies at 16; otherwise that field is an empty
      // range.
      const bool sub = u.offset == 24;
      const std::size_t parts[5][2] = {{0, 12},
                                       {12, 16},
                                       {16, sub ? 24u : 16u},
                                       {u.offset, u.offset + u.length},
                                       {u.offset + u.length, kRawSectorSize}};
      // The flag bits are not in sector order: 0x40 is the sub-header and 0x20 the header before
      // it. This array puts them in the order of parts.
      const bool want[5] = {(fields & 0x80) != 0, (fields & 0x20) != 0, (fields & 0x40) != 0, (fields & 0x10) != 0,
                            (fields & 0x08) != 0};
      // Asked-for fields must touch each other; a gap in the middle is not a valid selection.
      int first = -1, last = -1;
      for (int k = 0; k < 5; ++k)
        if (want[k]) {
          if (first < 0) first = k;
          last = k;
        }
      // An empty field in between is no gap. In mode 1, 0x30 (header and user data) skips the
      // empty sub-header and copies 12 to 2064; 0x90 (sync and user data) leaves out the header
      // and is refused.
      for (int k = first; k >= 0 && k <= last; ++k)
        if (!want[k] && parts[k][0] != parts[k][1]) return check(r, kSenseInvalidField);
      if (first >= 0) {
        from = parts[first][0];
        to = parts[last][1];
      }
    }
    // Error pointers: 294 bytes, or 296 with the block error bytes. They are sent as zeros,
    // meaning no errors.
    const std::size_t c2 = (fields & 0x06) == 0x02 ? 294 : (fields & 0x06) == 0x04 ? 296 : 0;
    // Tested per block because the size is known only now; blocks already copied stay counted in
    // moved.
    if (moved + (to - from) + c2 > r.data.size()) return check(r, kSenseInvalidField, 0, false, moved);
    if (to > from) std::memcpy(r.data.data() + moved, raw + from, to - from);
    moved += to - from;
    if (c2) std::memset(r.data.data() + moved, 0, c2);
    moved += c2;
  }
  return good(r, moved);
}

Outcome SimulatedCdrom::readToc(Request& r) {
  const std::uint8_t* c = r.cdb;
  const DiscDescription& d = disc_.description();
  if (d.blank()) return check(r, kSenseIncompatibleFormat);
  const bool msf = c[1] & 2;
  std::uint8_t format = c[2] & 0x0F;
  // Some drives take the format from the top two bits of the control byte, so 0x80 there asks for
  // format 2. Byte 2 wins when it is not zero.
  if (format == 0 && personality_.tocFormatInControlByte) format = c[9] >> 6;
  const std::uint8_t from = c[6];
  const std::size_t alloc = be16(c + 7);
  // Room for the length, filled in at the end.
  std::vector<std::uint8_t> v = {0, 0};
  switch (format) {
    case 0:
    case 1:
      if (!addTocTracks(v, d, format, from, msf)) return check(r, kSenseInvalidField);
      break;
    case 2: {
      add(v, {1, d.sessions.back().number});
      // Numbers and times go out in BCD or binary as the personality says; the points 0xA0, 0xA1,
      // 0xA2 and 0xB0 are passed as they stand.
      const auto n = [&](std::uint8_t b) { return personality_.fullTocBcd ? toBcd(b) : b; };
      auto point = [&](std::uint8_t session, std::uint8_t adrControl, std::uint8_t pt, Msf atime, std::uint8_t zero,
                       std::uint8_t pmin, std::uint8_t psec, std::uint8_t pframe) {
        add(v,
            {session, adrControl, 0, pt, n(atime.minute), n(atime.second), n(atime.frame), zero, pmin, psec, pframe});
      };
      auto time = [&](std::uint8_t session, std::uint8_t adrControl, std::uint8_t pt, Msf t) {
        point(session, adrControl, pt, {}, 0, n(t.minute), n(t.second), n(t.frame));
      };
      for (const DiscSession& s : d.sessions) {
        // In this format the start byte is a session number, not a track number.
        if (s.number < from) continue;
        const SessionTracks st = tracksOfSession(d, s.number);
        const DiscTrack* first = st.first;
        const DiscTrack* last = st.last;
        const std::uint8_t fc = static_cast<std::uint8_t>(0x10 | first->control);
        const std::uint8_t lc = static_cast<std::uint8_t>(0x10 | last->control);
        // 0xA0 carries the first track's number and the disc type, 0xA1 the last track's number
        // and 0xA2 the lead-out's start.
        point(s.number, fc, 0xA0, {}, 0, n(first->number), s.discType, 0);
        point(s.number, lc, 0xA1, {}, 0, n(last->number), 0, 0);
        time(s.number, lc, 0xA2, lbaToMsf(static_cast<std::int32_t>(s.leadOut)));
        // Walks from pointer to pointer, which relies on a session's tracks lying next to each
        // other in d.tracks.
        for (const DiscTrack* t = first; t <= last; ++t)
          time(s.number, static_cast<std::uint8_t>(0x10 | t->control), n(t->number),
               lbaToMsf(static_cast<std::int32_t>(t->start)));
        if (!d.finalized) {  // where the next program area may start, and the outermost lead-out
          const std::uint32_t gap = (s.number == 1 ? kFirstLeadOutBlocks : kLaterLeadOutBlocks) - kSessionPregapBlocks;
          // Capped at the capacity, so a nearly full disc does not announce a start beyond its
          // end.
          const Msf next = lbaToMsf(static_cast<std::int32_t>(std::min(s.leadOut + gap, d.capacity)));
          const Msf outer = lbaToMsf(static_cast<std::int32_t>(d.capacity));
          point(s.number, static_cast<std::uint8_t>(0x50 | first->control), 0xB0, next, 2, n(outer.minute),
                n(outer.second), n(outer.frame));
        }
      }
      break;
    }
    default: return check(r, kSenseInvalidField);
  }
  // The length leaves out its own two bytes: one track in format 0 makes 2 + 2 + 8 + 8 = 20 bytes
  // and gives 18.
  set16(v, 0, v.size() - 2);
  return dataIn(r, v, alloc);
}

// Not a plain getter: when the clock has passed the end it also ends the play, keeps the end as
// the last position and makes the completion due for one report.
std::uint32_t SimulatedCdrom::playPosition() {
  if (!play_.active) return play_.pausedAt;
  if (play_.paused) return play_.pausedAt;
  const std::uint64_t frames = (now_() - play_.startedMs) * platform::kBlocksPerSecond / 1000;
  const std::uint64_t pos = play_.start + frames;
  if (pos >= play_.end) {
    play_.active = false;
    play_.completedReported = false;
    play_.pausedAt = play_.end;
    return play_.end;
  }
  return static_cast<std::uint32_t>(pos);
}

Outcome SimulatedCdrom::readSubChannel(Request& r) {
  const std::uint8_t* c = r.cdb;
  const bool msf = c[1] & 2, subQ = c[2] & 0x40;
  const std::uint8_t format = c[3];
  // Must come before the status is chosen, since it may find the play finished and clear
  // play_.active.
  const std::uint32_t pos = playPosition();
  std::uint8_t status = 0x15;
  if (play_.active)
    status = play_.paused ? 0x12 : 0x11;
  else if (!play_.completedReported) {
    // Completion is told once; later calls fall back to 0x15, no status to give.
    status = 0x13;
    play_.completedReported = true;
  }
  std::vector<std::uint8_t> v = {0, status, 0, 0};
  if (subQ) {
    const DiscDescription& d = disc_.description();
    if (format == 1) {
      const DiscTrack* t = d.trackAt(pos);
      // A pause between tracks reads as index 0 of the track after it.
      const DiscTrack* pause = t ? nullptr : d.pauseBefore(pos);
      if (pause) t = pause;
      // A position in no track takes the nearest end of the disc. After a play to the end of the
      // last track, the position is that track's end, so the last track is named.
      if (!t && !d.tracks.empty()) t = pos >= d.tracks.back().end() ? &d.tracks.back() : &d.tracks.front();
      add(v, {1, static_cast<std::uint8_t>(0x10 | (t ? t->control : 0)), t ? t->number : std::uint8_t(1),
              std::uint8_t(pause ? 0 : 1)});
      putAddress(v, static_cast<std::int32_t>(pos), msf);
      const std::int32_t rel = t ? static_cast<std::int32_t>(pos) - static_cast<std::int32_t>(t->start) : 0;
      if (msf) {
        // lbaToMsf adds the two-second offset of disc addresses, which a time within a track does
        // not have, so it is taken off first: 75 blocks into the track reads 0:01:00.
        const Msf m = lbaToMsf(rel - kMsfOffset);
        add(v, {0, std::uint8_t(m.minute), std::uint8_t(m.second), std::uint8_t(m.frame)});
      } else {
        put32(v, static_cast<std::uint32_t>(rel));
      }
    } else if (format == 2 || format == 3) {
      // No catalogue number or ISRC is recorded: the valid bit stays clear.
      add(v, {format, 0, format == 3 ? c[6] : std::uint8_t(0), 0});
      for (int i = 0; i < 16; ++i) v.push_back(0);
    } else {
      return check(r, kSenseInvalidField);
    }
  }
  // Counts only what follows the four-byte header, so it is 0 when no sub-channel data was asked
  // for.
  set16(v, 2, v.size() - 4);
  return dataIn(r, v, be16(c + 7));
}

// 0x3F collects the pages in rising order. known stays false for a page the drive lacks, which
// modeSense turns into a check condition. The second byte of each page is its length without the
// first two.
std::vector<std::uint8_t> SimulatedCdrom::modePages(std::uint8_t page, bool& known) const {
  std::vector<std::uint8_t> v;
  known = false;
  if (page == 0x01 || page == 0x3F) {
    add(v, {0x01, 10, 0x00, 5, 0, 0, 0, 0, 5, 0, 0, 0});
    known = true;
  }
  if (page == 0x0E || page == 0x3F) {
    // The volumes sit at bytes 9 and 11, the same places modeSelect reads them from; change both
    // together.
    add(v, {0x0E, 14, 0x04, 0, 0, 0, 0, 0, 1, volume_[0], 2, volume_[1], 0, 0, 0, 0});
    known = true;
  }
  if (page == 0x2A || page == 0x3F) {
    add(v, {0x2A, 20,   0x03, 0x00, 0x71, 0x03, 0x29, 0x23, 0x10, 0x89, 0,
            0xFF, 0x00, 0x00, 0x02, 0x00, 0x10, 0x89, 0,    0,    0,    0});
    known = true;
  }
  return v;
}

Outcome SimulatedCdrom::modeSense(Request& r, bool ten) {
  const std::uint8_t* c = r.cdb;
  const bool dbd = c[1] & 8;
  bool known = false;
  const std::vector<std::uint8_t> pages = modePages(c[2] & 0x3F, known);
  if (!known) return check(r, kSenseInvalidField);
  // The header is 8 bytes in the ten-byte command and 4 in the six-byte one, so the fields set
  // below have two positions.
  std::vector<std::uint8_t> v(ten ? 8 : 4, 0);
  if (personality_.mediumTypeSessions && disc_.isOpen() && disc_.description().sessions.size() > 1) v[ten ? 2 : 1] |= 8;
  if (!dbd) {
    v[ten ? 7 : 3] = 8;
    // This command skips the medium check, so it must cope with an empty drive or a blank disc;
    // both give 0 blocks.
    const std::uint32_t blocks =
        disc_.isOpen() && !disc_.description().blank() ? disc_.description().sessions.back().leadOut : 0;
    add(v, {density_, static_cast<std::uint8_t>(blocks >> 16), static_cast<std::uint8_t>(blocks >> 8),
            static_cast<std::uint8_t>(blocks), 0, static_cast<std::uint8_t>(blockLength_ >> 16),
            static_cast<std::uint8_t>(blockLength_ >> 8), static_cast<std::uint8_t>(blockLength_)});
  }
  v.insert(v.end(), pages.begin(), pages.end());
  // The length leaves out its own field: two bytes here, one in the short form, where it is also
  // capped at what a byte holds.
  if (ten)
    set16(v, 0, v.size() - 2);
  else
    v[0] = static_cast<std::uint8_t>(std::min<std::size_t>(v.size() - 1, 255));
  return dataIn(r, v, ten ? be16(c + 7) : c[4]);
}

// Parses the whole list into new* copies and stores them only at the end, so a refused list
// changes no setting.
Outcome SimulatedCdrom::modeSelect(Request& r, bool ten) {
  const std::uint8_t* c = r.cdb;
  if (r.direction != Direction::toDevice) return check(r, kSenseInvalidField);
  const std::size_t length = std::min<std::size_t>(ten ? be16(c + 7) : c[4], r.data.size());
  const std::uint8_t* p = r.data.data();
  const std::size_t head = ten ? 8 : 4;
  // An empty list is valid and changes nothing; one that stops inside the header is an error.
  if (length < head) return length == 0 ? good(r) : check(r, kSenseParameterInvalid);
  const std::size_t bdLength = ten ? be16(p + 6) : p[3];
  if (bdLength != 0 && bdLength != 8) return check(r, kSenseParameterInvalid);
  // Keeps the descriptor reads below within the bytes received.
  if (head + bdLength > length) return check(r, kSenseParameterInvalid);
  std::uint32_t newLength = blockLength_;
  std::uint8_t newDensity = density_;
  if (bdLength == 8) {
    newDensity = p[head];
    // The descriptor is density, three bytes of block count, one reserved byte and three bytes of
    // block length, hence offset 5.
    newLength = be24(p + head + 5);
    const auto& ok = personality_.blockLengths;
    if (std::find(ok.begin(), ok.end(), newLength) == ok.end()) return check(r, kSenseParameterInvalid);
    const auto& refused = personality_.refusedDensities;
    if (std::find(refused.begin(), refused.end(), newDensity) != refused.end()) return check(r, kSenseParameterInvalid);
  }
  std::uint8_t newVolume[2] = {volume_[0], volume_[1]};
  // The sector-mode family's vendor page follows the block descriptor; it holds nothing kept here.
  const std::size_t pagesEnd = personality_.commandSet == "E5A" ? head + bdLength : length;
  for (std::size_t at = head + bdLength; at < pagesEnd;) {
    // The two page header bytes must be there before the length is read, and the whole page before
    // its contents are.
    if (at + 2 > length) return check(r, kSenseParameterInvalid);
    // Drops the top two bits, which are flags and not part of the page code.
    const std::uint8_t page = p[at] & 0x3F;
    const std::size_t pageLength = p[at + 1];
    if (at + 2 + pageLength > length) return check(r, kSenseParameterInvalid);
    // An audio page shorter than 14 bytes is accepted without effect; the error correction and
    // capabilities pages are accepted too, and their values are not kept.
    if (page == 0x0E && pageLength >= 14) {
      newVolume[0] = p[at + 9];
      newVolume[1] = p[at + 11];
    } else if (page != 0x01 && page != 0x0E && page != 0x2A) {
      return check(r, kSenseParameterInvalid);
    }
    at += 2 + pageLength;
  }
  blockLength_ = newLength;
  density_ = newDensity;
  volume_[0] = newVolume[0];
  volume_[1] = newVolume[1];
  return good(r, length);
}

// The load/eject bit with start clear opens the tray, and with start set closes it. Stop alone
// ends a play, and start alone changes nothing.
Outcome SimulatedCdrom::startStop(Request& r) {
  const bool start = r.cdb[4] & 1, loadEject = r.cdb[4] & 2;
  if (loadEject && !start) {
    if (prevent_) return check(r, kSenseRemovalPrevented);
    trayOpen_ = true;
    // The disc file stays open in disc_, so closing the tray brings the same disc back.
    play_ = {};
  } else if (loadEject && start) {
    // Only a tray that was open reports a medium change; a load with the tray closed does nothing.
    if (trayOpen_) mediumChanged_ = true;
    trayOpen_ = false;
  } else if (!start) {
    play_.active = false;
  }
  return good(r);
}

// Checks the whole range before touching play_, so a refused play leaves the current one running.
// An empty range succeeds and also leaves it alone.
Outcome SimulatedCdrom::playAudio(Request& r, std::uint32_t start, std::uint32_t end) {
  if (!hasDisc()) return check(r, kSenseNoDisc);
  if (end == start) return good(r);
  const DiscDescription& d = disc_.description();
  const DiscTrack* t = d.trackAt(start);
  // A play may start in the pause before a track.
  if (!t) t = d.pauseBefore(start);
  if (end < start || !t) return check(r, kSenseLbaOutOfRange);
  // Steps by whole tracks and pauses, not blocks. With audio at 1000 to 1999 and data from 2000, a
  // play from 1500 to 2500 jumps to 2000, meets the data track and is refused.
  for (std::uint32_t lba = start; lba < end;) {
    const DiscTrack* u = d.trackAt(lba);
    const DiscTrack* pause = u ? nullptr : d.pauseBefore(lba);
    if (!u && !pause) return check(r, kSenseLbaOutOfRange);
    if (pause) u = pause;
    if (u->mode != TrackMode::audio) return check(r, kSenseIncompatibleFormat);
    lba = pause ? u->start : u->end();
  }
  play_ = {};
  play_.active = true;
  play_.start = start;
  play_.end = end;
  play_.startedMs = now_();
  return good(r);
}

Outcome SimulatedCdrom::pauseResume(Request& r) {
  if (!play_.active) return check(r, kSenseSequenceError);
  const bool resume = r.cdb[8] & 1;
  if (!resume && !play_.paused) {
    // playPosition may find that the play has just ended and clear active; paused then stays
    // false, so a finished play is not held as paused.
    play_.pausedAt = playPosition();
    play_.paused = play_.active;
  } else if (resume && play_.paused) {
    // The play restarts its clock at the pause point, so the time spent paused does not count. The
    // end stays the same.
    play_.start = play_.pausedAt;
    play_.startedMs = now_();
    play_.paused = false;
  }
  return good(r);
}

}  // namespace scsi
