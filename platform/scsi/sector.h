#pragma once
// Raw 2352-byte CD sectors as ECMA-130 lays them out: sync, header (BCD MSF and mode), Mode 2
// sub-header, EDC and the P and Q parity of the Reed-Solomon product code. Pure functions; any
// thread.
#include <array>
#include <cstdint>
#include <span>

#include "platform/core/disc_time.h"

namespace scsi {

inline constexpr std::size_t kRawSectorSize = 2352;
inline constexpr std::size_t kMode1UserSize = 2048;
inline constexpr std::size_t kForm2UserSize = 2324;
inline constexpr std::size_t kMode2FormlessUserSize = 2336;
using platform::kMsfOffset;

enum class SectorKind : std::uint8_t {
  audio,          // 2352 bytes of samples, no structure
  mode1,          // 2048 user bytes, EDC, ECC
  mode2Formless,  // 2336 user bytes after the header
  mode2Form1,     // sub-header, 2048 user bytes, EDC, ECC
  mode2Form2,     // sub-header, 2324 user bytes, EDC
};

using platform::Msf;
// The time of an LBA as a sector header or a command's byte fields hold it: the minute stops at 255.
Msf lbaToMsf(std::int32_t lba);
inline std::uint8_t toBcd(std::uint8_t v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// EDC: the 32-bit CRC of ECMA-130, as stored (little-endian) after the data it covers.
std::uint32_t computeEdc(std::span<const std::uint8_t> bytes, std::uint32_t edc = 0);

// Encodes one raw sector. `user` holds the user bytes of that kind (2048, 2324, 2336 or 2352); a
// shorter span is zero-padded, and one already where `out` keeps them stays in place. `subheader`
// is the 4-byte Mode 2 sub-header (file, channel, submode, coding), written twice; the form bit
// (submode 0x20) is set or cleared to match `kind`.
void encodeSector(SectorKind kind, std::int32_t lba, std::span<const std::uint8_t> user,
                  std::span<std::uint8_t, kRawSectorSize> out, std::array<std::uint8_t, 4> subheader = {0, 0, 0x08, 0});

// How a track's sectors are laid out; an XA track takes each sector's form from its sub-header.
enum class TrackMode : std::uint8_t { audio = 0, mode1 = 1, mode2Formless = 2, mode2Xa = 3 };

// The user data of a raw sector of a track of `mode`: offset and length inside it.
struct UserSpan {
  std::size_t offset = 0, length = 0;
  SectorKind kind = SectorKind::audio;
};
UserSpan userDataOf(std::span<const std::uint8_t, kRawSectorSize> raw, TrackMode mode);

// ECC P and Q over bytes 12..2351 of a sector (header and data as they stand).
void computeEcc(std::span<std::uint8_t, kRawSectorSize> sector);

// computeEcc as a machine without 64-byte vector registers and GF(2^8) transforms does it, so
// tests on one that has them hold both ways to the reference.
namespace portable {
void computeEcc(std::span<std::uint8_t, kRawSectorSize> sector);
}  // namespace portable

// The same encoding a byte at a time, plainly as the tables give it: slow, kept so tests can hold
// the word-parallel forms above to it.
namespace reference {
std::uint32_t computeEdc(std::span<const std::uint8_t> bytes, std::uint32_t edc = 0);
void computeEcc(std::span<std::uint8_t, kRawSectorSize> sector);
void encodeSector(SectorKind kind, std::int32_t lba, std::span<const std::uint8_t> user,
                  std::span<std::uint8_t, kRawSectorSize> out, std::array<std::uint8_t, 4> subheader = {0, 0, 0x08, 0});
}  // namespace reference

}  // namespace scsi
