#pragma once
// The disc image file check of the image page and of the command line: the ".cif" extension, the
// file's three top-level RIFF forms "imag", "disc" and "ofs " in that order, and a local hard
// disk under it. Any thread.
#include <functional>
#include <string>

#include "platform/core/volume.h"

namespace discdup {

using DriveTypeProbe = std::function<platform::DriveType(const std::string&)>;
// The system's answer (platform/core's volume facts).
platform::DriveType SystemDriveType(const std::string& path);

// 0 when the file can be recorded, else the message: 7029 (not an image), 7028 (not on a local
// hard disk).
unsigned CheckImageFile(const std::string& path, const DriveTypeProbe& driveType = SystemDriveType);

}  // namespace discdup
