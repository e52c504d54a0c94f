#pragma once
// Values for line-based files (desktop entries, D-Bus service files): such a file cannot hold a
// control character as written, and a line end in a value would start another key.
#include <string_view>

namespace platform {

// Whether `s` holds a C0 control character or DEL.
bool hasControlCharacter(std::string_view s);

}  // namespace platform
