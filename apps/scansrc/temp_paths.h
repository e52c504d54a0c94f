#pragma once
// Temporary paths of the scan files. Names are "/"-separated; a directory always ends in "/".
// Any thread; raising CCPathHelpException where said.
#include <string>

namespace scansrc {

// The private folder of the scan files (mode 0700, made when missing) below the cache root,
// with its trailing "/"; "" when it cannot be made.
std::string GetTempDirectory();

// Creates an empty file (O_EXCL, mode 0600) named stem + ".tmp" in `directory` and answers the
// name without the directory. The stem is "httemp00", or `base`'s file name without extension
// padded with "0" to 8 characters; a taken name has its last digits replaced by 1, 2 ... 99.
// Raises EX_TMPFILES_OVERFLOW when numbers up to 99 are all taken, EX_FILENAME_OVERFLOW for a
// base stem longer than 8, EX_FILE when the folder refuses the file.
std::string MakeTempFileName(const std::string& directory, const std::string& base = "");

// The part after the last "/"; false and `out` unchanged without one.
bool GetFileName(const std::string& path, std::string& out);
// The part before the last "."; false and `out` unchanged without one.
bool StripExtension(const std::string& path, std::string& out);
// The part up to and including the last "/"; false and `out` unchanged without one.
bool GetDirectory(const std::string& path, std::string& out);
// `name` padded with "0" to 8 characters; raises EX_FILENAME_OVERFLOW above 8.
std::string PadName(const std::string& name);

}  // namespace scansrc
