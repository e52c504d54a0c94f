/*
 * Reads and writes the font record field by field in its stored order, and converts the face name
 * between its fixed 32 bytes and a string.
 */
#include "model/jewel/jewel_types.h"

#include <cstring>

#include "platform/core/archive.h"

namespace discforge::jewel {

std::string LogFont::faceName() const { return std::string(lfFaceName.data(), strnlen(lfFaceName.data(), kFaceSize)); }

void LogFont::setFaceName(std::string_view name) {
  std::size_t n = std::min(name.size(), kFaceSize - 1);
  // Never leave half of a UTF-8 sequence at the end.
  if (n < name.size())
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  lfFaceName.fill(0);
  std::memcpy(lfFaceName.data(), name.data(), n);
}

void LogFont::Serialize(platform::CArchive& ar) {
  if (ar.IsStoring()) {
    ar << lfHeight << lfWidth << lfEscapement << lfOrientation << lfWeight;
    ar << lfItalic << lfUnderline << lfStrikeOut << lfCharSet << lfOutPrecision << lfClipPrecision << lfQuality
       << lfPitchAndFamily;
    ar.Write(lfFaceName.data(), kFaceSize);
  } else {
    ar >> lfHeight >> lfWidth >> lfEscapement >> lfOrientation >> lfWeight;
    ar >> lfItalic >> lfUnderline >> lfStrikeOut >> lfCharSet >> lfOutPrecision >> lfClipPrecision >> lfQuality >>
        lfPitchAndFamily;
    ar.Read(lfFaceName.data(), kFaceSize);
  }
}

}  // namespace discforge::jewel
