/*
 * Decides whether a disc image can be recorded, returning 0 or a message number. The extension and
 * the RIFF structure are tested before the drive, so a file that is no image gets 7029 wherever it
 * lies.
 */
#include "apps/discdup/core/image_check.h"

#include <strings.h>

#include "formats/riff/riff_file.h"

namespace discdup {

namespace {

std::string extensionOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string ext = path.substr(dot);
  // ".cif" is four characters with its dot; a lone dot or anything longer counts as no extension.
  return ext.size() >= 2 && ext.size() <= 4 ? ext : std::string();
}

bool hasImageForms(const std::string& path) {
  std::unique_ptr<riff::RiffFile> file;
  if (!riff::RiffFile::open(path, riff::OpenMode::read, file)) return false;
  for (riff::FourCC form : {riff::fourcc("imag"), riff::fourcc("disc"), riff::fourcc("ofs ")}) {
    if (!file->descend(riff::Find{riff::kRiff, form})) return false;
    // Leaving the form lets the next search go on at the top level, not inside this one.
    if (!file->ascend()) return false;
  }
  return bool(file->close());
}

}  // namespace

platform::DriveType SystemDriveType(const std::string& path) {
  platform::VolumeInfo info;
  if (!platform::volumeInfo(path, info)) return platform::DriveType::unknown;
  return info.driveType;
}

unsigned CheckImageFile(const std::string& path, const DriveTypeProbe& driveType) {
  if (strcasecmp(extensionOf(path).c_str(), ".cif") != 0) return 7029;
  if (!hasImageForms(path)) return 7029;
  if ((driveType ? driveType(path) : SystemDriveType(path)) != platform::DriveType::fixed) return 7028;
  return 0;
}

}  // namespace discdup
