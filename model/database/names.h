#pragma once
// Names and paths as the layout database compares and splits them.
//
// Layout names are UTF-8. Case-insensitive comparison folds letters of the Latin, Greek and
// Cyrillic alphabets (code point by code point); bytes that are not valid UTF-8 compare as bytes.
#include <string>
#include <string_view>

namespace layoutdb {

// The database's default name-compare function: <0, 0, >0 like strcmp, letter case ignored.
int CompareNamesNoCase(const std::string& a, const std::string& b);
int compareNoCase(std::string_view a, std::string_view b);
// The folded form of a name: equal for names that CompareNamesNoCase finds equal.
std::string foldName(std::string_view name);
// The name in upper case, as names in a layout are kept (the adders convert with it).
std::string UpperCaseName(std::string_view name);

// The root of a path, at most 260 characters: "\\srv\share\" for \\srv\share\a, "C:\" for C:\a,
// "C:" for C:, "/" for /a/b. Returns 1.
int GetPathRoot(const char* path, std::string& root);
// The temporary directory: $TEMP, else the user's TEMP setting, else the system's temporary path;
// a trailing separator is removed unless the path is a root ("C:\", "/").
std::string& GetTempDirectory(std::string& out);

}  // namespace layoutdb

using layoutdb::CompareNamesNoCase;
using layoutdb::GetPathRoot;
using layoutdb::GetTempDirectory;
