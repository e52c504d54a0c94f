#pragma once
// pcdforge's layout file (".pcl"): the ten bytes "CDCATALOG" and a zero, then the layout model.
// No version word: a file of another program is told apart by those ten bytes alone.
#include <filesystem>

#include "apps/pcdforge/layout/cdcat.h"
#include "platform/core/archive.h"
#include "platform/core/result.h"

namespace photocd {

inline constexpr char kLayoutFileMagic[10] = "CDCATALOG";  // with its terminating zero

// The document's archive. Loading a file with another magic throws bad index.
void SerializeLayoutFile(platform::CArchive& ar, CCDcat& layout);

// Reads a layout file into `layout`; false and the archive's cause in `cause` when it is refused,
// and then `layout` is as it was.
bool LoadLayoutFile(const std::filesystem::path& path, CCDcat& layout, int* cause = nullptr);
// Replaces the file all at once: a failed save leaves the old file as it was.
platform::Result SaveLayoutFile(const std::filesystem::path& path, CCDcat& layout);

}  // namespace photocd
