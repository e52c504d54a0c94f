/*
 * Writes or checks the ten-byte mark, then hands the same archive to the layout; loading and
 * saving share this one routine, so their order cannot drift apart.
 */
#include "apps/pcdforge/layout/pcl_file.h"

#include <cstring>

#include "platform/core/archive_file.h"

namespace photocd {

using platform::CArchive;
using platform::CArchiveException;

void SerializeLayoutFile(CArchive& ar, CCDcat& layout) {
  if (ar.IsStoring()) {
    ar.Write(kLayoutFileMagic, sizeof kLayoutFileMagic);
  } else {
    char magic[sizeof kLayoutFileMagic];
    ar.Read(magic, sizeof magic);
    // The zero counts too, so a file that starts with CDCATALOGS is refused, before the layout is
    // touched.
    if (std::memcmp(magic, kLayoutFileMagic, sizeof kLayoutFileMagic) != 0)
      throw CArchiveException(CArchiveException::badIndex, "not a Photo CD layout");
  }
  layout.Serialize(ar);
}

bool LoadLayoutFile(const std::filesystem::path& path, CCDcat& layout, int* cause) {
  return platform::LoadArchiveFile(
      path, [&](CArchive& ar) { SerializeLayoutFile(ar, layout); }, cause);
}

platform::Result SaveLayoutFile(const std::filesystem::path& path, CCDcat& layout) {
  return platform::SaveArchiveFile(path, [&](CArchive& ar) { SerializeLayoutFile(ar, layout); });
}

}  // namespace photocd
