/*
 * Converts between a CDDirRecord and its bytes in a directory block, and computes how many bytes a
 * record takes. Writing depends on recordSize agreeing with the name and the XA switch:
 * dirRecordSize yields it, and FormatDirRec::operator<< computes the need again from the
 * identifier it placed and refuses a record whose size is too small. Identifier, GMT and flag
 * bytes pass through virtual methods that IsoDirRec supplies; the other fields have one fixed
 * layout.
 */
#include "plugins/isogen/dir_record.h"

#include <algorithm>
#include <cstring>

namespace fsgen::isogen {

// recordSize stays 0, which CDDirFile takes for an error, until SetNameAndSize or the caller sets
// it.
CDDirRecord::CDDirRecord() : time(CDFileTime::fromTime(std::time(nullptr))) {}

// The size leaves out the XA field. A caller that wants the field uses SetNameAndSize afterwards:
// setting xa alone leaves the size 14 bytes short, and the record is refused.
CDDirRecord::CDDirRecord(const std::string& n, std::uint32_t length, std::uint16_t packedDate, std::uint16_t packedTime,
                         std::int16_t gmt, std::uint16_t f, std::uint32_t ext, std::uint16_t xar, std::uint16_t volSeq)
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
  // The pad byte keeps the part before the XA field even: the 12 bytes of "README.TXT;1" take 33 +
  // 12 + 1 = 46, or 60 with the field.
  std::size_t size = dir_rec::kId + n + (n % 2 == 0 ? 1 : 0) + (withXa ? kXaFieldSize : 0);
  // Clamped so that a huge length cannot wrap round to a small size that would pass the later
  // checks.
  return static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF));
}

void CDDirRecord::SetNameAndSize(const std::string& id, bool withXa) {
  name = id;
  xa = withXa;
  recordSize = dirRecordSize(id.size(), withXa);
}

void encodeXaField(std::uint8_t* f, std::uint16_t flags, std::uint8_t fileNumber) {
  std::memset(f, 0, CDDirRecord::kXaFieldSize);
  // The directory bit wins when the Form 2 bit is set as well.
  if (flags & CDFileFlags::kDirectory) {
    f[xa_field::kAttributes] = 0x8D;
    f[xa_field::kAttributes + 1] = 0x55;
  } else if (flags & CDFileFlags::kForm2) {
    f[xa_field::kAttributes] = 0x11;
    f[xa_field::kAttributes + 1] = 0x11;
  } else {
    f[xa_field::kAttributes] = 0x09;
    f[xa_field::kAttributes + 1] = 0x11;
  }
  f[xa_field::kSignature] = 'X';
  f[xa_field::kSignature + 1] = 'A';
  f[xa_field::kFileNumber] = fileNumber;
}

bool FormatDirRec::operator<<(const CDDirRecord& rec) {
  ZeroFill();
  const std::uint16_t size = rec.recordSize;
  if (!IsValid() || size > CDDirRecord::kMaxRecordSize || size > length()) return false;
  SetByte(dir_rec::kRecordLength, static_cast<std::uint8_t>(size));
  SetByte(dir_rec::kExtAttrLength, static_cast<std::uint8_t>(rec.extAttrLength));
  setBoth32(dir_rec::kExtent, rec.extent);
  setBoth32(dir_rec::kDataLength, rec.dataLength);
  SetByte(dir_rec::kYear, static_cast<std::uint8_t>(rec.time.year - 1900));
  SetByte(dir_rec::kMonth, rec.time.month);
  SetByte(dir_rec::kDay, rec.time.day);
  SetByte(dir_rec::kHour, rec.time.hour);
  SetByte(dir_rec::kMinute, rec.time.minute);
  SetByte(dir_rec::kSecond, rec.time.second);
  SetGmtValue(static_cast<std::uint8_t>(rec.time.gmtOffset & 0xFF));
  SetFileFlags(static_cast<std::uint8_t>(rec.flags));
  SetByte(dir_rec::kFileUnitSize, rec.fileUnitSize);
  SetByte(dir_rec::kInterleaveGap, static_cast<std::uint8_t>(rec.interleaveGap));
  setBoth16(dir_rec::kVolumeSequence, rec.volumeSequence);
  SetFileId(rec.name);
  SetXA(rec.xa);
  // Read back because SetFileId may store another length than the name has: 1 for an empty name,
  // 255 for a longer one.
  const std::uint16_t n = GetByte(dir_rec::kIdLength);
  const std::uint16_t needed = CDDirRecord::dirRecordSize(n, rec.xa != 0);
  if (needed > size) {
    ZeroFill();
    return false;
  }
  if (rec.xa) {
    std::uint8_t field[CDDirRecord::kXaFieldSize];
    encodeXaField(field, rec.flags, rec.xaFileNumber);
    // Placed from the record's end, so a recordSize above the need leaves zeros between the
    // identifier and the field.
    SetByteArray(static_cast<std::uint16_t>(size - CDDirRecord::kXaFieldSize), field, CDDirRecord::kXaFieldSize);
  }
  return true;
}

bool FormatDirRec::SetDirRec(CDDirRecord& rec, int bigEndian) const {
  if (!IsValid()) return false;
  // xa and xaFileNumber are not read from the window; rec keeps the values it came with.
  rec.recordSize = GetByte(dir_rec::kRecordLength);
  rec.idLength = GetByte(dir_rec::kIdLength);
  rec.name = GetFileId();
  rec.time.SetTime(static_cast<std::uint16_t>(GetByte(dir_rec::kYear) + 1900), GetByte(dir_rec::kMonth),
                   GetByte(dir_rec::kDay), GetByte(dir_rec::kHour), GetByte(dir_rec::kMinute),
                   GetByte(dir_rec::kSecond), static_cast<std::int16_t>(GetGmtValue()));
  if (bigEndian) {
    rec.dataLength = getBe32(dir_rec::kDataLengthBe);
    rec.volumeSequence = getBe16(dir_rec::kVolumeSequenceBe);
    rec.extent = getBe32(dir_rec::kExtentBe);
  } else {
    rec.dataLength = getLe32(dir_rec::kDataLength);
    rec.volumeSequence = getLe16(dir_rec::kVolumeSequence);
    rec.extent = getLe32(dir_rec::kExtent);
  }
  rec.extAttrLength = GetByte(dir_rec::kExtAttrLength);
  rec.flags = GetFileFlags();
  rec.fileUnitSize = GetByte(dir_rec::kFileUnitSize);
  rec.interleaveGap = GetByte(dir_rec::kInterleaveGap);
  return true;
}

std::string IsoDirRec::GetFileId() const {
  const std::uint16_t n = GetByte(dir_rec::kIdLength);
  std::string id(n, '\0');
  id.resize(GetByteArray(dir_rec::kId, id.data(), n));
  return id;
}

void IsoDirRec::SetFileId(const std::string& id) {
  // This reads back as a string of one 0 byte, the same as '.', not as an empty string.
  if (id.empty()) {
    SetByte(dir_rec::kIdLength, 1);
    SetByte(dir_rec::kId, 0);
    return;
  }
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(id.size(), 255));
  SetByte(dir_rec::kIdLength, static_cast<std::uint8_t>(n));
  SetByteArray(dir_rec::kId, id.data(), n);
}

}  // namespace fsgen::isogen
