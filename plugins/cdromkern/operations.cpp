/*
 * Carries out drive operations by building SCSI commands, sending them through sendStandard or
 * sendFamily and repacking the answers into the private request block. callOperation picks an
 * operation from the unit's table, and readRequest, playAudio and stopAudio go through it too, so
 * a family's own table can replace a step without losing the checks around it. Block size, raw
 * mode, play range and pause state live in the CdromUnit, where later calls pick them up.
 * BufferMap is separate: it keeps callers' buffers locked and mapped until they are released.
 */
#include "plugins/cdromkern/operations.h"

#include "platform/core/byte_order.h"
#include "plugins/cdromkern/driver.h"

#include <algorithm>
#include <cstring>

namespace cdromkern {

namespace {

using kio::get32;
using kio::put32;

// A drive-supplied length, kept inside the working buffer.
std::uint32_t capped(std::uint32_t n) { return std::min<std::uint32_t>(n, kWorkBufferSize); }

constexpr std::uint8_t kMsf = 2;

int readToc(CdromUnit& u, std::uint32_t allocation, std::uint8_t track, std::uint8_t msf, std::uint8_t control,
            std::uint8_t* buffer) {
  return sendFamily(u, 0x43, {capped(allocation), track, msf, control, buffer});
}

// Track information of one track into a record {frame, second, minute, 0, control/ADR}.
int trackStart(CdromUnit& u, std::uint8_t track, std::uint8_t* out, std::uint8_t* work) {
  // Twelve bytes hold the 4-byte TOC header and one 8-byte track descriptor. The address in bytes
  // 9 to 11 is minute, second, frame and is stored in reverse: 01:02:03 becomes 3, 2, 1, 0.
  const int r = readToc(u, 12, track, kMsf, 0, work);
  if (r != kDone) return r;
  out[0] = work[11];
  out[1] = work[10];
  out[2] = work[9];
  out[3] = 0;
  out[4] = swapNibbles(work[5]);
  return kDone;
}

int fullTocSessions(CdromUnit& u, std::uint8_t* req, std::uint8_t* work) {
  const std::uint8_t type = u.u8(unit::kDriveType);
  const bool probeLength = type == 'R' || type == '=';
  std::uint8_t wanted = req[18];
  // Reads one session's full TOC (0x80 selects that format) and sets used to the bytes of it that
  // count. Two drive types are first asked for 1192 bytes just to learn the length, so a short
  // transfer is fine there. The others get a fixed 37: a 4-byte header and three 11-byte entries.
  auto ask = [&](std::uint8_t session, std::uint32_t& used) {
    std::uint32_t allocation = 37;
    if (probeLength) {
      const int r = readToc(u, 1192, session, kMsf, 0x80, work);
      if (r != kDone && r != kShortTransfer) return r;
      allocation = platform::be::get16(work) + 2u;  // the drive's figure, kept inside the buffer below
    }
    allocation = capped(allocation);
    // Bytes that a short transfer leaves unwritten must read as 0, not as leftovers of the probe,
    // when the entries are checked below.
    std::memset(work, 0, kWorkBufferSize);
    int r = readToc(u, allocation, session, kMsf, 0x80, work);
    used = std::min<std::uint32_t>(allocation, platform::be::get16(work) + 2u);
    if (r == kShortTransfer && probeLength && used >= 4 + 3 * 11 && work[4 + 3] == 0xA0 && work[15 + 3] == 0xA1 &&
        work[26 + 3] == 0xA2)
      r = kDone;
    return r;
  };
  std::uint32_t used = 0;
  int r = kDone;
  // 0xFF stands for the last session. Header byte 3 of session 1's answer gives its number, so
  // that session is read first.
  if (wanted == 0xFF) {
    r = ask(1, used);
    if (r != kDone) return r;
    wanted = work[3];
  }
  r = ask(wanted, used);
  if (r != kDone || used < 4 + 3 * 11) {
    req[28] &= static_cast<std::uint8_t>(~2u);
    return r != kDone ? r : kShortTransfer;
  }
  const std::uint8_t* d0 = work + 4;
  const std::uint8_t* d1 = work + 15;
  const std::uint8_t* d2 = work + 26;
  // Byte 8 of the A0 and A1 entries is the first and last track in BCD: 0x12 becomes 12. In the A2
  // entry bytes 8 to 10 are the lead-out's minute, second and frame, stored frame first.
  put32(req + 4, bcdToBinary(d0[8]));
  put32(req + 8, bcdToBinary(d1[8]));
  req[12] = bcdToBinary(d2[10]);
  req[13] = bcdToBinary(d2[9]);
  req[14] = bcdToBinary(d2[8]);
  req[15] = 0;
  req[16] = work[2];
  req[17] = work[3];
  req[19] = d0[0];
  put32(req + 24, u.u16(unit::kLastDescriptors));
  std::uint8_t start[5];
  // trackStart reads into the same work buffer, so d0, d1 and d2 no longer point at session data
  // after this call. Whatever is needed from them must be copied out above.
  r = trackStart(u, bcdToBinary(d0[8]), start, work);
  if (r != kDone) {
    req[28] &= static_cast<std::uint8_t>(~2u);
    return r;
  }
  put32(req + 20, redBookToBlock(start[2], start[1], start[0]));
  req[28] |= 2;
  return kDone;
}

int opDiscInfo(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WorkBuffer w;
  if (!w) return kBadParameter;
  if ((req[28] & 4) && !(driverOptions() & kOptionNoSessions)) {
    if (!(u.familyFlags() & unit::kFamilySessions)) {
      req[28] &= static_cast<std::uint8_t>(~2u);
      return kBadParameter;
    }
    return fullTocSessions(u, req, w.get());
  }
  // Only the header of this answer is used: bytes 2 and 3 are the first and last track. The second
  // read asks for track 0xAA, the lead-out.
  int r = readToc(u, 12, 0, kMsf, 0, w.get());
  if (r != kDone) return r;
  put32(req + 4, w.get()[2]);
  put32(req + 8, w.get()[3]);
  r = readToc(u, 12, 0xAA, kMsf, 0, w.get());
  if (r != kDone) return r;
  req[12] = w.get()[11];
  req[13] = w.get()[10];
  req[14] = w.get()[9];
  req[15] = 0;
  return kDone;
}

int opTrackInfo(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WorkBuffer w;
  if (!w) return kBadParameter;
  std::uint8_t rec[5];
  const int r = trackStart(u, static_cast<std::uint8_t>(get32(req + 4)), rec, w.get());
  if (r != kDone) return r;
  std::memcpy(req + 8, rec, 4);
  req[12] = rec[4];
  return kDone;
}

int opQChannel(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WorkBuffer w;
  if (!w) return kBadParameter;
  std::uint8_t* b = w.get();
  const int r = sendFamily(u, 0x42, {16u, 1u, kMsf, b});
  if (r != kDone) return r;
  standardQ(req, b);
  return kDone;
}

int opCatalogue(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WorkBuffer w;
  if (!w) return kBadParameter;
  std::uint8_t* b = w.get();
  int r = sendFamily(u, 0x42, {24u, 2u, kMsf, b});
  if (r != kDone) return r;
  if (!(b[8] & 0x80)) return kNoCatalogue;
  std::uint8_t* rec = u.record() + unit::kMcn;
  std::memset(rec, 0, 16);
  rec[0] = 2;
  // Packs two ASCII digits into a byte by their low nibbles: '4' and '9' (0x34, 0x39) give 0x49.
  // In the last round the low digit would be b[24], past the 24 bytes asked for, so 0 takes its
  // place.
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t hi = b[9 + 2 * i], lo = 9 + 2 * i + 1 < 24 ? b[9 + 2 * i + 1] : 0;
    rec[1 + i] = static_cast<std::uint8_t>((hi & 0x0F) << 4 | (lo & 0x0F));
  }
  std::memcpy(req + 4, rec, 10);
  // The readiness test can change the media state, as a unit attention does, so the earlier value
  // is put back.
  const std::uint8_t media = u.u8(unit::kMediaState);
  readinessTest(u);
  u.set8(unit::kMediaState, media);
  return kDone;
}

// Rewrites an 8-byte address block in place as mode 1. The block number has to be computed before
// the first write, which destroys its source. Block 4350 becomes 0, 0, 1, 0: frame, second,
// minute, zero.
void toRedBook(std::uint8_t* block) {
  const std::uint32_t b = addressToBlock(get32(block), get32(block + 4));
  std::uint8_t m, s, f;
  blockToRedBook(b, m, s, f);
  put32(block, 1);
  block[4] = f;
  block[5] = s;
  block[6] = m;
  block[7] = 0;
}

int opPlay(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  toRedBook(req + 4);
  toRedBook(req + 12);
  return sendFamily(u, 0x47, {req[10], req[9], req[8], req[18], req[17], req[16]});
}

int opStop(CdromUnit& u, OpArg) { return sendFamily(u, 0x4B, {}); }

int opGetChannels(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WorkBuffer w;
  if (!w) return kBadParameter;
  const int r = sendStandard(u, 0x1A, {28u, 0x0Eu, w.get()});
  if (r != kDone) return r;
  // A 4-byte mode header and an 8-byte block descriptor precede page 0x0E, so the page starts at
  // 12 and its four channel/volume pairs at 20.
  std::memcpy(req + 4, w.get() + 20, 8);
  for (int k = 0; k < 4; ++k) req[4 + 2 * k] = 0;
  return kDone;
}

int opSetChannels(CdromUnit& u, OpArg a) {
  std::uint8_t* req = a.request;
  if (!req) return kBadParameter;
  WorkBuffer w;
  if (!w) return kBadParameter;
  u.set8(unit::kVolume0, req[5]);
  u.set8(unit::kVolume1, req[7]);
  std::uint8_t* l = w.get();
  std::memset(l, 0, 28);
  // MODE SELECT carries a block descriptor even for a volume change, so the current density and
  // block size are repeated to keep the sector size as it is.
  l[3] = 8;
  l[4] = u.u8(unit::kDensity);
  l[10] = static_cast<std::uint8_t>(u.u16(unit::kBlockSize) >> 8);
  l[11] = static_cast<std::uint8_t>(u.u16(unit::kBlockSize));
  l[12] = 0x0E;
  l[13] = 14;
  l[14] = 4;
  if (u.familyFlags() & unit::kFamilyVolumeRate) l[19] = 75;
  for (int k = 0; k < 4; ++k) {
    const std::uint8_t channel = req[4 + 2 * k], volume = req[5 + 2 * k];
    // An all-zero pair leaves its output off. Otherwise the channel number becomes a bit mask:
    // channel 1 gives 0x02.
    if (channel == 0 && volume == 0) continue;
    l[20 + 2 * k] = static_cast<std::uint8_t>(1u << (channel & 7));
    l[21 + 2 * k] = volume;
  }
  return sendStandard(u, 0x15, {28u, 0x10u, l});
}

int opPlayState(CdromUnit& u, OpArg) {
  WorkBuffer w;
  if (!w) return kBadParameter;
  const int r = sendFamily(u, 0x42, {16u, 1u, kMsf, w.get()});
  if (r != kDone) return r;
  // 0x11 means play in progress. On another status the flags and the range are cleared, and
  // resumeAudio then finds nothing paused.
  if (w.get()[1] != 0x11) {
    u.set8(unit::kPlaying, 0);
    u.set8(unit::kPaused, 0);
    u.set32(unit::kPlayStart, 0);
    u.set32(unit::kPlayEnd, 0);
  }
  return kDone;
}

// The argument goes into byte 4 of START STOP UNIT, where 2 is the load/eject bit and 1 the start
// bit.
int opEject(CdromUnit& u, OpArg) { return sendStandard(u, 0x1B, {2u}); }
int opLoad(CdromUnit& u, OpArg) { return sendStandard(u, 0x1B, {3u}); }

int opBlockMode(CdromUnit& u, OpArg a) {
  int r;
  if (a.value == 0) {
    r = setBlockSize(u, 0, 2048, static_cast<std::uint16_t>(u.state() & ~unit::kRawMode));
  } else if (a.value == 1) {
    r = kBadParameter;
    std::uint16_t tried[4] = {};
    int n = 0;
    // The raw size that worked last is tried first and not repeated: with 2340 remembered the
    // order is 2340, 2352, 2336. One remembered and three fixed sizes fit the four places.
    if (const std::uint16_t last = u.u16(unit::kRawSize)) tried[n++] = last;
    for (std::uint16_t s : {2352, 2340, 2336})
      if (std::find(tried, tried + n, s) == tried + n) tried[n++] = s;
    for (int i = 0; i < n; ++i) {
      r = setBlockSize(u, 0, tried[i], static_cast<std::uint16_t>(u.state() | unit::kRawMode));
      if (r == kDone) {
        u.set16(unit::kRawSize, tried[i]);
        break;
      }
    }
  } else {
    return kBadParameter;
  }
  readinessTest(u);
  return r;
}

// Entries follow the order of the Slot enum. The null at the end is kOpRawRead, which
// callOperation refuses.
const OperationTable kStandard = {{opDiscInfo, opTrackInfo, opQChannel, opCatalogue, opPlay, opStop, opGetChannels,
                                   opSetChannels, opPlayState, opEject, opLoad, opBlockMode, nullptr}};
constexpr int kSlotArguments[kOperationSlots] = {1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1};

// READ(6) of `count` blocks of the unit's size, retried on not ready with START before the second try.
int readBlocks(CdromUnit& u, std::uint32_t block, std::uint32_t count, std::uint8_t* out) {
  // A count of 0 in READ(6) means 256 blocks, so an empty read is sent as SEEK(6) instead.
  if (count == 0) return sendStandard(u, 0x0B, {0u, 0u, block, static_cast<std::uint8_t*>(nullptr)});
  const std::uint32_t size = u.u16(unit::kBlockSize);
  while (count) {
    // READ(6) has one byte for the count: 600 blocks go out as 255, 255 and 90.
    const std::uint32_t n = std::min<std::uint32_t>(count, 255);
    int r = kDone;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      r = sendStandard(u, 0x08, {n, size, block, out});
      if (r != kCheckCondition || u.u8(unit::kSenseKey) != 2) break;
      if (attempt == 1) {
        sendStandard(u, 0x1B, {1u});
        // The sense key is now that of the START just sent, and 5 is illegal request. A negative
        // delay is relative in 100 ns units, so this waits one second.
        if (u.u8(unit::kDriveType) == '6' && u.u8(unit::kSenseKey) == 5) nt::KeDelayExecutionThread(-10000000);
      }
    }
    if (r != kDone) return r;
    block += n;
    count -= n;
    out += std::size_t(n) * size;
  }
  return kDone;
}

// Moves sectors of `size` bytes to the ends of 2352-byte slots, zeroing what comes before each.
void spread(std::uint8_t* buffer, std::uint32_t count, std::uint32_t size) {
  const std::uint32_t gap = 2352 - size;
  // Goes from the last sector back because a slot can cover the next sector's packed data: at 2336
  // bytes, sector 1 moves to 2368 and ends past 4672, where sector 2 began. The gap is zeroed
  // after the move, since for sector 0 it overlaps the source.
  for (std::uint32_t i = count; i-- > 0;) {
    std::memmove(buffer + std::size_t(i) * 2352 + gap, buffer + std::size_t(i) * size, size);
    std::memset(buffer + std::size_t(i) * 2352, 0, gap);
  }
}

}  // namespace

// The answer has the absolute time in bytes 9 to 11 and the relative time in 13 to 15; the record
// holds them the other way round. Times are copied unconverted, and +10 is not written.
void standardQ(std::uint8_t* req, const std::uint8_t* b) {
  req[4] = swapNibbles(b[5]);
  req[5] = binaryToBcd(b[6]);
  req[6] = binaryToBcd(b[7]);
  req[7] = b[13];
  req[8] = b[14];
  req[9] = b[15];
  req[11] = b[9];
  req[12] = b[10];
  req[13] = b[11];
}

const OperationTable* standardOperations() { return &kStandard; }

int callOperation(CdromUnit& u, int slot, OpArg arg) {
  const OperationTable* t = u.operations();
  if (slot < 0 || slot >= kOperationSlots || !t || !t->slot[slot]) return kBadParameter;
  if (kSlotArguments[slot] > 1) return kInvalidRequest;
  return t->slot[slot](u, arg);
}

// Sense key 6 is unit attention, which a drive normally drops once reported, so a repeat shows the
// state behind it. With tries at 0 nothing is sent and the result is kDone.
int readinessTest(CdromUnit& u, int tries) {
  int r = kDone;
  for (int i = 0; i < tries; ++i) {
    r = sendStandard(u, 0x00, {});
    if (!(r == kCheckCondition && u.u8(unit::kSenseKey) == 6)) break;
  }
  return r;
}

int setBlockSize(CdromUnit& u, std::uint8_t density, std::uint16_t size, std::uint16_t newState) {
  WorkBuffer w;
  if (!w) return kBadParameter;
  std::uint8_t* l = w.get();
  std::memset(l, 0, 12);
  l[3] = 8;
  l[4] = density;
  l[10] = static_cast<std::uint8_t>(size >> 8);
  l[11] = static_cast<std::uint8_t>(size);
  const int r = sendStandard(u, 0x15, {12u, 0x10u, l});
  // The unit changes only on success, so a refused size leaves its old values standing.
  // kClassModeSelect is removed here because opBlockMode passes the old state bits through.
  if (r == kDone) {
    u.setState(static_cast<std::uint16_t>(newState & ~unit::kClassModeSelect));
    u.set16(unit::kBlockSize, size);
    u.set8(unit::kDensity, density);
  }
  return r;
}

int readRequest(CdromUnit& u, std::uint8_t* req, std::uint8_t* buffer, std::size_t length, bool raw) {
  if (u.state() & unit::kNotCdMedium) return kNotCdMedium;
  if (u.u8(unit::kAudioBusy)) return kDriveBusy;
  const std::uint32_t count = kio::get16(req + kReadCount);
  const std::uint32_t unmapped = addressToBlock(get32(req + kReadMode), get32(req + kReadAddress));
  // READ(6) takes the remapped block, while the family raw read below is given the unmapped one.
  const std::uint32_t block =
      u.u16(unit::kLastDescriptors) || u.u16(unit::kSelectedDescriptors) ? remapBlock(u, unmapped) : unmapped;
  if (!raw) {
    if (std::size_t(count) * 2048 > length) return kBadParameter;
    if (u.state() & (unit::kRawMode | unit::kRawAudio | unit::kClassModeSelect)) {
      const int r = callOperation(u, kOpBlockMode, {nullptr, 0});
      if (r != kDone) return r;
    }
    return readBlocks(u, block, count, buffer);
  }
  if (!(u.familyFlags() & unit::kFamilyReadsRaw)) return kBadParameter;
  if (std::size_t(count) * 2352 > length) return kBadParameter;
  const bool familyRead = u.familyFlags() & unit::kFamilyRawReadOp;
  OpArg familyArg{req, unmapped, buffer};
  // The flag records that the family's raw read was what worked last, so it goes first. If it
  // fails, the mode change and READ(6) follow.
  if ((u.state() & unit::kFamilyRawRead) && familyRead && callOperation(u, kOpRawRead, familyArg) == kDone)
    return kDone;
  if (!(u.state() & unit::kRawMode) || (u.state() & unit::kClassModeSelect)) {
    const int r = callOperation(u, kOpBlockMode, {nullptr, 1});
    if (r != kDone) return r;
  }
  int r = readBlocks(u, block, count, buffer);
  u.setState(static_cast<std::uint16_t>(u.state() & ~unit::kFamilyRawRead));
  const std::uint16_t size = u.u16(unit::kBlockSize);
  // Shorter raw sectors arrive packed; spread gives each its 2352-byte slot, for which the length
  // check above made sure of the room.
  if (r == kDone && size < 2352) spread(buffer, count, size);
  if (r != kDone && familyRead) {
    r = callOperation(u, kOpRawRead, familyArg);
    if (r == kDone) u.setState(static_cast<std::uint16_t>(u.state() | unit::kFamilyRawRead));
  }
  return r;
}

int playAudio(CdromUnit& u, std::uint8_t* req) {
  if (u.u8(unit::kAudioBusy)) return kDriveBusy;
  // Both blocks are kept in locals because opPlay rewrites the request as minute, second, frame.
  // The zeros stored below mark the addresses as plain block numbers.
  const std::uint32_t start = addressToBlock(get32(req + 4), get32(req + 8));
  const std::uint32_t end = addressToBlock(get32(req + 12), get32(req + 16));
  put32(req + 4, 0);
  put32(req + 8, start);
  put32(req + 12, 0);
  put32(req + 16, end);
  const int r = callOperation(u, kOpPlay, {req, 0});
  if (r == kDone) {
    u.set8(unit::kPlaying, 1);
    u.set8(unit::kPaused, 0);
    u.set32(unit::kPlayStart, start);
    u.set32(unit::kPlayEnd, end);
  }
  return r;
}

int stopAudio(CdromUnit& u, std::uint8_t*) {
  const bool playing = u.u8(unit::kPlaying);
  const int r = callOperation(u, kOpStop);
  // A failed command is reported only if the unit was playing; otherwise the pause state is just
  // cleared.
  if (r != kDone && playing) return r;
  if (playing) {
    u.set8(unit::kPaused, 1);
    u.set8(unit::kPlaying, 0);
    std::uint8_t q[16] = {};
    // Takes the absolute time from +11 of the Q record: 01:00:00 gives block 4350, where
    // resumeAudio starts. If the read fails, kPlayStart stays at the start of the interrupted
    // play.
    if (callOperation(u, kOpQChannel, {q, 0}) == kDone)
      u.set32(unit::kPlayStart, redBookToBlock(q[4 + 7], q[4 + 8], q[4 + 9]));
  } else {
    u.set8(unit::kPaused, 0);
    u.set32(unit::kPlayStart, 0);
  }
  return kDone;
}

int resumeAudio(CdromUnit& u, std::uint8_t* req) {
  if (u.u8(unit::kPaused)) {
    // playAudio and opPlay rewrite the request they get, so a local one is built and the caller's
    // stays unchanged. Its zero mode fields mean block numbers.
    std::uint8_t play[24] = {};
    std::memcpy(play, req, 4);
    put32(play + 8, u.u32(unit::kPlayStart));
    put32(play + 16, u.u32(unit::kPlayEnd));
    return playAudio(u, play);
  }
  const int r = readinessTest(u);
  return r != kDone ? r : kNothingPaused;
}

void resetAudioState(CdromUnit& u) {
  if (!u.u8(unit::kPlaying)) {
    u.set8(unit::kAudioBusy, 0);
    u.set8(unit::kPlaying, 0);
    u.set32(unit::kPlayStart, 0);
    u.set32(unit::kPlayEnd, 0);
  }
  u.set8(unit::kPaused, 0);
  u.set16(unit::kResult, 0);
  u.set8(unit::kSenseKey, 0);
  u.set8(unit::kAsc, 0);
  std::memset(u.record() + unit::kAudioScratch, 0, 6);
}

// ---- buffer mapping ----

std::uint8_t* BufferMap::map(std::uint32_t address, std::uint32_t length) {
  std::scoped_lock l(m_);
  // A count of 0 marks a free slot. The lock is held until the entry is filled, so two callers
  // cannot take the same one.
  auto slot = std::find_if(slots_.begin(), slots_.end(), [](const Entry& e) { return e.count == 0; });
  if (slot == slots_.end()) return nullptr;
  nt::Mdl* mdl = nt::IoAllocateMdl(address, length);
  if (!mdl) return nullptr;
  // From here a failure undoes the finished steps in reverse order, and the slot is written only
  // once they have all succeeded.
  if (!nt::MmProbeAndLockPages(mdl, true)) {
    nt::IoFreeMdl(mdl);
    return nullptr;
  }
  std::uint8_t* system = nt::MmGetSystemAddressForMdl(mdl);
  if (!system) {
    nt::MmUnlockPages(mdl);
    nt::IoFreeMdl(mdl);
    return nullptr;
  }
  *slot = Entry{mdl, address, system, 1};
  return system;
}

bool BufferMap::release(std::uint8_t* system) {
  std::scoped_lock l(m_);
  for (Entry& e : slots_) {
    if (e.count == 0 || e.system != system) continue;
    // The MDL describes the mapping and the locked pages, so it is freed last.
    nt::MmUnmapLockedPages(e.mdl);
    nt::MmUnlockPages(e.mdl);
    nt::IoFreeMdl(e.mdl);
    e = Entry{};
    return true;
  }
  return false;
}

std::size_t BufferMap::inUse() const {
  std::scoped_lock l(m_);
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](const Entry& e) { return e.count; }));
}

int mapCallerBuffer(std::uint32_t address, std::uint32_t length, std::uint8_t*& system) {
  system = bufferMap().map(address, length);
  return system ? kDone : kBadParameter;
}

BufferMap& bufferMap() {
  static BufferMap map;
  return map;
}

}  // namespace cdromkern
