#include "plugins/isogen/dir_record.h"

#include <algorithm>
#include <cstring>

namespace fsgen::isogen {

CDDirRecord::CDDirRecord() : time(CDFileTime::fromTime(std::time(nullptr))) {}

CDDirRecord::CDDirRecord(const std::string& n, std::uint32_t length, std::uint16_t packedDate,
                         std::uint16_t packedTime, std::int16_t gmt, std::uint16_t f, std::uint32_t ext,
                         std::uint16_t xar, std::uint16_t volSeq)
    : name(n),
      time(packedDate, packedTime, gmt),
      dataLength(length),
      extent(ext),
      volumeSequence(volSeq),
      extAttrLength(xar),
      recordSize(dirRecordSize(n.size(), false)) {
  flags = f;
}

std::uint16_t CDDirRecord::dirRecordSize(std::size_t n, bool withXa) {
  if (n <= 1) n = 1;
  std::size_t size = 33 + n + (n % 2 == 0 ? 1 : 0) + (withXa ? kXaFieldSize : 0);
  return static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF));
}

void CDDirRecord::SetNameAndSize(const std::string& id, bool withXa) {
  name = id;
  xa = withXa;
  recordSize = dirRecordSize(id.size(), withXa);
}

void encodeXaField(std::uint8_t* f, std::uint16_t flags, std::uint8_t fileNumber) {
  std::memset(f, 0, 14);
  if (flags & CDFileFlags::kDirectory) {
    f[4] = 0x8D;
    f[5] = 0x55;
  } else if (flags & CDFileFlags::kForm2) {
    f[4] = 0x11;
    f[5] = 0x11;
  } else {
    f[4] = 0x09;
    f[5] = 0x11;
  }
  f[6] = 'X';
  f[7] = 'A';
  f[8] = fileNumber;
}

bool FormatDirRec::operator<<(const CDDirRecord& rec) {
  ZeroFill();
  const std::uint16_t size = rec.recordSize;
  if (!IsValid() || size > CDDirRecord::kMaxRecordSize || size > length()) return false;
  SetByte(0, static_cast<std::uint8_t>(size));
  SetByte(1, static_cast<std::uint8_t>(rec.extAttrLength));
  setBoth32(2, rec.extent);
  setBoth32(10, rec.dataLength);
  SetByte(18, static_cast<std::uint8_t>(rec.time.year - 1900));
  SetByte(19, rec.time.month);
  SetByte(20, rec.time.day);
  SetByte(21, rec.time.hour);
  SetByte(22, rec.time.minute);
  SetByte(23, rec.time.second);
  SetGmtValue(static_cast<std::uint8_t>(rec.time.gmtOffset & 0xFF));
  SetFileFlags(static_cast<std::uint8_t>(rec.flags));
  SetByte(26, rec.fileUnitSize);
  SetByte(27, static_cast<std::uint8_t>(rec.interleaveGap));
  setBoth16(28, rec.volumeSequence);
  SetFileId(rec.name);
  SetXA(rec.xa);
  const std::uint16_t n = GetByte(32);
  const std::uint16_t needed = CDDirRecord::dirRecordSize(n, rec.xa != 0);
  if (needed > size) {
    ZeroFill();
    return false;
  }
  if (rec.xa) {
    std::uint8_t field[14];
    encodeXaField(field, rec.flags, rec.xaFileNumber);
    SetByteArray(static_cast<std::uint16_t>(size - CDDirRecord::kXaFieldSize), field, 14);
  }
  return true;
}

bool FormatDirRec::SetDirRec(CDDirRecord& rec, int bigEndian) const {
  if (!IsValid()) return false;
  rec.recordSize = GetByte(0);
  rec.idLength = GetByte(32);
  rec.name = GetFileId();
  rec.time.SetTime(static_cast<std::uint16_t>(GetByte(18) + 1900), GetByte(19), GetByte(20), GetByte(21),
                   GetByte(22), GetByte(23), static_cast<std::int16_t>(GetGmtValue()));
  if (bigEndian) {
    rec.dataLength = getBe32(14);
    rec.volumeSequence = getBe16(30);
    rec.extent = getBe32(6);
  } else {
    rec.dataLength = getLe32(10);
    rec.volumeSequence = getLe16(28);
    rec.extent = getLe32(2);
  }
  rec.extAttrLength = GetByte(1);
  rec.flags = GetFileFlags();
  rec.fileUnitSize = GetByte(26);
  rec.interleaveGap = GetByte(27);
  return true;
}

std::string IsoDirRec::GetFileId() const {
  const std::uint16_t n = GetByte(32);
  std::string id(n, '\0');
  id.resize(GetByteArray(33, id.data(), n));
  return id;
}

void IsoDirRec::SetFileId(const std::string& id) {
  if (id.empty()) {
    SetByte(32, 1);
    SetByte(33, 0);
    return;
  }
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(id.size(), 255));
  SetByte(32, static_cast<std::uint8_t>(n));
  SetByteArray(33, id.data(), n);
}

}  // namespace fsgen::isogen
