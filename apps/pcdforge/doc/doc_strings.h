#pragma once
// The texts of pcdforge's string table that its document shows, by id.
#include <cstdint>
#include <string>
#include <vector>

namespace photocd {

inline constexpr unsigned IDS_ADD_FILE_FAILED = 16;
inline constexpr unsigned IDS_DISCFORGE_NOT_STARTED = 17;
inline constexpr unsigned IDS_OLE_ERROR = 18;
inline constexpr unsigned IDS_LAYOUT_TOO_BIG = 19;
inline constexpr unsigned IDS_KIND_PHOTO_CD = 21;
inline constexpr unsigned IDS_KIND_LIBRARY = 23;
inline constexpr unsigned IDS_KIND_PCD_FILE = 25;
inline constexpr unsigned IDS_OLE_ERROR_CODE = 28;
inline constexpr unsigned IDS_CREATING_JEWEL_CASE = 65;
inline constexpr unsigned IDS_ADDING_IMAGE = 69;
inline constexpr unsigned IDS_REBUILDING = 72;
inline constexpr unsigned IDS_REMOVE_JEWEL_OBJECTS = 161;

// The text of `id`; "ResId = <id>" for an id the table lacks.
std::string DocString(unsigned id);
// The text of `id` with %1, %2 ... replaced by `args`.
std::string FormatDocString(unsigned id, const std::vector<std::string>& args);
// The text of `id` with its one "%08lX" replaced by `code` in eight hexadecimal digits.
std::string FormatStatusString(unsigned id, std::uint32_t code);

}  // namespace photocd
