#pragma once
// Messages isogen shows the user, and the texts of discforge's own string table that it uses.
// They go through the program's message sink and string table (the engine's environment, which
// the program installs); texts of discforge's table that the installed table lacks come from the
// copies kept here, so a generator loaded by a test or a tool still shows whole texts.
//
// User-interface thread (session import, validation); the environment must not change meanwhile.
#include <initializer_list>
#include <string>
#include <string_view>

#include "fsgen/isogen/isogen_export.h"

namespace fsgen::isogen {

inline constexpr int kHostStrProcessing = 1242;    // "Processing %1 for file system generation"
inline constexpr int kHostStrNoFileSystem = 1395;  // the disc holds no recognizable file system

// A text of discforge's string table, "" when neither the installed table nor the copies have it.
ISOGEN_EXPORT std::string hostString(int id);
// Shows a message with its %1, %2 ... arguments: ids from 10000 are isogen's, others discforge's.
ISOGEN_EXPORT void showMessage(int id, std::initializer_list<std::string_view> args = {});

}  // namespace fsgen::isogen
