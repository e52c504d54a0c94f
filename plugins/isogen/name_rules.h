#pragma once
// The ISO 9660 generator's name operations under a file-name convention (0 MS-DOS 8.3, 1 ISO 9660
// 8.3, 2 long names; any other value is treated as MS-DOS), and the name order it installs in the
// layout database. Names are UTF-8; see file_name.h for how characters are judged.
#include <cstdint>
#include <string>

#include "model/engine/fs_types.h"
#include "model/engine/isogen_export.h"

namespace fsgen::isogen {

ISOGEN_EXPORT int isFileNameValid(const std::string& name, FSysType convention);
ISOGEN_EXPORT int isDirNameValid(const std::string& name, FSysType convention);
// Correct the name in place (any version suffix is dropped).
ISOGEN_EXPORT void makeFileNameValid(std::string& name, FSysType convention);
ISOGEN_EXPORT void makeDirNameValid(std::string& name, FSysType convention);
// 1 for levels 1 to 8, whatever the convention.
ISOGEN_EXPORT int canAddSubDir(std::uint16_t level);
// 30 under long names, else 11.
ISOGEN_EXPORT int nameMaxChars(FSysType convention);

// The entry order of every directory: names padded to an 8-character base and 12 characters in
// all, compared as unsigned bytes; -1, 0 or 1.
ISOGEN_EXPORT int CompareIsoNames(const std::string& a, const std::string& b);

}  // namespace fsgen::isogen
