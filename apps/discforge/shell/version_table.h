#pragma once
// discforge's version strings, written by the build (version_table.cpp.in) and installed as the
// program's version table when the library loads.
#include <QString>

#include "ui/core/version_info.h"

namespace discforge::shell {

const ui::VersionTable& discforgeVersionTable();
// String 244 "Version %1" with the program file's "FileVersion"; "" when the file has no version.
QString ProgramVersionText();

}  // namespace discforge::shell
