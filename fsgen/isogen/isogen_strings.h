#pragma once
// isogen's string table (ids as the original's; texts verbatim).
#include "fsgen/isogen/isogen_export.h"

namespace fsgen::isogen {

inline constexpr unsigned kStrPropertiesKey = 10020;  // registry key prefix of the user's defaults
inline constexpr unsigned kStrImportMode2BlockSize = 10027;  // %1: the session's block size

// The text of a string id, or "" when the table has none.
ISOGEN_EXPORT const char* isogenString(unsigned id);

}  // namespace fsgen::isogen
