#pragma once
// CD-XA subheaders for Mode 2 Form 1 data made from plain 2048-byte data: each 2048-byte step of
// the source gets an 8-byte subheader {file 0, channel 0, submode, coding 0} written twice in
// front of it. The submode is 0x08 (data); a final step shorter than 2048 bytes of the last chunk
// of a file gets 0x89 (end of file, data, end of record).
#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

constexpr std::size_t kSubheaderStep = 2048;
constexpr std::size_t kSubheaderSize = 8;

// Bytes AddSubheaders writes for `count` source bytes.
constexpr std::size_t SubheadedSize(std::size_t count) {
  return count + kSubheaderSize * ((count + kSubheaderStep - 1) / kSubheaderStep);
}

// Converts `source` into `output` (at least SubheadedSize(source.size()) bytes) and answers the
// bytes written.
std::size_t AddSubheaders(std::span<const std::uint8_t> source, std::uint8_t* output, bool lastChunk);

}  // namespace engine
