// Decodes arbitrary bytes as a recorded session's structures: a volume descriptor block, the
// directory records of a block (walked by their length bytes, as a reader does) and path-table
// records. Nothing may crash or read outside its block; what decodes must write back whole.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/isogen/path_table.h"
#include "plugins/isogen/volume_descriptor.h"

using namespace fsgen::isogen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> block(2048, 0);
  if (size) std::memcpy(block.data(), data, std::min<std::size_t>(size, block.size()));

  FormatIsoSupplimentVd vdWindow(block.data(), 2048);
  CDIsoSupplimentVd vd;
  vdWindow.SetVd(vd, data && size ? data[0] & 1 : 0);
  std::vector<std::uint8_t> out(2048);
  FormatIsoSupplimentVd outWindow(out.data(), 2048);
  outWindow << vd;

  for (std::size_t pos = 0; pos < block.size();) {
    const std::uint8_t len = block[pos];
    if (len == 0 || pos + len > block.size()) break;
    IsoDirRec rec(block.data() + pos, len);
    CDDirRecord r;
    rec.SetDirRec(r, 0);
    r.SetNameAndSize(r.name, r.xa);
    std::vector<std::uint8_t> again(256);
    IsoDirRec w(again.data(), static_cast<std::uint16_t>(again.size()));
    w << r;
    pos += len;
  }

  for (std::size_t pos = 0; pos + 8 <= block.size();) {
    TypeM_IsoPtRec pt(block.data() + pos, static_cast<std::uint16_t>(block.size() - pos));
    CDPtRecord r;
    pt.SetPtRec(r);
    pos += CDPtRecord::GetPtRecordSize(r.idLength);
  }
  return 0;
}
