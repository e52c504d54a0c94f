/*
 * Translates identifiers between the program's strings and the big-endian UCS-2 bytes of Joliet
 * records. The directory and path-table windows share writeUcs2Id and readUcs2Id, and fall back to
 * their ISO 9660 base class for identifiers that stay single bytes. The supplementary descriptor's
 * fixed-width fields use setUcs2 and getUcs2 instead. jolietIdBytes predicts the size of a record
 * identifier, so it has to change together with writeUcs2Id.
 */
#include "plugins/joliet/joliet_records.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "plugins/joliet/ucs2.h"

namespace fsgen::joliet {
namespace {

// Only the first byte is tested, so a longer string starting with 0 or 1 also takes the
// single-byte form.
bool singleByteId(const std::string& id) { return id.empty() || id[0] == '\0' || id[0] == '\1'; }

std::u16string idUnits(const std::string& id) {
  std::u16string units = toUcs2(id);
  // 127 units make 254 bytes, the largest even count the length byte can hold.
  if (units.size() > kMaxIdUnits) units.resize(kMaxIdUnits);
  return units;
}

// Writes length byte and identifier of a record; false when the caller's single-byte form applies.
bool writeUcs2Id(isogen::FormatBuf& rec, std::uint16_t lengthAt, std::uint16_t idAt, const std::string& id) {
  if (singleByteId(id)) return false;
  std::uint8_t bytes[2 * kMaxIdUnits];
  std::size_t n = 0;
  // Plain ASCII skips the conversion: "AB" becomes 00 41 00 42 with length 4.
  if (std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII: one unit per byte, the high byte zero.
    for (std::size_t i = 0; i < std::min(id.size(), kMaxIdUnits); ++i) {
      bytes[n++] = 0;
      bytes[n++] = static_cast<std::uint8_t>(id[i]);
    }
  } else {
    const std::u16string units = idUnits(id);
    putUcs2Be(bytes, units);
    n = units.size() * 2;
  }
  rec.SetByte(lengthAt, static_cast<std::uint8_t>(n));
  rec.SetByteArray(idAt, bytes, static_cast<std::uint16_t>(n));
  return true;
}

std::string readUcs2Id(const isogen::FormatBuf& rec, std::uint16_t lengthAt, std::uint16_t idAt) {
  const std::uint8_t n = rec.GetByte(lengthAt);
  if (n < 2) return {};
  std::vector<std::uint8_t> bytes(n);
  // Shrinks to the bytes the window actually delivered.
  bytes.resize(rec.GetByteArray(idAt, bytes.data(), n));
  std::u16string units = getUcs2Be(bytes.data(), bytes.size());
  if (const auto zero = units.find(u'\0'); zero != std::u16string::npos) units.resize(zero);
  return fromUcs2(units);
}

}  // namespace

std::size_t jolietIdBytes(const std::string& name) {
  if (singleByteId(name)) return name.empty() ? 1 : std::min<std::size_t>(name.size(), 255);
  // A 64-character ASCII name takes 128 bytes; 200 characters are counted as 127 units, 254 bytes.
  return std::min(ucs2Length(name), kMaxIdUnits) * 2;
}

std::string JolietDirRec::GetFileId() const {
  return readUcs2Id(*this, isogen::dir_rec::kIdLength, isogen::dir_rec::kId);
}
void JolietDirRec::SetFileId(const std::string& id) {
  if (!writeUcs2Id(*this, isogen::dir_rec::kIdLength, isogen::dir_rec::kId, id)) IsoDirRec::SetFileId(id);
}

std::string TypeL_JolietPtRec::GetDirId() const { return readUcs2Id(*this, 0, 8); }
void TypeL_JolietPtRec::SetDirId(const std::string& id) {
  if (!writeUcs2Id(*this, 0, 8, id)) TypeL_IsoPtRec::SetDirId(id);
}

std::string TypeM_JolietPtRec::GetDirId() const { return readUcs2Id(*this, 0, 8); }
void TypeM_JolietPtRec::SetDirId(const std::string& id) {
  if (!writeUcs2Id(*this, 0, 8, id)) TypeM_IsoPtRec::SetDirId(id);
}

void FormatJolietSupplimentVd::setUcs2(std::uint16_t offset, std::uint16_t width, const std::string& text) {
  std::u16string units = toUcs2(text);
  // Widths 32, 128 and 37 leave 15, 63 and 17 characters. In the odd field, 17 characters and the
  // zero unit fill 36 bytes, and the last byte stays 0x20.
  const std::size_t room = width / 2 - 1;  // characters that fit with the zero unit
  if (units.size() > room) units.resize(room);
  units.push_back(u'\0');
  std::vector<std::uint8_t> field(width, 0x20);
  putUcs2Be(field.data(), units);
  SetByteArray(offset, field.data(), width);
}

std::string FormatJolietSupplimentVd::getUcs2(std::uint16_t offset, std::uint16_t width) const {
  std::vector<std::uint8_t> field(width, 0);
  field.resize(GetByteArray(offset, field.data(), width));
  std::u16string units = getUcs2Be(field.data(), field.size());
  // The cut at the zero unit must come before the blanks are trimmed: the 0x20 filler behind it
  // decodes in pairs as U+2020, not as blanks.
  if (const auto zero = units.find(u'\0'); zero != std::u16string::npos) units.resize(zero);
  while (!units.empty() && units.back() == u' ') units.pop_back();
  return fromUcs2(units);
}

bool JolietVdFromCD::SetVd(isogen::CDIsoSupplimentVd& vd, int bigEndian) const {
  // The window's constructor wants a writable pointer; the const window is only read from.
  const FormatJolietSupplimentVd window(const_cast<std::uint8_t*>(block()), isogen::kVdBlockSize);
  return window.SetVd(vd, bigEndian);
}

bool isJolietEscape(const std::string& escape) {
  // Bytes after the third are ignored, so a padded field still matches.
  return escape.size() >= 3 && escape.compare(0, 2, "%/") == 0 &&
         (escape[2] == '@' || escape[2] == 'C' || escape[2] == 'E');
}

isogen::SessionImport::Decoders jolietDecoders() {
  isogen::SessionImport::Decoders d;
  d.typeLPathTable = [] { return std::make_unique<TypeL_JolietPtRec>(); };
  d.dirRecord = [] { return std::make_unique<JolietDirRec>(); };
  d.name = [](std::string_view name) { return std::string(name); };
  d.ucs2 = true;
  return d;
}

}  // namespace fsgen::joliet
