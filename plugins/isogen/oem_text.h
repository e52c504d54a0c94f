#pragma once
// Texts of a recorded disc's ISO 9660 fields are in the OEM character set of the machine that
// wrote them (code page 437); inside the program text is UTF-8.
#include <string>
#include <string_view>

#include "model/engine/isogen_export.h"

namespace fsgen::isogen {

// Bytes below 128 stay as they are; each byte from 128 becomes its code-page-437 character.
ISOGEN_EXPORT std::string oemToUtf8(std::string_view oem);
// The other way, through the same table: a character the code page holds becomes its byte, any
// other character (or a byte that is not UTF-8) one '_'. oemToUtf8 gives back what it kept.
ISOGEN_EXPORT std::string utf8ToOem(std::string_view utf8);

}  // namespace fsgen::isogen
