#pragma once
// The 8-byte CD-ROM XA subheader written before each 2048-byte block of a Mode 2 image:
// file number 0, channel 0, submode, coding 0, and the same four bytes again.
#include <array>
#include <cstdint>

namespace fsgen::isogen {

inline constexpr std::uint8_t kSubmodeData = 0x08;        // a block that is not the last of its file
inline constexpr std::uint8_t kSubmodeEndOfFile = 0x89;   // the last block of a directory, table, terminator
inline constexpr std::uint8_t kSubmodeDescriptor = 0x09;  // the primary volume descriptor
inline constexpr std::uint16_t kSubheaderSize = 8;
inline constexpr std::uint32_t kMode2ImageBlock = 2048 + kSubheaderSize;

inline std::array<std::uint8_t, kSubheaderSize> makeSubheader(std::uint8_t submode) {
  return {0, 0, submode, 0, 0, 0, submode, 0};
}

// The submode of the next block of a file of which `remaining` bytes are still to come.
inline std::uint8_t submodeFor(std::uint32_t remaining) { return remaining <= 2048 ? kSubmodeEndOfFile : kSubmodeData; }

}  // namespace fsgen::isogen
