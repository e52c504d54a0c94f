/*
 * Turns a method call into a command descriptor block plus its parameter list, runs it on a
 * Transport and hands back outcome, sense and data together. Host's single commands go through
 * sendCdb, while its bulk writers split a long run into several write() calls and stop at the
 * first that fails. Host holds no state but the transport reference, so order is the caller's job:
 * write parameters, region and track declarations, writes, track close, then the table of contents
 * and session close. makeRecorder builds the drive that such a sequence runs against.
 */
#pragma once
// The host side of the recorder protocol, one command a call, for the recorder tests: what a
// recorder driver sends, written out by hand.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scsi/recorder_drive.h"
#include "platform/scsi/tests/drive_test_util.h"

namespace scsi::testing {

using Bytes = std::vector<std::uint8_t>;

// For a read, `data` is ignored and `inLength` sizes the buffer; for a write it is the other way
// round.
inline Sent sendCdb(Transport& t, const Bytes& cdb, Direction dir = Direction::none, Bytes data = {},
                    std::size_t inLength = 0) {
  Sent s;
  Request r;
  for (std::size_t i = 0; i < cdb.size() && i < 16; ++i) r.cdb[i] = cdb[i];
  r.cdbLength = static_cast<std::uint8_t>(cdb.size());
  s.data = dir == Direction::fromDevice ? Bytes(inLength) : std::move(data);
  // An empty buffer turns the command into one without a data phase, whatever `dir` says, so a
  // read with an allocation length of 0 goes out as Direction::none.
  r.direction = s.data.empty() ? Direction::none : dir;
  // The request refers to the buffers inside `s`, so `s.data` must have its final size before this
  // line and stay put until execute returns.
  r.data = s.data;
  r.sense = s.sense;
  s.outcome = t.execute(r);
  // Cut to what the drive returned, so a test can compare the whole vector without stale zeros at
  // its end.
  if (dir == Direction::fromDevice) s.data.resize(s.outcome.transferred);
  return s;
}

inline Bytes be32(std::uint32_t x) {
  return {std::uint8_t(x >> 24), std::uint8_t(x >> 16), std::uint8_t(x >> 8), std::uint8_t(x)};
}

struct Host {
  Transport& t;

  // Byte 4 of the CDB is the list length and must match the list: 4 header bytes, then a 4-byte
  // page 0x31 with the code, 8 in all.
  Sent speed(std::uint8_t code) {
    return sendCdb(t, {0x15, 0x10, 0, 0, 8, 0}, Direction::toDevice, {0, 0, 0, 0, 0x31, 2, code, 0});
  }
  // The 15 bytes are a 4-byte header, an 8-byte block descriptor (hence the 8 in the header) and a
  // 3-byte page 0x21. The block size is big-endian at the descriptor's end: 2352 goes out as 0x09,
  // 0x30. Later writes must use blocks of this size.
  Sent writeParameters(std::uint8_t form, std::uint16_t blockSize, bool audio, bool test = false) {
    return sendCdb(t, {0x15, 0x10, 0, 0, 15, 0}, Direction::toDevice,
                   {0, std::uint8_t(audio ? 0x83 : 0x81), 0, 8, form, 0, 0, 0, 0, 0, std::uint8_t(blockSize >> 8),
                    std::uint8_t(blockSize), 0x21, 1, std::uint8_t(test ? 3 : 0)});
  }
  Sent opc() { return sendCdb(t, {0xEC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
  Sent prepareTrack() { return sendCdb(t, {0xE4, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}); }
  Sent region(std::int32_t start, std::uint32_t length) {
    Bytes c = {0xB3, 0};
    // A negative start, as in a pregap before block 0, travels as two's complement: -150 becomes
    // FF FF FF 6A.
    for (std::uint8_t b : be32(static_cast<std::uint32_t>(start))) c.push_back(b);
    for (std::uint8_t b : be32(length)) c.push_back(b);
    c.push_back(0);
    c.push_back(0);
    return sendCdb(t, c);
  }
  // Shares opcode 0xC2 with toc(); the list here is 4 bytes, there 3 plus 5 an item. Index 0 marks
  // a pregap and also sets the first list byte.
  Sent track(std::uint8_t track, std::uint8_t index, std::uint8_t control) {
    return sendCdb(t, {0xC2, 0, 0, 0, 0, 0, 0, 0, 4, 0}, Direction::toDevice,
                   {std::uint8_t(index == 0 ? 1 : 0), control, toBcd(track), toBcd(index)});
  }
  // `count` is in blocks, so `blocks` must hold `count` times the block size last set by
  // writeParameters.
  Sent write(std::int32_t lba, std::uint16_t count, Bytes blocks) {
    Bytes c = {0x2A, 0};
    for (std::uint8_t b : be32(static_cast<std::uint32_t>(lba))) c.push_back(b);
    c.push_back(0);
    c.push_back(std::uint8_t(count >> 8));
    c.push_back(std::uint8_t(count));
    c.push_back(0x80);
    return sendCdb(t, c, Direction::toDevice, std::move(blocks));
  }
  Sent closeTrack() { return sendCdb(t, {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
  // Items of 5 bytes each: control/ADR, point, minute, second, frame (BCD).
  Sent toc(const Bytes& items) {
    Bytes list = {0, 0, 0};
    list.insert(list.end(), items.begin(), items.end());
    const std::size_t n = list.size();
    return sendCdb(t, {0xC2, 0, 0, 0, 0, 0, 0, std::uint8_t(n >> 8), std::uint8_t(n), 0}, Direction::toDevice, list);
  }
  Sent closeSession(bool closeDisc = false) {
    return sendCdb(t, {0xE3, 0, 0, 0, 0, std::uint8_t(closeDisc ? 0x80 : 0), 0, 0, 0, 0, 0, 0});
  }
  // The format sits in the top two bits of the last byte: format 2 gives 0x80. `alloc` sizes both
  // the CDB field and the receive buffer, so the two agree.
  Sent readToc(std::uint8_t format, std::uint8_t from = 0, std::uint16_t alloc = 2048) {
    return sendCdb(
        t, {0x43, 0, 0, 0, 0, 0, from, std::uint8_t(alloc >> 8), std::uint8_t(alloc), std::uint8_t(format << 6)},
        Direction::fromDevice, {}, alloc);
  }
  Sent readPma(std::uint16_t alloc = 2048) {
    return sendCdb(t, {0xC4, 0, 0, 0, 0, 0, 0, std::uint8_t(alloc >> 8), std::uint8_t(alloc), 0}, Direction::fromDevice,
                   {}, alloc);
  }
  Sent modeSense(std::uint8_t page, std::uint8_t alloc) {
    return sendCdb(t, {0x1A, 0, page, 0, alloc, 0}, Direction::fromDevice, {}, alloc);
  }

  // Track 1 of a blank disc declared from block 0 as a data track: its pregap region of 150
  // blocks, then its own region of `blocks`.
  bool declareFirstTrack(std::uint32_t blocks) {
    // The && chain sends the commands in this order and stops at the first refusal. It declares
    // the track but writes no blocks.
    return region(0, 150).outcome.isGood() && track(1, 0, 0x41).outcome.isGood() &&
           region(150, blocks).outcome.isGood() && track(1, 1, 0x41).outcome.isGood();
  }

  // Pregap descriptor sectors as the driver builds them, in `form`'s block size.
  static Bytes descriptorSector(std::uint8_t track, std::uint32_t blockSize) {
    Bytes s(blockSize, 0);
    // Block sizes other than 2048 keep eight zero bytes ahead of the descriptor.
    const std::size_t at = blockSize == 2048 ? 0 : 8;
    s[at] = 'T';
    s[at + 1] = 'D';
    s[at + 2] = 'I';
    s[at + 3] = 0x01;  // 150 in four BCD digits
    s[at + 4] = 0x50;
    s[at + 5] = 1;
    s[at + 8] = toBcd(track);
    s[at + 9] = 0x80;
    s[at + 10] = s[at + 11] = s[at + 12] = 0xFF;
    return s;
  }
  // `count` copies of a block, in commands of at most 5 blocks, from `lba`.
  bool writeCopies(std::int32_t lba, std::uint32_t count, const Bytes& block) {
    while (count > 0) {
      // 12 copies go out as 5, 5 and 2 blocks. A count of 0 sends nothing and succeeds.
      const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 5));
      Bytes data;
      for (std::uint16_t i = 0; i < n; ++i) data.insert(data.end(), block.begin(), block.end());
      if (!write(lba, n, data).outcome.isGood()) return false;
      lba += n;
      count -= n;
    }
    return true;
  }
  // Blocks of `blockSize` bytes from `bytes` (zero-padded), in commands of at most `chunk` blocks.
  bool writeData(std::int32_t lba, const Bytes& bytes, std::uint32_t blockSize, std::uint16_t chunk = 32) {
    // Rounds up: 264600 bytes in blocks of 2352 make 113 blocks, the last one half filled with
    // zeros. `chunk` must not be 0, or the loop would not advance.
    const std::size_t blocks = (bytes.size() + blockSize - 1) / blockSize;
    for (std::size_t b = 0; b < blocks; b += chunk) {
      const std::size_t n = std::min<std::size_t>(chunk, blocks - b);
      Bytes data(n * blockSize, 0);
      const std::size_t from = b * blockSize;
      std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), from + data.size())), data.begin());
      if (!write(lba + static_cast<std::int32_t>(b), static_cast<std::uint16_t>(n), data).outcome.isGood())
        return false;
    }
    return true;
  }
};

// A BCD time of an LBA as three bytes.
inline Bytes bcdTime(std::int32_t lba) {
  const Msf m = lbaToMsf(lba);
  return {toBcd(m.minute), toBcd(m.second), toBcd(m.frame)};
}

// The disc file must already exist. Returns null when the fault script does not parse or the disc
// does not open.
inline std::unique_ptr<SimulatedRecorder> makeRecorder(const std::filesystem::path& disc,
                                                       const std::string& script = "", const std::string& vendor = "") {
  std::vector<Fault> faults;
  if (!parseFaultScript(script, faults, recorderFaultKinds()).isOk()) return nullptr;
  DiscFile f;
  if (!DiscFile::open(disc, f).isOk()) return nullptr;
  DeviceInfo info;
  info.name = "sim:Recorder";
  info.vendor = vendor;
  return std::make_unique<SimulatedRecorder>(info, *findPersonality("recorder"), std::move(f), std::move(faults));
}

}  // namespace scsi::testing
