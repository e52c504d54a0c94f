/*
 * Selects and runs the drive-specific half of the CD-ROM operations. selectFamily looks up the
 * unit's one-byte drive-type code in kFamilies, installs that entry's flags, operation table and
 * command table, then runs its initialiser, which may swap the tables again. The operations take a
 * unit and an OpArg, send family or standard SCSI commands and rearrange the drive's answer into
 * the request's byte layout. Initialisers leave session start, raw size, density and cached TOCs
 * in the unit, and later operations and preFilter read them, so selection has to come first.
 * preFilter and postFilter adapt the class driver's own commands for the drive types that need it,
 * passing the MSF wish between them in CDB byte 10.
 */
#include "plugins/cdromkern/families.h"

#include <algorithm>
#include <cstring>

#include "platform/core/byte_order.h"
#include "platform/core/disc_time.h"

namespace cdromkern {

// Tables a family's initialisation switches to.
extern const OperationTable k2Scsi2, k2Scsi2Full, kGenericAudio;

namespace {

using kio::get32;
using kio::put32;

// Declares `w` in the current scope and leaves the enclosing function with kBadParameter when
// there is no buffer. It therefore fits only in functions returning int, once per scope, and not
// as the body of an unbraced if.
#define WORK(w) \
  WorkBuffer w; \
  if (!w) return kBadParameter

// The MSF bit of byte 1 in a READ TOC or READ SUB-CHANNEL command. With it the drive answers in
// minute, second and frame; with 0 in its place, in big-endian block numbers.
constexpr std::uint8_t kFamilyMsf = 2;
// Not taken from the family table: selectFamily sets or clears it from the unit's ANSI version.
constexpr std::uint16_t kFlagScsi2 = 0x0040;

std::uint32_t options() { return driverOptions(); }
bool option(std::uint32_t o) { return options() & o; }
// Keeps an allocation length within the work buffer, so that a length computed from a drive's
// answer cannot make the next transfer run past the buffer's end.
std::uint32_t cappedLength(std::uint32_t n) { return std::min<std::uint32_t>(n, kWorkBufferSize); }
// Drive answers are big-endian and are read with this helper and familyBe16; numbers in requests
// go through kio::get32 and put32. The two sets are not interchangeable.
std::uint32_t readBe32(const std::uint8_t* p) { return platform::be::get32(p); }
std::uint16_t familyBe16(const std::uint8_t* p) { return platform::be::get16(p); }
std::uint8_t code(const CdromUnit& u) { return u.u8(unit::kDriveType); }
// ANSI version 2 or higher. Several families keep their vendor commands for older drives and use
// quite different steps when this is true.
bool scsi2(const CdromUnit& u) { return u.u8(unit::kAnsi) >= 2; }
bool started(const CdromUnit& u) { return u.u8(unit::kStarted) == 1; }
void addFlags(CdromUnit& u, std::uint16_t f) { u.set16(unit::kFamilyFlags, u.familyFlags() | f); }
void clearFlags(CdromUnit& u, std::uint16_t f) {
  // The complement is computed as int, hence the cast back to the 16 bits the field holds.
  u.set16(unit::kFamilyFlags, static_cast<std::uint16_t>(u.familyFlags() & ~f));
}
// Only ever adds the flag. With kOptionNoSessions set, whatever the family table put in the flags
// stays as it is.
void sessionFlag(CdromUnit& u) {
  if (!option(kOptionNoSessions)) addFlags(u, unit::kFamilySessions);
}
// Bit 2 of request byte 28 asks for one session rather than the whole disc. With kOptionNoSessions
// set the bit is ignored and the request gets the plain answer. A session-form answer is marked by
// bit 1 of the same byte.
bool sessionQuestion(const std::uint8_t* req) { return (req[28] & 4) && !option(kOptionNoSessions); }
std::uint32_t bcdBlock(const std::uint8_t* msf) {
  return redBookToBlock(bcdToBinary(msf[0]), bcdToBinary(msf[1]), bcdToBinary(msf[2]));
}
// The request stores an address with the frame first, the reverse of the drive's order: 74:30:12
// becomes bytes 12, 30, 74, 0.
void leadOut(std::uint8_t* req, std::uint8_t minute, std::uint8_t second, std::uint8_t frame) {
  req[12] = frame;
  req[13] = second;
  req[14] = minute;
  req[15] = 0;
}
void leadOutBlock(std::uint8_t* req, std::uint32_t block) {
  std::uint8_t m, s, f;
  blockToRedBook(block, m, s, f);
  leadOut(req, m, s, f);
}
// Uses the same frame-first order as leadOut, four bytes lower, so byte 12 is free for
// control/ADR. Code that reads a record back, as init4 does, must take minute, second and frame
// from bytes 10, 9 and 8.
void putTrackStart(std::uint8_t* req, std::uint8_t minute, std::uint8_t second, std::uint8_t frame,
                   std::uint8_t controlAdr) {
  req[8] = frame;
  req[9] = second;
  req[10] = minute;
  req[11] = 0;
  req[12] = controlAdr;
}
void trackStartBlock(std::uint8_t* req, std::uint32_t block, std::uint8_t controlAdr) {
  std::uint8_t m, s, f;
  blockToRedBook(block, m, s, f);
  putTrackStart(req, m, s, f, controlAdr);
}
// The Q record from a vendor answer: control/ADR, track and index, then two BCD times.
void vendorQ(std::uint8_t* req, const std::uint8_t* b) {
  // The drive has ADR in the high nibble and the request has control there: 0x14 becomes 0x41.
  // Track and index below are copied as they come, without conversion from BCD.
  req[4] = swapNibbles(b[0]);
  req[5] = b[1];
  req[6] = b[2];
  // Relative time goes to bytes 7 to 9 and absolute time to 11 to 13. Byte 10 between them is not
  // written, and nine bytes of the answer are read in all.
  for (int i = 0; i < 3; ++i) {
    req[7 + i] = bcdToBinary(b[3 + i]);
    req[11 + i] = bcdToBinary(b[6 + i]);
  }
}
// Bit 0 stands for volume 0 and bit 1 for volume 1, and only a full 0xFF counts as on. Volumes of
// 0xFF and 0x80 give 1, two full volumes give 3.
std::uint8_t volumeBits(const CdromUnit& u) {
  return static_cast<std::uint8_t>((u.u8(unit::kVolume1) == 0xFF ? 2 : 0) | (u.u8(unit::kVolume0) == 0xFF ? 1 : 0));
}
// Clears the play range along with the two flags, so that no later stop works from the start of a
// play that is over.
void notPlaying(CdromUnit& u) {
  u.set8(unit::kPlaying, 0);
  u.set8(unit::kPaused, 0);
  u.set32(unit::kPlayStart, 0);
  u.set32(unit::kPlayEnd, 0);
}
std::uint32_t playStart(const std::uint8_t* req) { return get32(req + 8); }
std::uint32_t playEnd(const std::uint8_t* req) { return get32(req + 16); }
// A negative interval is relative to now, in units of 100 nanoseconds, so one second is -10000000.
// The calling thread sleeps for that time.
void wait(std::int64_t seconds) { nt::KeDelayExecutionThread(-10000000 * seconds); }

const OperationTable& S() { return *standardOperations(); }
// Calls the standard table directly, not the unit's. A family operation can thus fall back on the
// standard one for the slot it replaces without calling itself again. The slot must be filled in
// the standard table.
int std_(int slot, CdromUnit& u, OpArg a) { return S().slot[slot](u, a); }

int familyReadToc(CdromUnit& u, std::uint32_t allocation, std::uint8_t track, std::uint8_t msf, std::uint8_t control,
                  std::uint8_t* b) {
  // `b` must be a buffer of the work buffer's size, since the length is capped to that and nothing
  // smaller. `track` holds a track or a session number, depending on the format that `control`
  // selects.
  return sendFamily(u, 0x43, {cappedLength(allocation), track, msf, control, b});
}

// A command of the family's with fixed numbers and no buffer, as an operation.
template <std::uint8_t Opcode, std::uint32_t... Numbers>
int sendOp(CdromUnit& u, OpArg) {
  // The numbers are template arguments so that each use is a plain function that fits a table
  // slot: sendOp<0xCA, 0x10> sends opcode 0xCA with the single number 0x10.
  return sendFamily(u, Opcode, {Numbers...});
}

// An operation whose request is filled from one drive answer: `ask` has the drive answer into the
// work buffer, `take` copies what the request wants from it.
template <typename Ask, typename Take>
int answerFrom(OpArg a, Ask ask, Take take) {
  // `take` runs only after kDone, so a failed or short command leaves the request untouched. Both
  // request and buffer are checked before anything is sent.
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WORK(w);
  const int r = ask(w.get(), req);
  if (r != kDone) return r;
  take(req, w.get());
  return kDone;
}
// A family command of the numbers given, then the work buffer for its answer.
int sendInto(CdromUnit& u, std::uint8_t opcode, std::initializer_list<std::uint32_t> numbers, std::uint8_t* w) {
  // An initializer_list cannot grow, so its numbers are copied and the buffer is appended as the
  // last argument. This is the place the command builder gets it in the other calls too.
  std::vector<Arg> args(numbers.begin(), numbers.end());
  args.emplace_back(w);
  return buildAndSend(u, u.commandTable(), opcode, u.u8(unit::kAddressByte), args);
}
// The same with the answer of a fixed family command.
template <typename Take>
int answerFrom(CdromUnit& u, OpArg a, std::uint8_t opcode, std::initializer_list<std::uint32_t> numbers, Take take) {
  return answerFrom(
      a, [&](std::uint8_t* w, const std::uint8_t*) { return sendInto(u, opcode, numbers, w); }, take);
}
// A track's start at `msf` of the answer (minute, second, frame) with its ADR/control at `adr`.
void trackStartAt(std::uint8_t* req, const std::uint8_t* w, int msf, int adr) {
  putTrackStart(req, w[msf], w[msf + 1], w[msf + 2], swapNibbles(w[adr]));
}
// The play state from the answer of a status command: play has ended when `ended` says so.
template <typename Ended>
int playStateFrom(CdromUnit& u, std::uint8_t opcode, std::initializer_list<std::uint32_t> numbers, Ended ended) {
  WORK(w);
  const int r = sendInto(u, opcode, numbers, w.get());
  if (r != kDone) return r;
  // The state is only ever cleared here, never set to playing, and a failed status command leaves
  // it as it was.
  if (ended(w.get())) notPlaying(u);
  return kDone;
}
// Play from block `start` to block `end`, both sent as minute, second and frame, and after them
// the routing byte of the families that take one.
int playMsf(CdromUnit& u, std::uint8_t opcode, std::uint32_t start, std::uint32_t end, int routing = -1) {
  std::uint8_t m, s, f, m2, s2, f2;
  blockToRedBook(start, m, s, f);
  blockToRedBook(end, m2, s2, f2);
  // Routing 0 would be a valid byte, so a negative value marks its absence. The command then
  // carries six numbers instead of seven.
  if (routing < 0) return sendFamily(u, opcode, {m, s, f, m2, s2, f2});
  return sendFamily(u, opcode, {m, s, f, m2, s2, f2, routing});
}
// The session a session question asks for in `wanted`; 0xFF asks for the last, which `last` finds.
template <typename Last>
int askedSession(const std::uint8_t* req, std::uint8_t& wanted, Last last) {
  // When `last` fails, `wanted` may hold a leftover byte, so callers must check the result before
  // they use it.
  wanted = req[18];
  return wanted == 0xFF ? last(wanted) : kDone;
}
// Ends a session-form disc answer with the session's last track: the one before the next
// session's first (`nextFirst` reads that), or for the last session the disc's last track
// (`discInfo` answers a plain disc request). The lead-out in the request stays.
template <typename NextFirst, typename DiscInfo>
int endSessionForm(std::uint8_t* req, bool lastSession, NextFirst nextFirst, DiscInfo discInfo) {
  if (!lastSession) {
    std::uint8_t first = 0;
    const int r = nextFirst(first);
    if (r != kDone) return r;
    // If the next session starts with track 13, this session ends with track 12.
    put32(req + 8, static_cast<std::uint8_t>(first - 1));
  } else {
    // A separate request takes the plain answer, because that answer also holds the whole disc's
    // lead-out and would overwrite the session's. Only the last-track field is copied from it.
    std::uint8_t plain[32] = {};
    const int r = discInfo(plain);
    if (r != kDone) return r;
    std::memcpy(req + 8, plain + 8, 4);
  }
  // Set last, so a request whose final lookup failed is not marked as answered in session form.
  req[28] |= 2;
  return kDone;
}
// Whether the block lies in the last raw read, whose track was found not to hold data.
bool inLastRaw(CdromUnit& u, std::uint32_t block) {
  // The end is exclusive: after a read of 10 blocks at 1000, blocks 1000 to 1009 are inside and
  // 1010 is not. Only the block passed in is tested, not the length of the coming read.
  const FamilyState::Range& range = u.family().raw;
  return range.valid && block >= range.start && block < range.start + range.count;
}
// Minute, second and frame of a count of blocks from 00:00:00.
void relativeMsf(std::uint32_t blocks, std::uint8_t* msf) {
  // Meant for times within a track. At 75 frames a second, 1000 blocks give 00:13:25.
  const platform::Msf m = platform::Msf::fromBlocks(blocks);
  msf[0] = static_cast<std::uint8_t>(m.minute);
  msf[1] = static_cast<std::uint8_t>(m.second);
  msf[2] = static_cast<std::uint8_t>(m.frame);
}

// ---- shared pieces ----

int opZero(CdromUnit&, OpArg) { return kDone; }

// Answers from the volumes stored in the unit without a command to the drive. The four pairs are
// channel and volume; channels 2 and 3 are reported silent.
int opGetNoAudio(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  const std::uint8_t pairs[8] = {0, u.u8(unit::kVolume0), 1, u.u8(unit::kVolume1), 2, 0, 3, 0};
  std::memcpy(a.request + 4, pairs, 8);
  return kDone;
}
int opSetNoAudio(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // Bytes 5 and 7 are the places where opGetNoAudio puts the first two volumes. The channel
  // numbers and the other two pairs are ignored.
  u.set8(unit::kVolume0, a.request[5]);
  u.set8(unit::kVolume1, a.request[7]);
  return kDone;
}

// Block mode 1 tried and left again: the drive reads raw when it took it.
void rawProbe(CdromUnit& u) {
  // Goes through the unit's own table, so operations must be installed before this runs. Mode 0
  // follows whether or not mode 1 was accepted, which puts the unit back to data blocks.
  if (callOperation(u, kOpBlockMode, {nullptr, 1}) == kDone) addFlags(u, unit::kFamilyReadsRaw);
  callOperation(u, kOpBlockMode, {nullptr, 0});
}

int lastSessionGeneric(CdromUnit& u) {
  if (!option(kOptionLastSession)) return kDone;
  WORK(w);
  const int r = familyReadToc(u, 12, 0, 0, 0x40, w.get());
  // Equal session numbers mean a disc with one session, and kLastSession then keeps its value.
  // Otherwise bytes 8 to 11 hold a block address, since the command went out without the MSF bit.
  if (r == kDone && w[2] != w[3]) u.set32(unit::kLastSession, readBe32(w.get() + 8));
  return r;
}

// Session-format READ TOC with START STOP UNIT first when the drive is not ready.
int lastSessionByFormat(CdromUnit& u) {
  if (!option(kOptionLastSession) || option(kOptionNoReadiness)) return kDone;
  // START STOP UNIT goes out in both cases: 3 loads the disc and starts the drive, 1 only starts
  // it. Its result is not looked at; the second readiness test below decides.
  if (readinessTest(u) != kDone) {
    sendStandard(u, 0x1B, {3u});
  } else {
    sendStandard(u, 0x1B, {1u});
  }
  int r = readinessTest(u);
  if (r != kDone) return r;
  WORK(w);
  const std::uint8_t control = started(u) ? 0x40 : 0x41;
  const bool d = code(u) == 'D';
  r = familyReadToc(u, 12, 0, 0, control, w.get());
  if (r != kDone) return r;
  // For type 'D' the session number is derived from the address: a start other than 0 counts as
  // session 2, a start of 0 as session 1. The lambda reads the buffer when called, so each use
  // sees the latest answer.
  auto sessionByte = [&](std::uint8_t b) -> std::uint8_t { return d ? (readBe32(w.get() + 8) ? 2 : 1) : b; };
  const std::uint8_t last = sessionByte(w[2]);
  // The number of the last session is what lands in kFirstSession. preFilter hands it to
  // sessionAnswer, which reports it as the last session.
  u.set8(unit::kFirstSession, last);
  // Cleared so that no byte of the first answer can pass for part of the second.
  std::memset(w.get(), 0, 12);
  r = familyReadToc(u, 12, last, 0, control, w.get());
  if (r != kDone) return r;
  // ADR, track and start belong together: sessionAnswer later builds a complete TOC descriptor
  // from these three fields without asking the drive.
  u.set8(unit::kFirstAdr, w[5]);
  u.set8(unit::kFirstTrack, sessionByte(w[6]));
  u.set32(unit::kLastSession, readBe32(w.get() + 8));
  return kDone;
}

int initGeneric(CdromUnit& u) {
  // The result is dropped on purpose of the flow: a drive that refuses the command is initialised
  // like one that accepts it.
  sendFamily(u, 0x40, {3u});
  if (!option(kOptionNoRawSectors)) rawProbe(u);
  if (code(u) == ';') {
    // A multimedia drive whose capabilities page offers CD-DA commands with accurate streaming
    // reads audio by READ CD.
    WORK(w);
    // Drives answer the page's own length: a short answer is the usual one.
    const int r = sendStandard(u, 0x1A, {cappedLength(40), 0x2Au, w.get()});
    if (r == kDone || r == kShortTransfer) {
      // The page follows the 4-byte mode header and the block descriptors, whose length is in
      // w[3]. With one 8-byte descriptor the page starts at byte 12.
      const std::uint8_t* page = w.get() + 4 + w[3];
      // The length test comes first, so the page is not read beyond the 40 bytes asked for: a
      // descriptor length of 30 just passes, 31 does not. The mask 0x3F strips the bits above the
      // page code.
      if (4u + w[3] + 6 <= 40 && (page[0] & 0x3F) == 0x2A && (page[5] & 3) == 3) {
        addFlags(u, unit::kFamilyReadsRaw | unit::kFamilyRawReadOp);
        // Replaces the table selectFamily has just installed. The only slot that differs is the
        // raw read, which is empty in kGeneric.
        u.setOperations(&kGenericAudio);
      }
    }
    // A drive of type ';' leaves here, whatever the capabilities page said, with neither the
    // session flag nor the last-session lookup.
    return kDone;
  }
  sessionFlag(u);
  return lastSessionGeneric(u);
}

// A raw read by 12-byte vendor opcode, once more after the sense the family names.
int rawRead12(CdromUnit& u, OpArg a, std::uint8_t opcode, std::uint8_t retryAsc, bool retry = true) {
  // The start block comes in a.value, the count from the request's 16-bit field, and the data goes
  // straight to the caller's buffer.
  if (!a.request || !a.data) return kBadParameter;
  const std::uint32_t count = kio::get16(a.request + kReadCount);
  int r = sendFamily(u, opcode, {a.value, count, a.data});
  // Worth a second try are sense key 4, a hardware error, and key 5, an illegal request, but the
  // latter only with the additional code the family passes. The retry is made once and its result
  // is final.
  const bool again = r == kCheckCondition &&
                     (u.u8(unit::kSenseKey) == 4 || (u.u8(unit::kSenseKey) == 5 && u.u8(unit::kAsc) == retryAsc));
  if (again && retry) r = sendFamily(u, opcode, {a.value, count, a.data});
  return r;
}

// ---- 'F', 'L', 'T' ----

int initF(CdromUnit& u) {
  // Options can only take raw reading away here; what remains is what the family table grants.
  if (option(kOptionNoRawRead)) clearFlags(u, unit::kFamilyRawReadOp);
  if (option(kOptionNoRawSectors)) clearFlags(u, unit::kFamilyReadsRaw);
  sessionFlag(u);
  return lastSessionGeneric(u);
}
int rawF(CdromUnit& u, OpArg a) { return rawRead12(u, a, 0xD4, 0xA9, !option(kOptionNoRawRetry)); }

// ---- 'O', '?', '5', 'J', 'I', 'R' ----

int rawO(CdromUnit& u, OpArg a) { return rawRead12(u, a, 0xD8, 0xBF); }
int initO(CdromUnit& u) {
  if (!option(kOptionNoReadiness)) {
    if (!option(kOptionNoReadyWait)) {
      // Waits up to 90 rounds of one second, but only while the additional sense code is 4, a
      // drive that is not ready yet. Success or any other error ends the wait at once.
      for (int i = 0; i < 90; ++i) {
        if (readinessTest(u) != kDone && u.u8(unit::kAsc) == 4) {
          wait(1);
          continue;
        }
        break;
      }
    }
    if (option(kOptionLastSession)) return lastSessionGeneric(u);
  }
  return kDone;
}
int initQuestion(CdromUnit& u) {
  // Type '5' shares the table and this initialiser with '?' and 'J' but gets neither raw flag.
  if (code(u) != '5') {
    if (!option(kOptionNoRawRead)) addFlags(u, unit::kFamilyRawReadOp);
    if (!option(kOptionNoRawSectors)) addFlags(u, unit::kFamilyReadsRaw);
  }
  sessionFlag(u);
  sendFamily(u, 0x40, {3u});
  return lastSessionGeneric(u);
}

// ---- 'K', 'M' and the full-TOC point search ----

// Disc information of one session from the full TOC: the A0, A1, A2 points of the session.
int pointSearch(CdromUnit& u, std::uint8_t* req, bool probeLength) {
  WORK(w);
  auto ask = [&](std::uint8_t session, std::uint32_t& length) {
    // Room for the 4-byte header and 108 descriptors of 11 bytes: 4 + 108 * 11 = 1192.
    std::uint32_t allocation = 1192;
    if (probeLength) {
      // The probe asks for 37 bytes, the header and three descriptors, just to learn the real
      // length. The length field does not count its own two bytes, hence the 2 added.
      const int r = familyReadToc(u, 37, session, kFamilyMsf, 0x80, w.get());
      if (r != kDone) return r;
      allocation = familyBe16(w.get()) + 2u;
    }
    allocation = cappedLength(allocation);
    // Cleared before the real read, because a shorter answer may follow a longer one in the same
    // buffer.
    std::memset(w.get(), 0, kWorkBufferSize);
    int r = familyReadToc(u, allocation, session, kFamilyMsf, 0x80, w.get());
    // With the fixed allocation a disc normally has less to send than was asked for, so a short
    // transfer is the expected success. After a probe the length is known and a short one is an
    // error.
    if (r == kShortTransfer && !probeLength) r = kDone;
    // The smaller of what was asked for and what the drive reports bounds both descriptor loops
    // below.
    length = std::min<std::uint32_t>(allocation, familyBe16(w.get()) + 2u);
    return r;
  };
  std::uint8_t wanted = 0;
  std::uint32_t length = 0;
  int r = askedSession(req, wanted, [&](std::uint8_t& last) {
    const int asked = ask(1, length);
    // Byte 3 of the header is the last session, so a question for session 1 is enough to find it.
    // The TOC is then read again from the wanted session on.
    last = w[3];
    return asked;
  });
  if (r != kDone) return r;
  r = ask(wanted, length);
  if (r != kDone) return r;
  // A0, A1 and A2 are taken as three neighbouring descriptors, so the bound demands room for all
  // of them. A TOC of 37 bytes still allows the position 4.
  for (std::uint32_t at = 4; at + 3 * 11 <= length; at += 11) {
    const std::uint8_t* d = w.get() + at;
    if (d[0] != wanted || d[3] != 0xA0) continue;
    // A0 and A1 carry the first and last track in BCD, as every time in this TOC.
    put32(req + 4, bcdToBinary(d[8]));
    // Offset 8 in a descriptor is the minute of the address, which for A0 and A1 carries a track
    // number instead. The A2 descriptor, two further on, gives the session's lead-out.
    put32(req + 8, bcdToBinary(d[11 + 8]));
    leadOut(req, bcdToBinary(d[22 + 8]), bcdToBinary(d[22 + 9]), bcdToBinary(d[22 + 10]));
    req[16] = w[2];
    req[17] = w[3];
    req[19] = d[0];
    // The first track's start: the descriptor whose point is that track.
    std::uint32_t start = 0;
    // Both sides are compared as the drive sent them, without BCD conversion. If no descriptor has
    // that point, the start stays 0.
    for (std::uint32_t t = 4; t + 11 <= length; t += 11)
      if (w[t] == wanted && w[t + 3] == d[8]) start = bcdBlock(w.get() + t + 8);
    put32(req + 20, start);
    put32(req + 24, u.u16(unit::kLastDescriptors));
    req[28] |= 2;
    return kDone;
  }
  // Reached when the wanted session has no A0 point; the request has not been changed by then.
  return kBadParameter;
}
int discK(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // Only the session form needs the full TOC. A plain question, or any question while sessions are
  // switched off, goes to the standard operation.
  if (sessionQuestion(a.request)) return pointSearch(u, a.request, true);
  return std_(kOpDiscInfo, u, a);
}
int rawK(CdromUnit& u, OpArg a) { return rawRead12(u, a, 0xD8, 0xD7); }
int initK(CdromUnit& u) {
  sessionFlag(u);
  // 2340 bytes are a 2352-byte raw sector without its 12 sync bytes. This must come before
  // initGeneric, whose raw probe sets the block mode.
  if (code(u) == 'K') u.set16(unit::kRawSize, 2340);
  if (code(u) != 'M') addFlags(u, unit::kFamilyRawReadOp);
  return initGeneric(u);
}

// ---- '=', '>', 0x40 ----

int initEquals(CdromUnit& u) {
  WORK(w);
  if (sendStandard(u, 0x12, {36u, w.get()}) == kDone) {
    // The product name starts at byte 16 of the INQUIRY answer. The tests are nested, so a product
    // with '2' and '4' in the first place tested is not checked for 'C' and 'M' any more. A failed
    // INQUIRY skips all of them.
    const std::uint8_t* product = w.get() + 16;
    if (product[12] == '2' && product[13] == '4') {
      if (product[10] == 'X' && product[11] == 'X') clearFlags(u, 0x0006);
    } else if (product[7] == 'C' && product[8] == 'M') {
      if (product[9] == '4' && product[10] == 'x') {
        clearFlags(u, 0x0006);
      } else if (code(u) == 0x40) {
        // START STOP UNIT with 0 stops the drive.
        sendStandard(u, 0x1B, {0u});
      }
    }
  }
  sendFamily(u, 0x40, {3u});
  sessionFlag(u);
  return lastSessionGeneric(u);
}

// ---- 'Q', '<', 'S', 'H', 'D', 'B': initialisation S and the session form ----

int initS(CdromUnit& u) {
  sessionFlag(u);
  // Forgets the last raw read, so that rawS checks the track type again instead of relying on a
  // range from before this initialisation.
  if (code(u) == 'S') u.family().raw = {};
  // The result is dropped: a drive that cannot tell its last session is still set up for reading.
  lastSessionByFormat(u);
  // Set before rawProbe, because blockModeE7 takes the size for mode 1 from this field and falls
  // back on 2352 when it is 0.
  u.set16(unit::kRawSize, 2340);
  if (!option(kOptionNoRawSectors)) rawProbe(u);
  if (option(kOptionNoReadiness)) u.set8(unit::kMediaState, kMediaUnchecked);
  return kDone;
}

std::uint8_t sessionControl(const CdromUnit& u) { return started(u) ? 0x40 : 0x41; }

// Disc information without a session question: first, last track and the lead-out by block.
int plainDiscQ(CdromUnit& u, std::uint8_t* req, std::uint8_t* b) {
  // Track 0xAA is the lead-out. One 12-byte answer thus serves all three fields: first and last
  // track from the header, the lead-out's block from the single descriptor.
  int r = familyReadToc(u, 12, 0xAA, 0, 0, b);
  if (r != kDone) return r;
  put32(req + 4, b[2]);
  put32(req + 8, b[3]);
  leadOutBlock(req, readBe32(b + 8));
  return kDone;
}

// The session-format TOC's answer `b` of one session: its first track, the sessions and the
// descriptor count.
void sessionHead(CdromUnit& u, std::uint8_t* req, const std::uint8_t* b) {
  // Byte 6 is the first track of the session and byte 4 the session's own number. The disc's first
  // session is always reported as 1.
  put32(req + 4, b[6]);
  req[16] = 1;
  req[17] = b[2];
  req[19] = b[4];
  put32(req + 24, u.u16(unit::kLastDescriptors));
}
// The last session's number from the session-format TOC's answer `b`.
auto lastSessionBy(CdromUnit& u, std::uint8_t msf, std::uint8_t control, std::uint8_t* b) {
  // The lambda keeps a reference to the unit and the bare pointer `b`, so it must be used while
  // both are alive. It writes `last` even when the command failed; askedSession passes the failure
  // on.
  return [&u, msf, control, b](std::uint8_t& last) {
    const int r = familyReadToc(u, 20, 0, msf, control, b);
    last = b[2];
    return r;
  };
}

int sessionFormQ(CdromUnit& u, std::uint8_t* req, std::uint8_t* b) {
  const std::uint8_t control = sessionControl(u);
  std::uint8_t wanted = 0;
  int r = askedSession(req, wanted, lastSessionBy(u, 0, control, b));
  if (r != kDone) return r;
  // The session number goes out with 0x80 added, so session 2 is asked for as 0x82. The 20-byte
  // answer has the first track's start at byte 8 and the lead-out at byte 16.
  r = familyReadToc(u, 20, static_cast<std::uint8_t>(wanted + 0x80), 0, control, b);
  if (r != kDone) return r;
  // Kept before endSessionForm runs, since its lookups overwrite the same buffer.
  const std::uint8_t lastSession = b[2];
  sessionHead(u, req, b);
  put32(req + 20, readBe32(b + 8));
  leadOutBlock(req, readBe32(b + 16));
  return endSessionForm(
      req, wanted >= lastSession,
      [&](std::uint8_t& first) {
        // Asks for the following session only to learn its first track, which endSessionForm turns
        // into this session's last.
        const int asked = familyReadToc(u, 20, static_cast<std::uint8_t>(wanted + 1 + 0x80), 0, control, b);
        first = b[6];
        return asked;
      },
      [&](std::uint8_t* plain) { return plainDiscQ(u, plain, b); });
}

// Disc information of the families that answer the session question from the session-format
// TOC; `plain` answers the plain question.
template <typename Plain>
int sessionFormDisc(CdromUnit& u, OpArg a, Plain plain) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WORK(w);
  if (sessionQuestion(req)) {
    // A session question is refused outright when the family lacks the session flag, rather than
    // answered with figures for the whole disc.
    if (!(u.familyFlags() & unit::kFamilySessions)) return kBadParameter;
    return sessionFormQ(u, req, w.get());
  }
  return plain(req, w.get());
}

int discQ(CdromUnit& u, OpArg a) {
  return sessionFormDisc(u, a, [&](std::uint8_t* req, std::uint8_t* w) {
    int r = plainDiscQ(u, req, w);
    if (r != kDone) return r;
    // Four bytes are just the mode header, and byte 1 is the medium type. When its bit 3 is set,
    // the lead-out already stored is replaced by that of the last session.
    if (sendStandard(u, 0x1A, {4u, 0u, w}) == kDone && (w[1] & 8)) {
      const std::uint8_t control = sessionControl(u);
      // The && chain makes sure w[2] is read after the first answer has arrived. If either command
      // fails, the lead-out from plainDiscQ stands and the operation still succeeds.
      if (familyReadToc(u, 12, 0, 0, control, w) == kDone &&
          familyReadToc(u, 20, static_cast<std::uint8_t>(w[2] + 0x80), 0, control, w) == kDone)
        leadOutBlock(req, readBe32(w + 16));
    }
    return kDone;
  });
}
int trackQ(CdromUnit& u, OpArg a) {
  return answerFrom(
      a,
      [&](std::uint8_t* w, const std::uint8_t* req) {
        // The 12 bytes are the header and one descriptor: ADR/control at byte 5, the start as a
        // block number at byte 8.
        return familyReadToc(u, 12, static_cast<std::uint8_t>(get32(req + 4)), 0, 0, w);
      },
      [](std::uint8_t* req, const std::uint8_t* w) { trackStartBlock(req, readBe32(w + 8), swapNibbles(w[5])); });
}
int loadQ(CdromUnit& u, OpArg) {
  const int r = sendStandard(u, 0x1B, {3u});
  // A failed load is not repeated here. The second's pause gives the drive time before the caller
  // sees the error and can try again.
  if (r != kDone) wait(1);
  return r;
}

int loadE7(CdromUnit& u, OpArg) {
  // The outcome is not used; the vendor command follows whether the drive is ready or not.
  readinessTest(u);
  return sendFamily(u, 0xE7, {0u});
}
int blockModeE7(CdromUnit& u, OpArg a) {
  if (!option(kOptionE7Modes)) return std_(kOpBlockMode, u, a);
  // Both raw bits are removed first and at most one is added below, so the state never claims two
  // raw modes at once.
  const std::uint16_t plain = static_cast<std::uint16_t>(u.state() & ~(unit::kRawMode | unit::kRawAudio));
  int r;
  if (a.value == 0) {
    r = setBlockSize(u, 0, 2048, plain);
  } else if (a.value == 1) {
    // Uses the size an initialiser recorded, 2340 after initS, and full sectors of 2352 bytes when
    // none was recorded.
    const std::uint16_t size = u.u16(unit::kRawSize) ? u.u16(unit::kRawSize) : 2352;
    r = setBlockSize(u, 0, size, plain | unit::kRawMode);
  } else if (a.value == 0x81) {
    r = setBlockSize(u, 0, 2352, plain | unit::kRawAudio);
  } else {
    return kBadParameter;
  }
  // Runs after the mode change, but the caller gets the result of the change itself, not of this
  // test.
  readinessTest(u);
  return r;
}

// ---- 'S' ----

int subchannelS(CdromUnit& u, std::uint8_t* b) { return sendFamily(u, 0x42, {16u, 1u, 0x40u, b}); }
int qS(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  WORK(w);
  const int r = subchannelS(u, w.get());
  if (r != kDone) return r;
  std::uint8_t m, s, f;
  blockToRedBook(readBe32(w.get() + 8), m, s, f);
  // Rewrites the answer in place into the MSF form that standardQ reads: absolute time at 8 to 11,
  // relative time at 12 to 15. Each block number is read before its own bytes are overwritten.
  w[8] = 0, w[9] = m, w[10] = s, w[11] = f;
  const std::uint32_t rel = readBe32(w.get() + 12);
  w[12] = 0;
  // Relative time counts from 00:00:00 of the track, so it does not go through blockToRedBook as
  // the absolute time does.
  relativeMsf(rel, w.get() + 13);
  standardQ(a.request, w.get());
  return kDone;
}
int playStateS(CdromUnit& u, OpArg) {
  // Audio status 0x11 is play in progress. Any other status, including 0x12 for a paused play,
  // clears the play state.
  return playStateFrom(u, 0x42, {16u, 1u, 0x40u}, [](const std::uint8_t* w) { return w[1] != 0x11; });
}

// Whether the block lies in a data track, by the drive's TOC entries from the last track down.
int dataTrackCheck(CdromUnit& u, std::uint32_t block, std::uint8_t* b) {
  // Returns kDone when the block may be read as audio and 30 when it may not. Errors of the TOC
  // commands are passed on, so callers need only compare with kDone.
  int r = familyReadToc(u, 12, 0, 0, 0, b);
  if (r != kDone) return r;
  const std::uint8_t first = b[2], last = b[3];
  // Downwards, the first track that starts at or before the block is the one that holds it. With
  // starts 0, 5000 and 9000, block 6000 passes over track 3 and is decided by track 2. The test t
  // >= 1 ends the loop when the drive reports a first track of 0.
  for (int t = last; t >= first && t >= 1; --t) {
    r = familyReadToc(u, 12, static_cast<std::uint8_t>(t), 0, 0, b);
    if (r != kDone) return r;
    // Bit 2 of the control nibble marks a data track.
    if (readBe32(b + 8) <= block) return (b[5] & 4) ? 30 : kDone;
  }
  // A block before the first track belongs to no track and is refused like data.
  return 30;
}

// Exchanges the two bytes of each 16-bit sample; an odd byte at the end stays where it is.
void swapSamples(std::uint8_t* p, std::size_t bytes) {
  for (std::size_t i = 0; i + 1 < bytes; i += 2) std::swap(p[i], p[i + 1]);
}

int rawS(CdromUnit& u, OpArg a) {
  if (!option(kOptionE7Modes)) return kBadParameter;
  if (!a.request || !a.data) return kBadParameter;
  WORK(w);
  const std::uint32_t count = kio::get16(a.request + kReadCount);
  // The walk through the TOC costs several commands, so it is skipped when the read starts inside
  // the last range found to be audio.
  if (!inLastRaw(u, a.value)) {
    const int r = dataTrackCheck(u, a.value, w.get());
    if (r != kDone) return r;
  }
  // The drive is left in audio mode after the read, which spares the next one the switch. Block
  // mode 0 has to be set again before data reads.
  if (!(u.state() & unit::kRawAudio)) {
    const int r = callOperation(u, kOpBlockMode, {nullptr, 0x81});
    if (r != kDone) return r;
  }
  // Any failure gets one more try, without a look at the sense data.
  int r = sendStandard(u, 0x08, {count, 2352u, a.value, a.data});
  if (r != kDone) r = sendStandard(u, 0x08, {count, 2352u, a.value, a.data});
  if (r != kDone) return r;
  // Recorded only after a successful read, as the range vouches for the track type to inLastRaw.
  u.family().raw = {true, a.value, count};
  swapSamples(a.data, std::size_t(count) * 2352);
  return kDone;
}

// ---- 'B' ----

int discB(CdromUnit& u, OpArg a) {
  return sessionFormDisc(u, a, [&](std::uint8_t* req, std::uint8_t* w) {
    int r = familyReadToc(u, 12, 0, kFamilyMsf, 0, w);
    if (r != kDone) return r;
    put32(req + 4, w[2]);
    put32(req + 8, w[3]);
    const std::uint8_t control = sessionControl(u);
    r = familyReadToc(u, 12, 1, 0, control, w);
    if (r != kDone) return r;
    r = familyReadToc(u, 12, w[2], 0, control, w);
    if (r != kDone) return r;
    // At least 4, so that the subtraction in the descriptor arithmetic below cannot wrap. Lengths
    // under 12 hold no complete descriptor and are refused after the read.
    const std::uint32_t length = std::max<std::uint32_t>(cappedLength(familyBe16(w) + 2u), 4);
    r = familyReadToc(u, length, w[2], 0, control, w);
    if (r != kDone) return r;
    if (length < 12) return kBadParameter;
    // Points at the last whole 8-byte descriptor. For a length of 28 that is 4 + 24 - 8, byte 20;
    // its time is in BCD, unlike the track numbers in the header.
    const std::uint8_t* e = w + 4 + (length - 4) / 8 * 8 - 8;
    leadOut(req, bcdToBinary(e[5]), bcdToBinary(e[6]), bcdToBinary(e[7]));
    return kDone;
  });
}
int initB(CdromUnit& u) {
  sessionFlag(u);
  // Has to run before the vendor command below, which takes the first track of the last session
  // from the field filled here.
  lastSessionByFormat(u);
  WORK(w);
  int r = sendFamily(u, 0xE5, {12u, u.u8(unit::kFirstTrack), 0u, w.get()});
  if (r != kDone) return r;
  // Saved before the buffer is cleared and reused for the MODE SELECT data.
  const std::uint8_t mode = w[11];
  std::memset(w.get(), 0, 28);
  // The 28 bytes are a 4-byte header, an 8-byte block descriptor and the page. Bytes 10 and 11 are
  // the low part of the block length: 2048 is 8 and 0.
  w[3] = 8;
  w[10] = 2048 >> 8;
  w[11] = 0;
  w[20] = mode == 2 ? 5 : 1;
  w[22] = 0x40;
  return sendStandard(u, 0x15, {28u, 0x10u, w.get()});
}

// ---- 'N' ----

int blockModeN(CdromUnit& u, OpArg a) {
  // This family changes only to data blocks. Raw reads go out by their own opcode and need no mode
  // change.
  if (a.value != 0) return kBadParameter;
  const int r = setBlockSize(u, 0, 2048, static_cast<std::uint16_t>(u.state() & ~(unit::kRawMode | unit::kRawAudio)));
  readinessTest(u);
  return r;
}
int rawN(CdromUnit& u, OpArg a) {
  if (!a.request || !a.data) return kBadParameter;
  // The same track check as in rawS. The buffer lives only inside this block and is released
  // before the read itself.
  if (!inLastRaw(u, a.value)) {
    WORK(w);
    const int r = dataTrackCheck(u, a.value, w.get());
    if (r != kDone) return r;
  }
  const int r = rawO(u, a);
  if (r == kDone) u.family().raw = {true, a.value, kio::get16(a.request + kReadCount)};
  return r;
}
int initN(CdromUnit& u) {
  // Without this, a range from an earlier disc could excuse a data track from the check in rawN.
  u.family().raw = {};
  sessionFlag(u);
  return lastSessionGeneric(u);
}

// ---- 'D' ----

int qD(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  {
    WORK(w);
    const int r = sendFamily(u, 0x42, {16u, 1u, kFamilyMsf, w.get()});
    if (r != kDone) return r;
    // Track numbers from 0xA0 up are not real tracks but the lead-out area. For those the drive's
    // record is replaced by the one made below.
    if (w[6] < 0xA0) {
      standardQ(a.request, w.get());
      return kDone;
    }
  }
  FamilyState& f = u.family();
  // Three TOC commands are needed for the record, so it is built once and kept until initD resets
  // the flag. The flag is set only when all of them have succeeded.
  if (!f.leadOutKnown) {
    WORK(w);
    int r = familyReadToc(u, 12, 0, 0, 0, w.get());
    if (r != kDone) return r;
    const std::uint8_t last = w[3];
    r = familyReadToc(u, 12, last, 0, 0, w.get());
    if (r != kDone) return r;
    const std::uint8_t controlAdr = swapNibbles(w[5]);
    const std::uint32_t start = readBe32(w.get() + 8);
    r = familyReadToc(u, 12, 0xAA, 0, 0, w.get());
    if (r != kDone) return r;
    const std::uint32_t leadOutStart = readBe32(w.get() + 8);
    // The record describes the last block before the lead-out. With the last track at 180000 and
    // the lead-out at 200000 this is block 199999, and the relative time is 19999 blocks,
    // 04:26:49.
    const std::uint32_t lastBlock = leadOutStart ? leadOutStart - 1 : 0;
    const std::uint32_t rel = lastBlock >= start ? lastBlock - start : 0;
    f.leadOut[0] = controlAdr;
    f.leadOut[1] = binaryToBcd(last);
    // Made up, as no drive answer stands behind it: the last track with index 0x99.
    f.leadOut[2] = 0x99;
    relativeMsf(rel, f.leadOut.data() + 3);
    f.leadOut[6] = 0;
    blockToRedBook(lastBlock, f.leadOut[7], f.leadOut[8], f.leadOut[9]);
    f.leadOutKnown = true;
  }
  std::memcpy(a.request + 4, f.leadOut.data(), f.leadOut.size());
  return kDone;
}
int stopD(CdromUnit& u, OpArg) {
  const int r = sendFamily(u, 0x4B, {});
  if (r == kDone) return r;
  // A failed pause matters only while something plays. Then a play of one block from the old start
  // replaces the running one and ends by itself.
  if (!u.u8(unit::kPlaying)) return kDone;
  const std::uint32_t start = u.u32(unit::kPlayStart);
  return playMsf(u, 0x47, start, start + 1);
}
int initD(CdromUnit& u) {
  u.family().leadOutKnown = false;
  const int r = initS(u);
  // Must follow initS, which adds the flag through sessionFlag.
  clearFlags(u, unit::kFamilySessions);
  return r;
}

// ---- 'G', 'H' ----

int discGH(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WORK(w);
  const bool g = code(u) == 'G';
  // 'G' reads a session with control 0xC0 and its bare number; 'H' keeps the first control byte
  // and adds 0x80 to the number. The choice is also stored in the unit.
  const std::uint8_t first = started(u) ? 0x40 : 0x41;
  const std::uint8_t second = g ? 0xC0 : first, third = g ? 0 : 0x80;
  u.set16(unit::kTocControl1, first);
  u.set16(unit::kTocControl2, second);
  u.set8(unit::kSessionBits, third);
  if (!sessionQuestion(req)) {
    int r = std_(kOpDiscInfo, u, a);
    if (r != kDone) return r;
    // The same medium-type test as in discQ, with the times in MSF form. If any step fails, the
    // standard answer's lead-out stays.
    if (sendStandard(u, 0x1A, {4u, 0u, w.get()}) == kDone && (w[1] & 8) &&
        familyReadToc(u, 20, 0, kFamilyMsf, first, w.get()) == kDone &&
        familyReadToc(u, 20, static_cast<std::uint8_t>(w[2] + third), kFamilyMsf, second, w.get()) == kDone)
      leadOut(req, w[17], w[18], w[19]);
    return kDone;
  }
  std::uint8_t wanted = 0;
  int r = askedSession(req, wanted, lastSessionBy(u, kFamilyMsf, first, w.get()));
  if (r != kDone) return r;
  r = familyReadToc(u, 20, static_cast<std::uint8_t>(wanted + third), kFamilyMsf, second, w.get());
  if (r != kDone) return r;
  const std::uint8_t lastSession = w[2];
  sessionHead(u, req, w.get());
  // Provisional: endSessionForm overwrites the last track in both of its branches before it
  // reports success.
  put32(req + 8, w[14]);
  leadOut(req, w[17], w[18], w[19]);
  put32(req + 20, redBookToBlock(w[9], w[10], w[11]));
  return endSessionForm(
      req, wanted >= lastSession,
      [&](std::uint8_t& next) {
        const int asked = familyReadToc(u, 20, static_cast<std::uint8_t>(wanted + 1), kFamilyMsf, second, w.get());
        next = w[6];
        return asked;
      },
      [&](std::uint8_t* plain) {
        // The fresh request has byte 28 at 0, so the standard operation sees a plain disc
        // question.
        return std_(kOpDiscInfo, u, {plain, 0});
      });
}
int rawG(CdromUnit& u, OpArg a) {
  const int r = rawO(u, a);
  // The bit is set whether or not the read succeeded.
  u.set16(unit::kScratch, u.u16(unit::kScratch) | 1);
  return r;
}
int initG(CdromUnit& u) {
  sessionFlag(u);
  lastSessionByFormat(u);
  // Unlike initS this leaves kRawSize at the 0 that selectFamily stored.
  if (!option(kOptionNoRawSectors)) rawProbe(u);
  return kDone;
}

// ---- the vendor BCD table of contents of '4', 'E', '6', 'C' and '2' ----

// First and last track from the table's form 0, then the lead-out from `leadOutForm`, all in BCD.
int bcdDisc(CdromUnit& u, OpArg a, std::uint8_t opcode, std::uint8_t leadOutForm) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WORK(w);
  // Form 0 gives the first track in byte 0 and the last in byte 1. The lead-out needs a second
  // command into the same buffer, so both numbers are copied out first.
  int r = sendFamily(u, opcode, {4u, 0u, 0u, w.get()});
  if (r != kDone) return r;
  put32(req + 4, bcdToBinary(w[0]));
  put32(req + 8, bcdToBinary(w[1]));
  r = sendFamily(u, opcode, {4u, 0u, leadOutForm, w.get()});
  if (r != kDone) return r;
  leadOut(req, bcdToBinary(w[0]), bcdToBinary(w[1]), bcdToBinary(w[2]));
  return kDone;
}
// A track's start from form 2: BCD minute, second and frame, then control/ADR.
int bcdTrack(CdromUnit& u, OpArg a, std::uint8_t opcode) {
  return answerFrom(
      a,
      [&](std::uint8_t* w, const std::uint8_t* req) {
        // The track number is sent in BCD, so track 12 goes out as 0x12.
        return sendFamily(u, opcode, {4u, binaryToBcd(static_cast<std::uint8_t>(get32(req + 4))), 2u, w});
      },
      [](std::uint8_t* req, const std::uint8_t* w) {
        putTrackStart(req, bcdToBinary(w[0]), bcdToBinary(w[1]), bcdToBinary(w[2]), swapNibbles(w[3]));
      });
}
// The 10-byte sub-channel answer: the audio status, then the Q record.
int statusQ(CdromUnit& u, OpArg a, std::uint8_t opcode) {
  // Ten bytes are one status byte and the nine that vendorQ reads, hence w + 1.
  return answerFrom(u, a, opcode, {10u}, [](std::uint8_t* req, const std::uint8_t* w) { vendorQ(req, w + 1); });
}
// Play has ended when the same answer's audio status is not 0.
int statusPlayState(CdromUnit& u, std::uint8_t opcode) {
  return playStateFrom(u, opcode, {10u}, [](const std::uint8_t* w) { return w[0] != 0; });
}

// ---- '4', 'E' (vendor C0 to C7) ----

int disc4(CdromUnit& u, OpArg a) { return bcdDisc(u, a, 0xC7, 1); }
int track4(CdromUnit& u, OpArg a) { return bcdTrack(u, a, 0xC7); }
int q4(CdromUnit& u, OpArg a) { return statusQ(u, a, 0xC6); }
int play4(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // Play takes two commands: the first positions the drive at the start, the second gives the end
  // and the channel bits. If the first fails, the second is not sent.
  const int r = sendFamily(u, 0xC0, {0u, playStart(a.request)});
  if (r != kDone) return r;
  return sendFamily(u, 0xC1, {volumeBits(u), playEnd(a.request)});
}
// With nothing playing, no command is sent and the stop counts as done.
int stop4(CdromUnit& u, OpArg) { return u.u8(unit::kPlaying) ? sendFamily(u, 0xC2, {}) : kDone; }
int playState4(CdromUnit& u, OpArg) { return statusPlayState(u, 0xC6); }
int blockMode4(CdromUnit& u, OpArg a) {
  const std::uint16_t plain = static_cast<std::uint16_t>(u.state() & ~(unit::kRawMode | unit::kRawAudio));
  switch (a.value) {
    // The density for data blocks was found by init4 and is used only with kOptionDensity. Raw
    // modes have fixed densities, and a value other than 0, 1 or 0x81 is refused.
    case 0: return setBlockSize(u, option(kOptionDensity) ? u.family().density : 0, 2048, plain);
    case 1: return setBlockSize(u, 0, 2352, plain | unit::kRawMode);
    case 0x81: return setBlockSize(u, 0x82, 2352, plain | unit::kRawAudio);
    default: return kBadParameter;
  }
}
int raw4(CdromUnit& u, OpArg a) {
  if (!a.request || !a.data) return kBadParameter;
  if (a.request[kReadRawFlag] != 1) return kBadParameter;
  if (!(u.state() & unit::kRawAudio)) {
    const int r = callOperation(u, kOpBlockMode, {nullptr, 0x81});
    if (r != kDone) return r;
  }
  const std::uint32_t count = kio::get16(a.request + kReadCount);
  int r = kDone;
  // Up to three tries, but only while the sense key is 2, not ready. Success or any other error
  // leaves the loop at once.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    r = sendStandard(u, 0x08, {count, 2352u, a.value, a.data});
    if (r != kCheckCondition || u.u8(unit::kSenseKey) != 2) break;
  }
  return r;
}
int init4(CdromUnit& u) {
  readinessTest(u);
  // Older drives lose these flags and skip every probe below.
  if (!scsi2(u)) {
    clearFlags(u, 0x001C);
    return kDone;
  }
  std::uint8_t probe = 0;
  if (option(kOptionLastSession)) {
    WORK(w);
    // Form 3 returns one byte, kept for the density choice further down, and then the last
    // session's start in BCD. Three zero bytes mean there is no such session.
    if (sendFamily(u, 0xC7, {4u, 0u, 3u, w.get()}) == kDone) {
      probe = w[0];
      if (w[1] || w[2] || w[3]) {
        const std::uint32_t start = bcdBlock(w.get() + 1);
        u.set32(unit::kLastSession, start);
        if (started(u)) {
          std::uint8_t last[32] = {};
          if (disc4(u, {last, 0}) == kDone) {
            // Looks for the track that begins exactly at the session's start, from the last track
            // down, since a last session lies at the end of the disc. The limit of 99 rejects a
            // nonsensical track count.
            for (std::uint32_t t = get32(last + 8); t >= 1 && t <= 99; --t) {
              std::uint8_t rec[32] = {};
              put32(rec + 4, t);
              if (track4(u, {rec, 0}) != kDone) break;
              // putTrackStart stored the address frame first, so minute, second and frame are
              // taken from bytes 10, 9 and 8.
              if (redBookToBlock(rec[10], rec[9], rec[8]) == start) {
                u.set8(unit::kFirstTrack, static_cast<std::uint8_t>(t));
                u.set8(unit::kFirstAdr, rec[12]);
                break;
              }
            }
          }
        }
      }
    }
  }
  // An accepted audio mode is the proof that raw reads work. The drive stays in that mode until
  // one of the mode 0 calls below.
  if (!option(kOptionNoRawRead) && callOperation(u, kOpBlockMode, {nullptr, 0x81}) == kDone)
    addFlags(u, unit::kFamilyRawReadOp);
  if (!option(kOptionNoRawSectors)) {
    addFlags(u, unit::kFamilyReadsRaw);
    u.set16(unit::kRawSize, 2352);
  }
  // blockMode4 reads this field, so setting it and calling mode 0 tries a density. If 0x83 fails,
  // the probe byte picks 0x81 or 0. Without kOptionDensity both calls send 0 and the second is
  // simply a repeat.
  u.family().density = 0x83;
  if (callOperation(u, kOpBlockMode, {nullptr, 0}) == kDone) return kDone;
  u.family().density = probe == 0x20 ? 0x81 : 0;
  return callOperation(u, kOpBlockMode, {nullptr, 0});
}

// ---- '3' (vendor C3) ----

int disc3(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WORK(w);
  int r = sendFamily(u, 0xC3, {4u, 0u, kFamilyMsf, 0u, w.get()});
  if (r != kDone) return r;
  const std::uint8_t last = w[3];
  // The header, one 8-byte entry per track and one for the lead-out: 8 * last + 12. For 12 tracks
  // that is 108 bytes, with the lead-out at byte 100.
  r = sendFamily(u, 0xC3, {cappedLength(8u * last + 12), 0u, kFamilyMsf, 0u, w.get()});
  if (r != kDone) return r;
  put32(req + 4, w[2]);
  put32(req + 8, w[3]);
  const std::uint8_t* e = w.get() + 4 + 8 * std::size_t(last);  // at most 2052 bytes in
  leadOut(req, e[5], e[6], e[7]);
  return kDone;
}
int track3(CdromUnit& u, OpArg a) {
  return answerFrom(
      a,
      [&](std::uint8_t* w, const std::uint8_t* req) {
        return sendFamily(u, 0xC3, {12u, static_cast<std::uint8_t>(get32(req + 4)), kFamilyMsf, 0u, w});
      },
      [](std::uint8_t* req, const std::uint8_t* w) { trackStartAt(req, w, 9, 5); });
}
int q3(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  WORK(w);
  int r = kDone;
  // Drives before SCSI-2 may answer with audio status 0 at first, so they are asked up to ten
  // times until the status is set. The last answer is used even if it never is.
  for (int i = 0; i < (scsi2(u) ? 1 : 10); ++i) {
    r = sendFamily(u, 0xC2, {16u, 1u, kFamilyMsf, w.get()});
    if (r != kDone || w[1]) break;
  }
  if (r != kDone) return r;
  standardQ(a.request, w.get());
  return kDone;
}
int play3(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // This command takes a length in blocks, not an end, and the length comes before the start.
  return sendFamily(u, 0xE5, {playEnd(a.request) - playStart(a.request), playStart(a.request)});
}
int stop3(CdromUnit& u, OpArg) {
  const bool playing = u.u8(unit::kPlaying);
  const int r = sendFamily(u, 0xCB, {});
  // The pause command has gone out in either case, but its result is ignored when nothing was
  // playing. An older drive that was playing also gets a SEEK to the play start, and that result
  // counts instead.
  if (!playing) return kDone;
  if (scsi2(u)) return r;
  return sendStandard(u, 0x0B, {0u, 0u, u.u32(unit::kPlayStart), static_cast<std::uint8_t*>(nullptr)});
}
int playState3(CdromUnit& u, OpArg) {
  WORK(w);
  const int r = sendFamily(u, 0xC2, {16u, 1u, kFamilyMsf, w.get()});
  if (r != kDone) return r;
  const std::uint16_t scratch = u.u16(unit::kScratch);
  // A status of 0 while bit 0 of kScratch is set is not taken as the end of play. The bit is
  // cleared by the next 0x11, or by any other status, which does end the play.
  if (w[1] == 0x11) {
    u.set16(unit::kScratch, scratch & ~1u);
  } else if (!(w[1] == 0 && (scratch & 1))) {
    u.set16(unit::kScratch, scratch & ~1u);
    notPlaying(u);
  }
  return kDone;
}
int init3(CdromUnit& u) {
  if (!scsi2(u)) {
    // Replaces the whole flag word, unlike the other initialisers, which add or remove single
    // bits.
    u.set16(unit::kFamilyFlags, 0x0001);
    return kDone;
  }
  if (!option(kOptionLastSession)) return kDone;
  WORK(w);
  // The control byte goes out as 0 rather than the buffer's address landing in it.
  const int r = sendFamily(u, 0xC1, {8u, 0u, kFamilyMsf, 0u, w.get()});
  // The times in this answer are binary, so they go to redBookToBlock without BCD conversion.
  if (r == kDone && w[2] != w[3]) u.set32(unit::kLastSession, redBookToBlock(w[5], w[6], w[7]));
  return r;
}

// ---- '2' (vendor C8) ----

int disc2(CdromUnit& u, OpArg a) { return bcdDisc(u, a, 0xC1, 0x40); }
int track2(CdromUnit& u, OpArg a) {
  return answerFrom(
      a,
      [&](std::uint8_t* w, const std::uint8_t* req) {
        return sendFamily(u, 0xC1, {4u, binaryToBcd(static_cast<std::uint8_t>(get32(req + 4))), 0x80u, w});
      },
      [](std::uint8_t* req, const std::uint8_t* w) {
        // In this table control/ADR comes before the time, where bcdTrack expects it after.
        putTrackStart(req, bcdToBinary(w[1]), bcdToBinary(w[2]), bcdToBinary(w[3]), swapNibbles(w[0]));
      });
}
int q2(CdromUnit& u, OpArg a) {
  // The answer has no status byte in front, so the record starts at w[0].
  return answerFrom(u, a, 0xC2, {9u, 0u}, [](std::uint8_t* req, const std::uint8_t* w) { vendorQ(req, w); });
}
int play2(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // Any failure to position is reported as kBadParameter, not as the drive's own error.
  if (sendFamily(u, 0xC8, {0u, playStart(a.request)}) != kDone) return kBadParameter;
  // Set between the two commands, so the unit counts as playing from here even if the second one
  // fails.
  u.set8(unit::kPlaying, 1);
  u.set32(unit::kPlayStart, playStart(a.request));
  const bool v0 = u.u8(unit::kVolume0) == 0xFF, v1 = u.u8(unit::kVolume1) == 0xFF;
  // Both volumes full give 9, only the second 5, only the first 10, neither 0. With 0x10 added,
  // both full are sent as 0x19.
  const std::uint8_t routing = v0 && v1 ? 9 : v1 ? 5 : v0 ? 10 : 0;
  return sendFamily(u, 0xC9, {static_cast<std::uint8_t>(0x10 + routing), playEnd(a.request)});
}
int playState2(CdromUnit& u, OpArg) {
  return playStateFrom(u, 0xCC, {6u, 0u}, [](const std::uint8_t* w) { return w[0] == 3; });
}
int blockMode2(CdromUnit& u, OpArg a) {
  if (a.value != 0) return kBadParameter;
  return std_(kOpBlockMode, u, a);
}
int full2(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // Passes false, so pointSearch reads with its fixed allocation instead of probing the length
  // first.
  if (sessionQuestion(a.request) && (u.familyFlags() & unit::kFamilySessions)) return pointSearch(u, a.request, false);
  return std_(kOpDiscInfo, u, a);
}
int init2(CdromUnit& u) {
  WORK(w);
  sendStandard(u, 0x12, {36u, w.get()});
  if (!scsi2(u)) {
    if (!(u.u8(unit::kRevision) == '0' && u.u8(unit::kRevision + 1) == '8')) addFlags(u, 0x0001);
    return kDone;
  }
  addFlags(u, 0x0001);
  // The commands and the operations have to change together: the new operations use opcodes of the
  // audio table, not of the vendor table the family starts with.
  u.setCommandTable(commandTable(TableId::audio));
  u.setOperations(&k2Scsi2);
  const std::uint8_t* product = w.get() + 16;
  // Products with '4' and 'X' at these places stay with k2Scsi2 and get neither raw flags nor the
  // session search.
  if (!option(kOptionNoRawSectors) && !option(kOptionNoRawRead) && !(product[13] == '4' && product[14] == 'X')) {
    if (!option(kOptionNoSessions)) {
      addFlags(u, unit::kFamilySessions);
      u.setOperations(&k2Scsi2Full);
    }
    addFlags(u, 0x0300);
  }
  if (!option(kOptionNoReadiness) && option(kOptionLastSession)) return lastSessionGeneric(u);
  return kDone;
}

// ---- '6', 'C' (vendor DE) ----

int disc6(CdromUnit& u, OpArg a) { return bcdDisc(u, a, 0xDE, 1); }
int track6(CdromUnit& u, OpArg a) { return bcdTrack(u, a, 0xDE); }
int q6(CdromUnit& u, OpArg a) { return statusQ(u, a, 0xDD); }
int play6(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // As with '2', a failure to position is turned into kBadParameter; the second command's own
  // result is returned.
  if (sendFamily(u, 0xD8, {0u, playStart(a.request)}) != kDone) return kBadParameter;
  return sendFamily(u, 0xD9, {volumeBits(u), playEnd(a.request)});
}
int stop6(CdromUnit& u, OpArg) {
  if (u.u8(unit::kPlaying)) sendFamily(u, 0xDA, {});
  return kDone;
}
int playState6(CdromUnit& u, OpArg) { return statusPlayState(u, 0xDD); }
int blockMode6(CdromUnit& u, OpArg a) { return scsi2(u) ? std_(kOpBlockMode, u, a) : kBadParameter; }
int raw6(CdromUnit& u, OpArg a) {
  if (!a.request || !a.data) return kBadParameter;
  const std::uint32_t count = kio::get16(a.request + kReadCount);
  // A count of 0 reads nothing: it becomes a SEEK to the block. The cast makes the argument a
  // pointer, not a number.
  if (count == 0) return sendStandard(u, 0x0B, {0u, 0u, a.value, static_cast<std::uint8_t*>(nullptr)});
  return sendFamily(u, 0xD4, {a.value, count, a.data});
}
int init6(CdromUnit& u) {
  // Only remembered at this point, because the raw probe below is made even on a drive that is not
  // ready.
  const bool ready = readinessTest(u) == kDone;
  WORK(w);
  if (code(u) == '6' && !option(kOptionNoRawSectors) && !option(kOptionNoRawRead)) {
    const int r = sendFamily(u, 0xD4, {0u, 1u, w.get()});
    // Sense key 5 with code 0x20 means the drive does not know the opcode. Any other check
    // condition shows that it does, even if this trial read of block 0 failed.
    if (r == kDone || (r == kCheckCondition && !(u.u8(unit::kSenseKey) == 5 && u.u8(unit::kAsc) == 0x20))) {
      addFlags(u, 0x0300);
      callOperation(u, kOpBlockMode, {nullptr, 0});
    }
  }
  if (!ready) return kDone;
  if (option(kOptionDensity) && !scsi2(u)) {
    int r = sendFamily(u, 0xDE, {4u, 0u, 0u, w.get()});
    if (r != kDone) return r;
    // Clamped at 0, as a last track below the first would otherwise become a huge unsigned count.
    const std::uint32_t tracks = std::max(0, int(bcdToBinary(w[1])) - int(bcdToBinary(w[0])));
    r = sendFamily(u, 0xDE, {cappedLength((tracks + 4) * 10 + 2), 0u, 3u, w.get()});
    if (r == kDone || (r == kCheckCondition && u.u8(unit::kSenseKey) == 4)) {
      // Taken from the answer before the same buffer is cleared for the MODE SELECT data.
      const std::uint8_t density = w[10] == 0x20 ? 0xC0 : 0;
      std::memset(w.get(), 0, 11);
      w[4] = density;
      w[9] = 15;
      r = sendStandard(u, 0x15, {10u, 0x10u, w.get()});
      // The same data with one more zero byte, for drives that refuse the 10-byte form.
      if (r != kDone) r = sendStandard(u, 0x15, {11u, 0x10u, w.get()});
    }
    if (r != kDone) return r;
  }
  if (code(u) == '6' && option(kOptionLastSession)) {
    // Cleared first, so leftovers cannot imitate the two marker bytes checked below. The address
    // counts only if it is not all zero, and 150 blocks, two seconds, are added to it.
    std::memset(w.get(), 0, 22);
    if (sendFamily(u, 0xDE, {22u, 0xB0u, 3u, w.get()}) == kDone && w[12] == 'E' && w[14] == 0xB0 &&
        (w[15] || w[16] || w[17]))
      u.set32(unit::kLastSession, bcdBlock(w.get() + 15) + 150);
  }
  return kDone;
}

// ---- '7' (audio C6) ----

int disc7(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WORK(w);
  int r = familyReadToc(u, 4, 0, kFamilyMsf, 0, w.get());
  if (r != kDone) return r;
  // In this family the header's track numbers are BCD. The limit of 99 keeps a malformed byte from
  // moving the lead-out entry past the 804 bytes read at most.
  const std::uint8_t last = std::min<std::uint8_t>(bcdToBinary(w[3]), 99);
  r = familyReadToc(u, 8u * last + 12, 0, kFamilyMsf, 0, w.get());
  if (r != kDone) return r;
  put32(req + 4, bcdToBinary(w[2]));
  put32(req + 8, bcdToBinary(w[3]));
  const std::uint8_t* e = w.get() + 4 + 8 * std::size_t(last);
  leadOut(req, e[5], e[6], e[7]);
  return kDone;
}
int track7(CdromUnit& u, OpArg a) {
  return answerFrom(
      a,
      [&](std::uint8_t* w, const std::uint8_t* req) {
        return familyReadToc(u, 12, binaryToBcd(static_cast<std::uint8_t>(get32(req + 4))), kFamilyMsf, 0, w);
      },
      [](std::uint8_t* req, const std::uint8_t* w) { trackStartAt(req, w, 9, 5); });
}
int q7(CdromUnit& u, OpArg a) {
  return answerFrom(u, a, 0x42, {48u, 1u, kFamilyMsf}, [](std::uint8_t* req, std::uint8_t* w) {
    // The track number comes in BCD here and is made binary before the shared conversion takes
    // over.
    w[6] = bcdToBinary(w[6]);
    standardQ(req, w);
  });
}
int routing7(CdromUnit& u) {
  WORK(w);
  std::memset(w.get(), 0, 20);
  // Page 0x0E, CD audio control, directly after a 4-byte header without block descriptors: 4 + 2 +
  // 14 is 20. A volume other than 0 connects its channel at full level, so levels between are not
  // passed on.
  w[4] = 0x0E, w[5] = 14, w[6] = 4;
  w[12] = u.u8(unit::kVolume0) ? 1 : 0;
  w[13] = 0xFF;
  w[14] = u.u8(unit::kVolume1) ? 2 : 0;
  w[15] = 0xFF;
  return sendStandard(u, 0x15, {20u, 0x10u, w.get()});
}
int play7(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // Older drives get the channel routing again before each play, because the stored volumes may
  // have changed since initialisation. A failure here does not stop the play.
  if (!scsi2(u)) routing7(u);
  return playMsf(u, 0x47, playStart(a.request), playEnd(a.request));
}
int stop7(CdromUnit& u, OpArg) { return sendFamily(u, scsi2(u) ? 0x4B : 0xC6, {}); }
int playState7(CdromUnit& u, OpArg) {
  return playStateFrom(u, 0x42, {48u, 1u, kFamilyMsf}, [](const std::uint8_t* w) { return w[1] != 0x11; });
}
int init7(CdromUnit& u) {
  if (!scsi2(u)) return routing7(u);
  if (!option(kOptionLastSession)) return kDone;
  WORK(w);
  const int r = sendFamily(u, 0x26, {8u, w.get()});
  // The first four bytes of the answer are the block where the last session starts.
  if (r == kDone) u.set32(unit::kLastSession, readBe32(w.get()));
  return r;
}

// ---- '8' (vendor C1) ----

int disc8(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WORK(w);
  int r = sendFamily(u, 0xC1, {10u, 1u, 0u, w.get()});
  if (r != kDone) return r;
  // Limits the track count so that 10 + 6 * n fits the work buffer. Records are 6 bytes long here:
  // for 12 tracks 82 bytes are read and the lead-out's record is at byte 76.
  const std::uint32_t n = std::min<std::uint32_t>(w[3], (kWorkBufferSize - 10) / 6);
  r = sendFamily(u, 0xC1, {10u + 6 * n, 1u, 0u, w.get()});
  if (r != kDone) return r;
  put32(req + 4, w[2]);
  put32(req + 8, w[3]);
  const std::uint8_t* e = w.get() + 4 + 6 * n;
  leadOut(req, e[3], e[4], e[5]);
  return kDone;
}
int track8(CdromUnit& u, OpArg a) {
  return answerFrom(
      a,
      [&](std::uint8_t* w, const std::uint8_t* req) {
        return sendFamily(u, 0xC1, {10u, static_cast<std::uint8_t>(get32(req + 4)), 0u, w});
      },
      [](std::uint8_t* req, const std::uint8_t* w) { trackStartAt(req, w, 7, 5); });
}
// A Q record from a binary answer `w` of track and index, then the relative and absolute times
// at `rel` and `abs`.
void binaryQ(std::uint8_t* req, std::uint8_t controlAdr, const std::uint8_t* w, int rel, int abs) {
  req[4] = controlAdr;
  // Track and index are BCD in the request's record, so binary values are converted; the times
  // stay binary. Byte 10 is not written.
  req[5] = binaryToBcd(w[0]);
  req[6] = binaryToBcd(w[1]);
  req[7] = w[rel], req[8] = w[rel + 1], req[9] = w[rel + 2];
  req[11] = w[abs], req[12] = w[abs + 1], req[13] = w[abs + 2];
}
int q8(CdromUnit& u, OpArg a) {
  return answerFrom(u, a, 0xC2, {9u, 0u, 0u}, [](std::uint8_t* req, const std::uint8_t* w) {
    // The record starts after control/ADR: relative time is at bytes 3 to 5 of the answer and
    // absolute time at 6 to 8.
    binaryQ(req, swapNibbles(w[0]), w + 1, 2, 5);
    req[10] = 0;
  });
}
int play8(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  return playMsf(u, 0xC7, playStart(a.request), playEnd(a.request));
}
int playState8(CdromUnit& u, OpArg) {
  return playStateFrom(u, 0xC4, {18u, 0u}, [](const std::uint8_t* w) { return w[4] != 0; });
}
int init8(CdromUnit& u) {
  if (scsi2(u)) {
    // Only the last of the two results is returned.
    sendFamily(u, 0x40, {2u});
    return sendFamily(u, 0xC0, {0u, 0u, 0u, 1u});
  }
  WORK(w);
  std::memset(w.get(), 0, 16);
  // A 4-byte header, an 8-byte descriptor with block length 2048 and four page bytes.
  w[3] = 8, w[10] = 2048 >> 8, w[11] = 0, w[12] = 8, w[13] = 2, w[14] = 1, w[15] = 5;
  return sendStandard(u, 0x15, {16u, 0x10u, w.get()});
}

// ---- '9' (vendor E0) ----

int fill9(CdromUnit& u) {
  FamilyState& f = u.family();
  // The cached TOC is used again only while the media state is 0 and the last fill succeeded.
  // Otherwise it is dropped before the read, so a failure leaves it empty rather than stale.
  if (!f.toc.empty() && u.u8(unit::kMediaState) == 0 && u.u16(unit::kTocError) == 0) return kDone;
  f.toc.clear();
  std::vector<std::uint8_t> b(4);
  int r = sendFamily(u, 0xE8, {0u, 4u, b.data()});
  if (r == kDone) {
    // A last track below the first counts as no tracks. The full read is the 4-byte header, 4
    // bytes for the lead-out and 4 per track, 404 bytes at most.
    const std::uint32_t tracks = b[3] >= b[2] ? std::min<std::uint32_t>(b[3] - b[2] + 1u, 99) : 0;
    b.assign(4 * tracks + 8, 0);
    r = sendFamily(u, 0xE8, {0u, 4 * tracks + 8, b.data()});
  }
  u.set16(unit::kTocError, static_cast<std::uint16_t>(r));
  if (r == kDone) f.toc = std::move(b);
  return r;
}
// A request answered from the cached TOC, filled first.
template <typename Take>
int fromToc9(CdromUnit& u, OpArg a, Take take) {
  if (!a.request) return kBadParameter;
  const int r = fill9(u);
  if (r != kDone) return r;
  // After a successful fill the TOC has at least 8 bytes, which is what disc9 relies on without a
  // check.
  return take(a.request, u.family().toc);
}
int disc9(CdromUnit& u, OpArg a) {
  return fromToc9(u, a, [](std::uint8_t* req, const std::vector<std::uint8_t>& t) {
    put32(req + 4, t[2]);
    put32(req + 8, t[3]);
    leadOut(req, t[5], t[6], t[7]);
    return kDone;
  });
}
int track9(CdromUnit& u, OpArg a) {
  return fromToc9(u, a, [](std::uint8_t* req, const std::vector<std::uint8_t>& t) {
    // Entry 0 is the lead-out, so track 3 is at byte 16. The size test catches track numbers
    // beyond the table.
    const std::size_t at = 4 + 4 * std::size_t(get32(req + 4));
    if (at + 4 > t.size()) return kBadParameter;
    putTrackStart(req, t[at + 1], t[at + 2], t[at + 3], t[at]);
    return kDone;
  });
}
int q9(CdromUnit& u, OpArg a) {
  return answerFrom(u, a, 0xE5, {11u},
                    [](std::uint8_t* req, const std::uint8_t* w) { binaryQ(req, w[1], w + 2, 2, 6); });
}
int play9(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // Both volumes full give 1, only the first 3, only the second 5, neither 7.
  const std::uint8_t routing =
      static_cast<std::uint8_t>((u.u8(unit::kVolume0) == 0xFF ? 1 : 5) + (u.u8(unit::kVolume1) != 0xFF ? 2 : 0));
  return playMsf(u, 0xE0, playStart(a.request), playEnd(a.request), routing);
}
int stop9(CdromUnit& u, OpArg) {
  WORK(w);
  return sendFamily(u, 0xE1, {3u, w.get()});
}
int playState9(CdromUnit& u, OpArg) {
  return playStateFrom(u, 0xE5, {11u}, [](const std::uint8_t* w) { return !(w[0] & 1); });
}
int init9(CdromUnit& u) {
  // Emptied first, since fill9 would otherwise accept a TOC that is already there.
  u.family().toc.clear();
  return fill9(u);
}

// ---- ':' (vendor E5) ----

int fillColon(CdromUnit& u) {
  FamilyState& f = u.family();
  // Stays 0 until the whole table has been read, so a fill that breaks off leaves no half-filled
  // cache in use.
  f.tracks = 0;
  WORK(w);
  // The answer for track 1 also carries the disc's last track, in BCD. The loop uses this first
  // answer as it is and asks the drive only from track 2 on.
  int r = sendFamily(u, 0xE5, {11u, 1u, w.get()});
  const std::uint8_t last = bcdToBinary(w[1]);
  // 99 tracks and the lead-out fill the cache; a drive claiming more is not believed.
  if (r == kDone && (last < 1 || last > 99 || (w[1] & 0x0F) > 9)) r = kBadParameter;
  std::uint32_t end = 0;
  for (std::uint8_t t = 1; r == kDone && t <= last; ++t) {
    if (t > 1) r = sendFamily(u, 0xE5, {11u, binaryToBcd(t), w.get()});
    if (r != kDone) break;
    const std::uint32_t start = readBe32(w.get() + 2);
    f.entries[t - 1] = {start, w[10]};
    // Each answer holds a start and a length. After the last track their sum is the lead-out,
    // stored as one more entry so that entries[t] is always the end of track t.
    end = start + readBe32(w.get() + 6);
  }
  if (r == kDone) {
    f.entries[last] = {end, 0};
    f.tracks = last;
  }
  u.set16(unit::kTocError, static_cast<std::uint16_t>(r));
  return r;
}
int discColon(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  // Answers from the cache alone and does not refill it. Without a good table from initialisation
  // the request is refused.
  if (u.u16(unit::kTocError) || !u.family().tracks) return kBadParameter;
  const FamilyState& f = u.family();
  put32(a.request + 4, 1);
  put32(a.request + 8, f.tracks);
  leadOutBlock(a.request, f.entries[f.tracks].start);
  return kDone;
}
int trackColon(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  const FamilyState& f = u.family();
  const std::uint32_t t = get32(a.request + 4);
  if (u.u16(unit::kTocError) || t < 1 || t > f.tracks) return kBadParameter;
  trackStartBlock(a.request, f.entries[t - 1].start, f.entries[t - 1].control);
  return kDone;
}
int qColon(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  const FamilyState& f = u.family();
  if (u.u16(unit::kTocError) || !f.tracks) return 39;
  WORK(w);
  const int r = sendFamily(u, 0xEA, {5u, w.get()});
  if (r != kDone) return r;
  const std::uint32_t position = readBe32(w.get() + 1);
  // Each track is tested against the start of the next, and the last track is the answer if none
  // matches. With starts 0, 5000 and 9000, position 6000 falls in track 2.
  std::uint8_t t = f.tracks;
  for (std::uint8_t i = 1; i < f.tracks; ++i)
    if (f.entries[i - 1].start <= position && f.entries[i].start > position) {
      t = i;
      break;
    }
  const std::uint32_t start = f.entries[t - 1].start;
  // 0 when the position lies before the track's start, where the unsigned difference would wrap.
  const std::uint32_t rel = position >= start ? position - start : 0;
  req[4] = f.entries[t - 1].control;
  req[5] = binaryToBcd(t);
  req[6] = 0;
  relativeMsf(rel, req + 7);
  req[10] = 0;
  blockToRedBook(position, req[11], req[12], req[13]);
  return kDone;
}
int playColon(CdromUnit& u, OpArg a) {
  if (!a.request) return kBadParameter;
  const std::uint8_t routing =
      static_cast<std::uint8_t>((u.u8(unit::kVolume0) != 0xFF ? 16 : 0) + (u.u8(unit::kVolume1) != 0xFF ? 8 : 0));
  return sendFamily(u, 0xE8, {routing, playEnd(a.request) - playStart(a.request), playStart(a.request)});
}
int playStateColon(CdromUnit& u, OpArg) {
  return playStateFrom(u, 0x1C, {14u}, [](const std::uint8_t* w) { return !(w[5] & 1); });
}
int initColon(CdromUnit& u) { return fillColon(u); }

int rawMmc(CdromUnit& u, OpArg a) {
  if (!a.request || !a.data) return kBadParameter;
  // READ CD is looked up in its own command table, because the unit keeps the family's audio table
  // for everything else.
  return buildAndSend(u, commandTable(TableId::mmcRead), 0xBE, u.u8(unit::kAddressByte),
                      std::array<Arg, 3>{a.value, std::uint32_t(kio::get16(a.request + kReadCount)), a.data});
}

int initNone(CdromUnit&) { return kDone; }

}  // namespace

// ---- operation tables ----

namespace {
// An empty slot. slotKind reports it as '-', which sets it apart from opZero, an operation that
// succeeds without doing anything.
constexpr Operation D = nullptr;
// Copies a pointer from the standard table while the tables below are initialised, so
// standardOperations() must already work during static initialisation. Sharing the pointer is also
// how slotKind recognises a standard operation.
Operation s(int k) { return standardOperations()->slot[k]; }
const Operation GA = opGetNoAudio, SA = opSetNoAudio, Z = opZero;
// Position alone gives a function its role: 0 disc information, 1 track start, 2 Q record, 4 play,
// 5 stop, 6 and 7 reading and setting the volume, 8 play state, 11 block mode, 12 raw read. All
// have the same type, so the compiler does not notice a shifted entry.
const OperationTable k4 = {
    {disc4, track4, q4, D, play4, stop4, Z, Z, playState4, sendOp<0xC4>, sendOp<0xC5>, blockMode4, raw4}};
const OperationTable kE = {{s(0), s(1), s(2), D, s(4), s(5), s(6), s(7), s(8), s(9), D, blockMode4, raw4}};
const OperationTable k3 = {{disc3, track3, q3, Z, play3, stop3, Z, Z, playState3, s(9), D, D, D}};
const OperationTable kF = {{s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7), s(8), s(9), s(10), s(11), rawF}};
// For '2' drives before SCSI-2; init2 exchanges it for one of the k2Scsi2 tables on newer ones.
const OperationTable k2 = {{disc2, track2, q2, D, play2, sendOp<0xCA, 0x10>, Z, Z, playState2, sendOp<0xC0>, D, D, D}};
const OperationTable kQ = {{discQ, trackQ, D, Z, D, D, D, D, D, s(9), loadQ, s(11), rawO}};
const OperationTable kO = {{s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7), s(8), s(9), s(10), s(11), rawO}};
const OperationTable k6 = {{disc6, track6, q6, D, play6, stop6, GA, SA, playState6, sendOp<0xDC>, D, blockMode6, raw6}};
const OperationTable k7 = {{disc7, track7, q7, D, play7, stop7, GA, Z, playState7, sendOp<0xC0>, D, D, D}};
const OperationTable k8 = {{disc8, track8, q8, D, play8, sendOp<0xC5, 16>, Z, Z, playState8, s(9), D, D, D}};
const OperationTable kEq = {{s(0), s(1), s(2), D, s(4), s(5), Z, Z, s(8), s(9), D, D, D}};
const OperationTable k9 = {{disc9, track9, q9, Z, play9, stop9, GA, SA, playState9, sendOp<0xE4, 1>, D, D, D}};
const OperationTable kColon = {
    {discColon, trackColon, qColon, D, playColon, sendOp<0xED>, GA, SA, playStateColon, D, D, D, D}};
const OperationTable kGeneric = {{s(0), s(1), s(2), D, s(4), s(5), s(6), s(7), s(8), s(9), s(10), s(11), D}};
const OperationTable kLess = {{discQ, trackQ, D, Z, D, D, D, D, D, sendOp<0xE7, 1>, loadE7, blockModeE7, D}};
const OperationTable kS = {
    {discQ, trackQ, qS, Z, s(4), s(5), s(6), Z, playStateS, sendOp<0xE7, 1>, loadE7, blockModeE7, rawS}};
const OperationTable kB = {{discB, trackQ, D, D, D, D, D, D, D, sendOp<0xE7, 0>, D, D, D}};
const OperationTable kN = {{s(0), s(1), s(2), s(3), s(4), s(5), s(6), s(7), s(8), s(9), s(10), blockModeN, rawN}};
const OperationTable kD = {{s(0), s(1), qD, D, s(4), stopD, s(6), s(7), s(8), D, D, s(11), D}};
const OperationTable kG = {{discGH, s(1), s(2), D, s(4), s(5), Z, s(7), s(8), s(9), D, s(11), rawG}};
const OperationTable kH = {{discGH, s(1), s(2), D, s(4), s(5), Z, Z, s(8), s(9), s(10), s(11), D}};
const OperationTable kK = {{discK, s(1), s(2), D, s(4), s(5), D, D, s(8), s(9), s(10), s(11), rawK}};

// Each entry gives the code, the starting flags, the command table, the operations and the
// initialiser. Codes may repeat and the first match is used, so order matters. Bit 0x0040 is not
// worth setting here, since selectFamily decides it.
const FamilyDescriptor kFamilies[] = {
    {'4', 0x001F, TableId::vendorC7, &k4, init4},
    {'E', 0x0017, TableId::vendorC7, &kE, init4},
    {'3', 0x0017, TableId::vendorC3, &k3, init3},
    {'F', 0x031F, TableId::audio, &kF, initF},
    {'L', 0x031F, TableId::audio, &kF, initF},
    {'2', 0x0026, TableId::vendorC8, &k2, init2},
    {'Q', 0x070E, TableId::audio, &kQ, initS},
    {'O', 0x032F, TableId::audio, &kO, initO},
    {'?', 0x0007, TableId::audio, &kO, initQuestion},
    {'5', 0x0007, TableId::audio, &kO, initQuestion},
    {'J', 0x0007, TableId::audio, &kO, initQuestion},
    {'6', 0x0007, TableId::vendorDE, &k6, init6},
    {'C', 0x0007, TableId::vendorDE, &k6, init6},
    {'7', 0x0007, TableId::audioC6, &k7, init7},
    {'8', 0x0007, TableId::vendorC1, &k8, init8},
    {'=', 0x0007, TableId::audio, &kEq, initEquals},
    {'>', 0x0007, TableId::audio, &kEq, initEquals},
    {0x40, 0x0007, TableId::audio, &kEq, initEquals},
    {'9', 0x0007, TableId::vendorE0, &k9, init9},
    {':', 0x0001, TableId::vendorE5, &kColon, initColon},
    {';', 0x000F, TableId::audio, &kGeneric, initGeneric},
    {'A', 0x000F, TableId::audio, &kGeneric, initGeneric},
    {'I', 0x0207, TableId::audio, &kO, initGeneric},
    {'R', 0x0207, TableId::audio, &kO, initGeneric},
    {';', 0x000F, TableId::audio, &kGeneric, initNone},
    {'<', 0x040E, TableId::audioE7, &kLess, initS},
    {'B', 0x0406, TableId::audioE5, &kB, initB},
    {'N', 0x0306, TableId::audio, &kN, initN},
    {'D', 0x0801, TableId::audio, &kD, initD},
    {'G', 0x0307, TableId::audio, &kG, initG},
    {'H', 0x010F, TableId::audio, &kH, initS},
    {'K', 0x0106, TableId::audio, &kK, initK},
    {'M', 0x0106, TableId::audio, &kK, initK},
    {'S', 0x030F, TableId::audioE7, &kS, initS},
    {'T', 0x031F, TableId::audio, &kF, initF},
};
static_assert(sizeof kFamilies / sizeof kFamilies[0] == 35);
}  // namespace

// '2' drives that know the SCSI-2 commands, with and without the full-TOC session search; ';'
// drives that read audio by READ CD.
const OperationTable k2Scsi2 = {{s(0), s(1), s(2), D, s(4), s(5), s(6), s(7), s(8), s(9), s(10), blockMode2, rawO}};
// Differs from k2Scsi2 only in slot 0, where full2 can answer a session question.
const OperationTable k2Scsi2Full = {
    {full2, s(1), s(2), D, s(4), s(5), s(6), s(7), s(8), s(9), s(10), blockMode2, rawO}};
// Same as kGeneric but for the last slot. It is declared at the top because initGeneric has to
// name it.
const OperationTable kGenericAudio = {{s(0), s(1), s(2), D, s(4), s(5), s(6), s(7), s(8), s(9), s(10), s(11), rawMmc}};

std::span<const FamilyDescriptor> familyTable() { return kFamilies; }

const FamilyDescriptor* findFamily(DriveTypeCode c) {
  // 0 and kUnidentified stand for a drive without a known type and never reach the table.
  if (c == 0 || c == common::drivetype::kUnidentified) return nullptr;
  for (const FamilyDescriptor& d : kFamilies)
    if (d.code == c) return &d;
  return nullptr;
}

char slotKind(const OperationTable* t, int slot) {
  const Operation op = t->slot[slot];
  if (!op) return '-';
  // The order of the tests matters: an operation shared with the standard table is 'S' whatever
  // else it may be, and 'V' is what remains, a function of the family's own.
  if (op == S().slot[slot]) return 'S';
  if (op == opZero) return '0';
  if (op == opGetNoAudio || op == opSetNoAudio) return 'A';
  return 'V';
}

int selectFamily(CdromUnit& u) {
  const FamilyDescriptor* d = findFamily(u.u8(unit::kDriveType));
  // An unknown type is not an error: the unit keeps its present flags, operations and commands.
  if (!d) return kDone;
  std::uint16_t flags = d->flags;
  flags = scsi2(u) ? (flags | kFlagScsi2) : static_cast<std::uint16_t>(flags & ~kFlagScsi2);
  u.set16(unit::kFamilyFlags, flags);
  // Installed before the readiness test, so even a unit that is not ready has its family's tables.
  u.setOperations(d->operations);
  u.setCommandTable(commandTable(d->commands));
  if (!option(kOptionNoReadiness) && readinessTest(u) != kDone) {
    // The initialiser is left out for a drive that is not ready. The attention state records that,
    // and kDone is returned because the selection itself has succeeded.
    u.set8(unit::kMediaState, kMediaAttention);
    return kDone;
  }
  // Back to the defaults before the initialiser runs, as several of them set only what differs,
  // such as a raw size of 2340.
  u.set16(unit::kBlockSize, 2048);
  u.set8(unit::kDensity, 0);
  u.set16(unit::kRawSize, 0);
  // Leaves a raw mode from earlier use through the new family's own operation, so that the
  // initialiser starts with data blocks.
  if (u.state() & (unit::kRawMode | unit::kRawAudio)) callOperation(u, kOpBlockMode, {nullptr, 0});
  u.setState(option(kOptionFamilyRawFirst) ? (u.state() | unit::kFamilyRawRead)
                                           : static_cast<std::uint16_t>(u.state() & ~unit::kFamilyRawRead));
  const int r = d->initialise(u);
  // Clears the attention state even when the initialiser returned an error; the error still goes
  // to the caller. An initialiser that set another state, as initS can, is not overruled.
  if (u.u8(unit::kMediaState) == kMediaAttention && !option(kOptionKeepMediaState))
    u.set8(unit::kMediaState, kMediaChecked);
  return r;
}

// ---- SRB filter ----

namespace {
constexpr std::uint8_t kReadToc = 0x43, kModeSense6 = 0x1A, kRequestSense = 0x03;
// strchr also finds the terminating zero, so a code of 0 has to be excluded first.
bool oneOf(std::uint8_t c, const char* set) { return c && std::strchr(set, c); }
// For these types the driver converts READ TOC addresses to times itself: preFilter removes the
// MSF bit and postFilter rewrites the answer.
bool redBookFamily(std::uint8_t c) { return oneOf(c, "<DQS"); }
bool sessionFamily(std::uint8_t c) { return redBookFamily(c) || oneOf(c, "BGH"); }
std::uint16_t allocation(const std::uint8_t* cdb) { return familyBe16(cdb + 7); }

// A session-format answer made by the driver.
std::uint32_t sessionAnswer(CdromUnit& u, FilterCommand& c, std::uint8_t lastSession, bool redBook) {
  // A 4-byte header and one descriptor. The length field says 10 because it does not count its own
  // two bytes. ADR and track are those lastSessionByFormat stored.
  std::uint8_t a[12] = {0, 10, 1, lastSession, 0, u.u8(unit::kFirstAdr), u.u8(unit::kFirstTrack), 0};
  const std::uint32_t start = u.u32(unit::kLastSession);
  if (redBook) {
    blockToRedBook(start, a[9], a[10], a[11]);
    a[8] = 0;
  } else {
    platform::be::put32(a + 8, start);
  }
  // Cut to the smallest of the caller's buffer, the allocation length in the command and the 12
  // bytes there are.
  const std::uint32_t n = std::min<std::uint32_t>({c.dataLength, allocation(c.cdb), 12});
  std::memcpy(c.data, a, n);
  return n;
}
}  // namespace

bool preFilter(CdromUnit& u, FilterCommand& c) {
  // Returning true means the command is answered already and must not go to the drive. With false
  // it is sent on, perhaps with bytes of the CDB changed.
  const std::uint8_t type = code(u);
  std::uint8_t* cdb = c.cdb;
  // A REQUEST SENSE with allocation length 0 asks for no data, so for these types it is completed
  // here with nothing transferred.
  if (cdb[0] == kRequestSense && cdb[4] == 0 && oneOf(type, "B=K")) {
    c.transferred = 0;
    return true;
  }
  // Clears the two page-control bits, so these drives are asked for current values only.
  if (cdb[0] == kModeSense6 && (sessionFamily(type) || type == 'K')) cdb[2] &= 0x3F;
  if (cdb[0] != kReadToc) return false;
  const std::uint8_t control = cdb[9];
  if (type == '4' && !(cdb[1] & 2) && control == 0x40 && started(u) && c.data && c.dataLength &&
      u.u32(unit::kLastSession)) {
    // Made from the stored last session and reported as sessions 1 and 2. The condition requires a
    // start other than 0, so a disc without a known last session goes on to the drive.
    std::uint8_t a[12] = {0, 0, 1, 2, 0, u.u8(unit::kFirstAdr), u.u8(unit::kFirstTrack), 0};
    const std::uint16_t length = static_cast<std::uint16_t>(std::min<std::uint32_t>(allocation(cdb), 10));
    a[0] = static_cast<std::uint8_t>(length >> 8);
    a[1] = static_cast<std::uint8_t>(length);
    platform::be::put32(a + 8, u.u32(unit::kLastSession));
    // The descriptor's address is included only if the caller allows all 12 bytes. With an
    // allocation between 8 and 11 the answer stops after the first 8.
    const std::uint32_t n = std::min<std::uint32_t>({c.dataLength, allocation(cdb), allocation(cdb) >= 12 ? 12u : 8u});
    std::memcpy(c.data, a, n);
    c.transferred = n;
    return true;
  }
  if (redBookFamily(type) && (control == 0 || control == 0x80)) {
    // Byte 10 lies beyond the 10-byte command, so the CDB buffer must be longer than that. The
    // wish for MSF is kept there until postFilter reads it, while the drive answers in blocks.
    cdb[10] = cdb[1] & 2;
    cdb[1] &= static_cast<std::uint8_t>(~2u);
  }
  if (!sessionFamily(type)) return false;
  if (control == 0x80) {
    // The full-TOC format is not passed to these drives; they get the plain one.
    cdb[9] = 0;
  } else if (control == 0x41) {
    // Sent to the drive as the session format. A command that arrives with 0x40 is instead
    // answered from the unit's stored session below, as long as byte 6 is under 0x80 and there is
    // a buffer.
    cdb[9] = 0x40;
  } else if (control == 0x40 && cdb[6] < 0x80 && c.data && c.dataLength) {
    c.transferred = sessionAnswer(u, c, u.u8(unit::kFirstSession), cdb[1] & 2);
    return true;
  }
  return false;
}

void postFilter(CdromUnit& u, FilterCommand& c) {
  const std::uint8_t type = code(u);
  const std::uint8_t* cdb = c.cdb;
  if (cdb[0] != kReadToc || !c.data) return;
  // Limits the count to the buffer before any byte is touched. Less than the 4-byte header leaves
  // nothing to correct.
  c.transferred = std::min(c.transferred, c.dataLength);
  if (c.transferred < 4) return;
  // Cuts the reported length to a single descriptor: 2 header bytes after the length field and 8
  // for the entry. The data after it is left alone.
  if (type == 'K' && cdb[9] == 0x40 && familyBe16(c.data) > 10) {
    c.data[0] = 0;
    c.data[1] = 10;
  }
  if (redBookFamily(type) && (cdb[10] & 2)) {
    // Takes in the drive's reported length as well as the bytes that arrived, so the loop converts
    // only descriptors that were really sent, and only whole ones.
    const std::uint32_t length = std::min<std::uint32_t>({c.transferred, familyBe16(c.data) + 2u, 802});
    for (std::uint32_t at = 4; at + 8 <= length; at += 8) {
      std::uint8_t* d = c.data + at + 4;
      // Read before the next lines write the time over the same four bytes.
      const std::uint32_t block = readBe32(d);
      d[0] = 0;
      blockToRedBook(block, d[1], d[2], d[3]);
    }
  }
}

}  // namespace cdromkern
