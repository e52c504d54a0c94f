#pragma once
// The 8.3 name a file gets where a disc's rules need a short one (ISO 9660 level 1 names of the
// copyright, abstract and bibliography files): Linux keeps no short names, so one rule stands in.
#include <string>

namespace shortname {

// The last component of `path` as an 8.3 name, upper case: a name that already is one (1 to 8
// letters, digits or "_", then optionally "." and 1 to 3 of them) stays; any other takes its first
// six such characters, "~1" and up to three of its extension's. "~" then becomes "_", as the
// names stand on the disc. "" when no allowed character is left.
std::string ShortFileName(const std::string& path);

}  // namespace shortname
