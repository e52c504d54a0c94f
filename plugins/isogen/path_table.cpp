/*
 * Converts path-table records between CDPtRecord and a byte window: operator<< and SetPtRec go
 * through virtual accessors, so the window's class picks the byte order of extent and parent
 * number while the identifier code is shared.
 */
#include "plugins/isogen/path_table.h"

#include <algorithm>

namespace fsgen::isogen {

CDPtRecord::CDPtRecord(const std::string& n, std::uint16_t parent, std::uint16_t xar, std::uint32_t ext)
    : name(n),
      idLength(static_cast<std::uint16_t>(std::min<std::size_t>(n.size(), 255))),
      extAttrLength(xar),
      extent(ext),
      parentNumber(parent) {}

std::uint16_t CDPtRecord::GetPtRecordSize(std::size_t n) {
  // The root's empty name still takes one byte, so its record is 8 + 1 + 1 = 10 bytes.
  if (n <= 1) n = 1;
  return static_cast<std::uint16_t>(std::min<std::size_t>(8 + n + (n % 2 ? 1 : 0), 0xFFFF));
}

void FormatPtRec::operator<<(const CDPtRecord& rec) {
  // Zeroed first, since SetDirId writes no pad byte after an odd identifier.
  ZeroFill();
  SetDirId(rec.name);
  SetXARLength(static_cast<std::uint8_t>(rec.extAttrLength));
  SetExtentLBN(rec.extent);
  SetParentEntryNum(rec.parentNumber);
}

bool FormatPtRec::SetPtRec(CDPtRecord& rec) const {
  if (!IsValid()) return false;
  rec.idLength = GetDirIdLength();
  rec.name = GetDirId();
  rec.extAttrLength = GetXARLength();
  rec.extent = GetExtentLBN();
  rec.parentNumber = GetParentEntryNum();
  return true;
}

std::string IsoPtRec::GetDirId() const {
  if (GetByte(8) == 0) return {};
  const std::uint16_t n = GetByte(0);
  std::string id(n, '\0');
  id.resize(GetByteArray(8, id.data(), n));
  return id;
}

void IsoPtRec::SetDirId(const std::string& id) {
  // GetDirId reads this 0 byte back as the empty root name, while the length byte stays 1.
  if (id.empty()) {
    SetByte(0, 1);
    SetByte(8, 0);
    return;
  }
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(id.size(), 255));
  SetByte(0, static_cast<std::uint8_t>(n));
  SetByteArray(8, id.data(), n);
}

}  // namespace fsgen::isogen
