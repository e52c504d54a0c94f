#pragma once
// Text at the Joliet edge: UTF-8 inside the program, UCS-2 on the disc.
//
// A character above U+FFFF becomes a surrogate pair (two units), as Joliet readers decode it; a
// byte that is not part of a well-formed UTF-8 character becomes one '_', the character the Joliet
// name rules put in place of an invalid one. Lengths of names are counted in these units.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/joliet/joliet_export.h"

namespace fsgen::joliet {

// One unit per character, two for one above U+FFFF; `replaced`, when given, is set when any '_'
// stood in for a byte that is not UTF-8.
JOLIET_EXPORT std::u16string toUcs2(std::string_view utf8, bool* replaced = nullptr);
// UTF-8 of UCS-2 units. A surrogate pair written by another program gives its character; a lone
// surrogate becomes '_'.
JOLIET_EXPORT std::string fromUcs2(std::u16string_view units);
// The number of UCS-2 units `utf8` converts to.
JOLIET_EXPORT std::size_t ucs2Length(std::string_view utf8);
// Cuts `utf8` to at most `units` units (never inside a character or a pair).
JOLIET_EXPORT void cutToUnits(std::string& utf8, std::size_t units);

// Big-endian byte pairs of units, and back (an odd last byte is ignored).
JOLIET_EXPORT void putUcs2Be(std::uint8_t* out, std::u16string_view units);
JOLIET_EXPORT std::u16string getUcs2Be(const std::uint8_t* in, std::size_t bytes);

}  // namespace fsgen::joliet
