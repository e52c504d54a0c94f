/*
 * Builds numbered disc images and runs single SCSI commands against a Transport. Each block of an
 * image carries its own number, so a test can tell from the data which block a read returned. A
 * command's outcome, data and sense come back together in one value.
 */
#pragma once
// Small helpers for the drive tests: a disc of numbered blocks and command blocks.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "platform/scsi/cdrom_drive.h"
#include "platform/scsi/disc_image.h"

namespace scsi::testing {

// An "ISO" of `blocks` 2048-byte blocks, each starting with its block number.
inline std::filesystem::path numberedImage(const std::filesystem::path& p, std::uint32_t blocks) {
  std::vector<std::uint8_t> bytes(std::size_t(blocks) * 2048);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    // Low byte first: block 258 starts with 2, 1. Numbers repeat after 65536 blocks.
    bytes[std::size_t(b) * 2048] = static_cast<std::uint8_t>(b);
    bytes[std::size_t(b) * 2048 + 1] = static_cast<std::uint8_t>(b >> 8);
  }
  platform::testing::writeFile(p, bytes);
  return p;
}

// Sends one command; `data` sized by the caller.
struct Sent {
  Outcome outcome;
  std::vector<std::uint8_t> data;
  std::uint8_t sense[32] = {};
  // Parses just the sense bytes the transport reported, not the whole array.
  SenseKey key() const { return parseSense(std::span<const std::uint8_t>(sense, outcome.senseLength)); }
};

inline Sent send(Transport& t, std::initializer_list<std::uint8_t> cdb, std::size_t dataLength = 0,
                 Direction dir = Direction::fromDevice, std::uint32_t timeoutMs = 30000,
                 std::vector<std::uint8_t> out = {}) {
  Sent s;
  Request r;
  std::size_t i = 0;
  for (std::uint8_t b : cdb) r.cdb[i++] = b;
  r.cdbLength = static_cast<std::uint8_t>(cdb.size());
  // A non-empty `out` replaces dataLength; the caller must then also pass the matching `dir`.
  s.data = out.empty() ? std::vector<std::uint8_t>(dataLength) : out;
  r.direction = s.data.empty() ? Direction::none : dir;
  r.data = s.data;
  r.sense = s.sense;
  r.timeoutMs = timeoutMs;
  s.outcome = t.execute(r);
  // Afterwards the size of data is the number of bytes transferred.
  s.data.resize(s.outcome.transferred);
  return s;
}

inline std::vector<std::uint8_t> read10(std::uint32_t lba, std::uint16_t count) {
  // Block address and count go high byte first; count is in blocks, not bytes.
  return {0x28,
          0,
          std::uint8_t(lba >> 24),
          std::uint8_t(lba >> 16),
          std::uint8_t(lba >> 8),
          std::uint8_t(lba),
          0,
          std::uint8_t(count >> 8),
          std::uint8_t(count),
          0};
}

}  // namespace scsi::testing
