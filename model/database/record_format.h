#pragma once
// The 122-byte record of a directory or a file, as it lies in the record store's region and in
// the layout file. Integers are little-endian except the size, which is big-endian so that the
// bytewise size index orders sizes numerically.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/byte_order.h"

namespace layoutdb::rec {

inline constexpr int kRecordSize = 122;
using Image = std::array<std::uint8_t, kRecordSize>;

// Field offsets.
inline constexpr int kParent = 0;         // 4: parent record, -1 for the root
inline constexpr int kFamilyId = 4;       // 4: family id (file) / directory id (directory)
inline constexpr int kVolLabel = 8;       // 4: index into the volume-label table
inline constexpr int kSize = 12;          // 4: size in bytes, big-endian
inline constexpr int kTime = 16;          // 4: seconds since 1970
inline constexpr int kLbn = 20;           // 4: logical block number
inline constexpr int kPadding = 24;       // 4: padding after the file
inline constexpr int kReserved = 28;      // 4: not interpreted
inline constexpr int kType = 32;          // 1: 'D' or 'F'
inline constexpr int kRemovable = 33;     // 1: 'T' / 'F'
inline constexpr int kAttributes = 34;    // 1
inline constexpr int kTrack = 35;         // 1
inline constexpr int kOnFileSystem = 36;  // 1: 'T' / 'F'
inline constexpr int kName = 37;          // 65: NUL-terminated; a longer name's first characters
inline constexpr int kNameField = 65;
inline constexpr int kMaxName = 64;       // bytes in the field
inline constexpr int kMaxNameChars = 64;  // code points in a name (longer ones live beside the records)
inline constexpr int kSourceDir = 102;    // 4: path-tree element id of the source directory
inline constexpr int kFlags = 106;        // 4: bit 0 CD Plus, bit 1 real time, bits 8.. file number
inline constexpr int kEmbedded = 110;     // 4: source carries its subheaders
inline constexpr int kDataMode = 114;     // 4: data mode (file) / not-deletable count (directory)
inline constexpr int kSourceSize = 118;   // 4: source file size

inline constexpr std::uint8_t kDirectory = 'D';
inline constexpr std::uint8_t kFile = 'F';
inline constexpr std::uint8_t kYes = 'T';
inline constexpr std::uint8_t kNo = 'F';

// Whole-word copies: byte by byte, GCC merges neighbouring fields into a word it builds with
// shifts, an instruction or two per byte.
inline std::uint32_t littleEndian(std::uint32_t u) {
  if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
  return u;
}
inline std::uint32_t bigEndian(std::uint32_t u) {
  if constexpr (std::endian::native == std::endian::little) u = __builtin_bswap32(u);
  return u;
}
inline std::int32_t le32(const std::uint8_t* p) {
  std::uint32_t u;
  std::memcpy(&u, p, 4);
  return static_cast<std::int32_t>(littleEndian(u));
}
inline void putLe32(std::uint8_t* p, std::int32_t v) {
  const std::uint32_t u = littleEndian(static_cast<std::uint32_t>(v));
  std::memcpy(p, &u, 4);
}
inline std::int32_t be32(const std::uint8_t* p) { return static_cast<std::int32_t>(platform::be::get32(p)); }
inline void putBe32(std::uint8_t* p, std::int32_t v) { platform::be::put32(p, static_cast<std::uint32_t>(v)); }

inline std::int32_t parentOf(const std::uint8_t* r) { return le32(r + kParent); }
inline bool isFileRecord(const std::uint8_t* r) { return r[kType] == kFile; }

// Layout paths use '\'.
inline constexpr char kLayoutSeparator = '\\';

// The name field as text (up to the terminator, at most 64 bytes).
inline std::string_view name(const std::uint8_t* r) {
  const char* s = reinterpret_cast<const char*>(r + kName);
  return std::string_view(s, strnlen(s, kMaxName));
}
// What of a name the field holds: all of it up to 64 bytes, else its first characters that fit.
inline std::string_view fieldPart(std::string_view n) {
  if (n.size() <= std::size_t(kMaxName)) return n;
  std::size_t end = kMaxName;
  while (end > 0 && (static_cast<std::uint8_t>(n[end]) & 0xC0) == 0x80) --end;
  return n.substr(0, end);
}
// Writes the field part of a name; the rest of the field is zeroed so that equal names have
// equal keys.
inline void putName(std::uint8_t* r, std::string_view n) {
  n = fieldPart(n);
  std::memset(r + kName, 0, kNameField);
  std::memcpy(r + kName, n.data(), n.size());
}
// A field that may hold only the start of a longer name (one filled to within a character).
inline bool mayBeCut(const std::uint8_t* r) { return r[kName + kMaxName - 4] != 0; }

}  // namespace layoutdb::rec
