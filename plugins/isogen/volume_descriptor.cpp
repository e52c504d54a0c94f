/*
 * Converts volume descriptors between model objects and the 2048-byte blocks of an ISO 9660 image,
 * in both directions. Identifier text is filtered on entry to a model, through its setters;
 * operator<< then writes the stored strings as they are, while the primary SetVd reads a block
 * back through those same setters, so imported identifiers are filtered too. The window classes
 * build on one another: header bytes first, then the primary fields, then the supplementary
 * additions. Writers and readers repeat the same offsets, so a change on one side needs its
 * counterpart on the other.
 */
#include "plugins/isogen/volume_descriptor.h"

#include <algorithm>
#include <cstring>

#include "plugins/isogen/file_name.h"

namespace fsgen::isogen {
namespace {

bool isDChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
// strchr also matches the string's terminating zero, so without the c != 0 test a zero byte would
// pass as an allowed character.
bool isAChar(unsigned char c) { return isDChar(c) || (c != 0 && std::strchr(" !\"%&'()*+,-./:;<=>?", c)); }

// The limit counts characters kept, not characters read: with isDChar, "my-disc" and a limit of 3
// give "MYD", because the dropped '-' uses up no room. Upper-casing has to come before the test,
// since both sets reject lower-case letters.
std::string filterChars(std::string_view text, std::size_t maxKept, bool (*allowed)(unsigned char)) {
  std::string out;
  for (char ch : text) {
    if (out.size() >= maxKept) break;
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (allowed(c)) out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string specialFileId(std::string_view s) {
  return CDFileName(std::string(s), 0, kNameLong | kNameVersionOk).fileName();
}

constexpr std::uint16_t kRootOffset = 156;
constexpr std::uint16_t kRootSize = 34;
// Creation, modification, expiration, effective, each 17 bytes after the one before. The pointer
// arrays in operator<< and SetVd are indexed in step with this table and must keep its order.
constexpr std::uint16_t kDateOffsets[4] = {813, 830, 847, 864};

}  // namespace

std::string filterDChars(std::string_view text, std::size_t maxKept) { return filterChars(text, maxKept, isDChar); }
std::string filterAChars(std::string_view text, std::size_t maxKept) { return filterChars(text, maxKept, isAChar); }

CDIsoPrimaryVd::CDIsoPrimaryVd(CDVdFmt format) : header{kVdPrimary, format, 1} {}

void CDIsoPrimaryVd::SetTypeLPathTableLBN(std::uint32_t location, std::uint32_t optional) {
  typeLTable = location;
  optTypeLTable = optional;
}

void CDIsoPrimaryVd::SetTypeMPathTableLBN(std::uint32_t location, std::uint32_t optional) {
  typeMTable = location;
  optTypeMTable = optional;
}

void CDIsoPrimaryVd::SetCopyrightFileId(std::string_view s) { copyrightFileId = specialFileId(s); }
void CDIsoPrimaryVd::SetAbstractFileId(std::string_view s) { abstractFileId = specialFileId(s); }
void CDIsoPrimaryVd::SetBiblioFileId(std::string_view s) { biblioFileId = specialFileId(s); }

void CDIsoPrimaryVd::SetRootDir(const CDDirRecord& rec) {
  rootDir = rec;
  rootDir.name.clear();
}

// The base constructor has already marked the header as primary, so the type is corrected in the
// body.
CDIsoSupplimentVd::CDIsoSupplimentVd(CDVdFmt format) : CDIsoPrimaryVd(format) { header.type = kVdSupplementary; }

CDVdType FormatIsoVd::GetType() const {
  // Folding unlisted values keeps the result within the named enumerators, but loses the byte: 7
  // is read as 254, and writing that header back stores 254.
  switch (const std::uint8_t t = GetByte(0)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 255: return static_cast<CDVdType>(t);
    default: return kVdOther;
  }
}

CDVdFmt FormatIsoVd::GetFormat() const {
  char id[5] = {};
  GetByteArray(1, id, 5);
  return std::memcmp(id, "CD001", 5) == 0 ? kVdFmtIso9660 : kVdFmtOther;
}

// Success only means the window was large enough. A block without "CD001" still returns true, with
// kVdFmtOther in header.format, so a caller that cares has to check the format.
bool FormatIsoVd::SetVd(CDIsoVdHdr& header) const {
  if (!IsValid()) return false;
  header.type = GetType();
  header.format = GetFormat();
  header.version = GetVersion();
  return true;
}

// The identifier is written whatever header.format says, and only the low byte of the version is
// kept.
void FormatIsoVd::writeHeader(const CDIsoVdHdr& header) {
  SetByte(0, static_cast<std::uint8_t>(header.type));
  SetByteArray(1, "CD001", 5);
  SetByte(6, static_cast<std::uint8_t>(header.version));
}

bool FormatIsoPrimeVd::operator<<(const CDIsoPrimaryVd& vd) {
  if (!IsValid()) return false;
  // Has to precede every other write: it clears leftovers of the block's former content, including
  // the ranges that no field below covers.
  ZeroFill(kVdBlockSize);
  writeHeader(vd.header);
  SetSystemId(vd.systemId);
  SetVolumeId(vd.volumeId);
  // A "both" field holds the value twice, little-endian first: here at 80 and again big-endian at
  // 84. The 16-bit ones put the second copy 2 bytes on, as at 120 and 122.
  setBoth32(80, vd.volumeSpaceSize);
  setBoth16(120, vd.volumeSetSize);
  setBoth16(124, vd.volumeSequenceNumber);
  setBoth16(128, vd.logicalBlockSize);
  setBoth32(132, vd.pathTableSize);
  setLe32(140, vd.typeLTable);
  setLe32(144, vd.optTypeLTable);
  setBe32(148, vd.typeMTable);
  setBe32(152, vd.optTypeMTable);

  // The descriptor's root record is always the plain 34-byte form.
  CDDirRecord root = vd.rootDir;
  // These changes are made to a copy, so the model keeps its own XA setting and record size. The
  // window below lies directly over bytes 156 to 189 of the block.
  root.name.clear();
  root.xa = 0;
  root.recordSize = kRootSize;
  IsoDirRec rootWindow(GetBytePtr(kRootOffset), kRootSize);
  rootWindow << root;

  SetVolumeSetId(vd.volumeSetId);
  SetPublisherId(vd.publisherId);
  SetPreparerId(vd.preparerId);
  SetApplicationId(vd.applicationId);
  SetCopyrightFileId(vd.copyrightFileId);
  SetAbstractFileId(vd.abstractFileId);
  SetBiblioFileId(vd.biblioFileId);
  const CDVdDate* dates[4] = {&vd.creationDate, &vd.modificationDate, &vd.expirationDate, &vd.effectiveDate};
  for (int i = 0; i < 4; ++i) {
    std::uint8_t field[17];
    encodeVdDate(field, *dates[i]);
    SetByteArray(kDateOffsets[i], field, 17);
  }
  SetByte(881, static_cast<std::uint8_t>(vd.fileStructureVersion));
  if (vd.xa == 1) {
    SetByteArray(1024, "CD-XA001", 8);
    // Replaces the first 17 bytes of the system identifier, so it must stay after SetSystemId.
    SetByteArray(8, "CD-RTOS CD-BRIDGE", 17);
  }
  return true;
}

bool FormatIsoPrimeVd::SetVd(CDIsoPrimaryVd& vd, int bigEndian) const {
  if (!IsValid()) return false;
  FormatIsoVd::SetVd(vd.header);
  vd.SetSystemId(GetSystemId());
  vd.SetVolumeId(GetVolumeId());
  // Chooses which copy of the doubled fields to trust; the two copies are not compared, so a
  // disagreement between them goes unnoticed.
  if (bigEndian) {
    vd.volumeSpaceSize = getBe32(84);
    vd.volumeSetSize = getBe16(122);
    vd.volumeSequenceNumber = getBe16(126);
    vd.logicalBlockSize = getBe16(130);
    vd.pathTableSize = getBe32(136);
  } else {
    vd.volumeSpaceSize = getLe32(80);
    vd.volumeSetSize = getLe16(120);
    vd.volumeSequenceNumber = getLe16(124);
    vd.logicalBlockSize = getLe16(128);
    vd.pathTableSize = getLe32(132);
  }
  // Each path table location is stored in one byte order only, so bigEndian plays no part here.
  vd.SetTypeLPathTableLBN(getLe32(140), getLe32(144));
  vd.SetTypeMPathTableLBN(getBe32(148), getBe32(152));
  CDDirRecord root;
  IsoDirRec rootWindow(GetBytePtr(kRootOffset), kRootSize);
  rootWindow.SetDirRec(root, 0);
  vd.SetRootDir(root);
  vd.SetVolumeSetId(GetVolumeSetId());
  vd.SetPublisherId(GetPublisherId());
  vd.SetPreparerId(GetPreparerId());
  vd.SetApplicationId(GetApplicationId());
  vd.SetCopyrightFileId(GetCopyrightFileId());
  vd.SetAbstractFileId(GetAbstractFileId());
  vd.SetBiblioFileId(GetBiblioFileId());
  CDVdDate* dates[4] = {&vd.creationDate, &vd.modificationDate, &vd.expirationDate, &vd.effectiveDate};
  for (int i = 0; i < 4; ++i) {
    std::uint8_t field[17] = {};
    GetByteArray(kDateOffsets[i], field, 17);
    *dates[i] = decodeVdDate(field);
  }
  vd.fileStructureVersion = GetByte(881);
  return true;
}

void FormatIsoSupplimentVd::SetEscapeSequences(const std::string& s) {
  std::uint8_t field[32] = {};
  // Longer input is cut at 32 bytes. Writing the whole zeroed field also wipes an earlier, longer
  // value: "%/E" is stored as 3 bytes and 29 zeros.
  std::memcpy(field, s.data(), std::min<std::size_t>(s.size(), sizeof field));
  SetByteArray(88, field, sizeof field);
}

bool FormatIsoSupplimentVd::operator<<(const CDIsoSupplimentVd& vd) {
  // The base call clears the whole block, so flags and escape sequences written before it would be
  // lost. It leaves both of their ranges zero.
  if (!FormatIsoPrimeVd::operator<<(vd)) return false;
  SetVolumeFlags(vd.volumeFlags);
  SetEscapeSequences(vd.escapeSequences);
  return true;
}

bool FormatIsoSupplimentVd::SetVd(CDIsoSupplimentVd& vd, int bigEndian) const {
  if (!FormatIsoPrimeVd::SetVd(vd, bigEndian)) return false;
  vd.volumeFlags = GetVolumeFlags();
  vd.escapeSequences = GetEscapeSequences();
  return true;
}

bool FormatIsoTermVd::operator<<(const CDIsoTerminatorVd& vd) {
  if (!IsValid()) return false;
  writeHeader(vd.header);
  return true;
}

}  // namespace fsgen::isogen
