#pragma once
// Size rules shared by the generation passes (not exported).
#include <cstdint>
#include <string>

#include "database/node.h"
#include "fsgen/isogen/dir_file.h"

namespace fsgen::isogen {

inline constexpr std::uint32_t kForm1ImageBlock = 2056;  // subheader + 2048 data bytes
inline constexpr std::uint32_t kForm2ImageBlock = 2332;  // subheader + 2324 data bytes

inline std::uint32_t roundUp2048(std::uint32_t bytes) { return (bytes + 2047) / 2048 * 2048; }

// A directory file of `size` bytes after one more record: a record never crosses a 2048-byte
// block, so one that does not fit in what is left of the block starts the next.
std::uint32_t appendDirRecord(std::uint32_t size, std::uint16_t record);

// What a file takes on the image: its stored bytes (with generated subheaders in Mode 2), the
// padding to its block boundary, and the block it is counted in.
struct FileSpan {
  std::uint64_t stored = 0;
  std::uint32_t padding = 0;
  std::uint32_t unit = 2048;
};
FileSpan fileSpan(const layoutdb::FNode& file, bool mode2, std::uint32_t logicalBlockSize);

// A file name as its directory record spells it: a '.' when it has none, ";1" with versions.
inline std::string fileIdentifier(const std::string& name, bool withVersion) {
  std::string id = name;
  if (id.find('.') == std::string::npos) id += '.';
  if (withVersion) id += ";1";
  return id;
}

// A file's sector format within a layout: Mode 1 for every file of a Mode 1 layout; Form 2 or
// Form 1 in a Mode 2 layout.
inline layoutdb::DataMode layoutFileMode(const layoutdb::FNode& file, bool mode2) {
  if (!mode2) return layoutdb::kMode1;
  return file.GetDataMode() == layoutdb::kMode2Form2 ? layoutdb::kMode2Form2 : layoutdb::kMode2Form1;
}

}  // namespace fsgen::isogen
