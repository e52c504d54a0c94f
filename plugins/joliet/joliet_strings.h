#pragma once
// joliet's string table (ids and texts fixed: messages are shown by id). isogen's messages come from
// isogen's own table.
#include "plugins/joliet/joliet_export.h"

namespace fsgen::joliet {

inline constexpr unsigned kStrNoticeFileName = 12001;  // identifier of the ISO 9660 notice file
inline constexpr unsigned kStrNoticeText = 12002;      // its content
inline constexpr unsigned kStrSheetCaption = 12003;    // caption of the property sheet
inline constexpr unsigned kStrFileSysName = 12006;     // the file-system name

// The text of a string id, or "" when the table has none.
JOLIET_EXPORT const char* jolietString(unsigned id);

}  // namespace fsgen::joliet
