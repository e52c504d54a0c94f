#include "model/preferences/volume_info.h"

#include <filesystem>

namespace discforge::preferences {
namespace {

// The volume of `path`, or of its nearest existing ancestor (a folder the user is about to make
// lies on the volume of its parent).
bool volumeOf(const std::string& path, platform::VolumeInfo& out) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path.empty() ? "." : path, ec);
  if (ec) return false;
  for (;;) {
    if (std::filesystem::exists(p, ec)) return platform::volumeInfo(p, out).isOk();
    if (!p.has_relative_path()) return false;
    p = p.parent_path();
  }
}

}  // namespace

bool IsDriveTypeAllowed(DriveType type, int mask) {
  switch (type) {
    case DriveType::fixed: return true;
    case DriveType::removable: return (mask & kAllowRemovable) != 0;
    case DriveType::remote: return (mask & kAllowRemote) != 0;
    case DriveType::ramdisk: return (mask & kAllowRamDisk) != 0;
    default: return false;
  }
}

bool IsLocalDisk(DriveType type) { return type == DriveType::fixed || type == DriveType::ramdisk; }

DriveType SystemVolumeProbe::driveType(const std::string& path) const {
  platform::VolumeInfo v;
  if (!volumeOf(path, v)) return DriveType::noRootDir;
  // tmpfs is the usual /tmp and swaps out like any disk: it counts as fixed, so the default
  // temporary folder is accepted. Only ramfs is a RAM disk here.
  if (v.driveType == DriveType::ramdisk && v.fsType == "tmpfs") return DriveType::fixed;
  return v.driveType;
}

std::string SystemVolumeProbe::rootOf(const std::string& path) const {
  std::error_code ec;
  std::string root = platform::volumeRoot(std::filesystem::absolute(path.empty() ? "." : path, ec)).string();
  if (ec || root.empty()) return {};
  if (root.back() != '/') root.push_back('/');
  return root;
}

std::uint64_t SystemVolumeProbe::freeBytes(const std::string& path) const {
  std::uint64_t free = 0;
  return platform::volumeFreeBytes(path, free).isOk() ? free : 0;
}

const VolumeProbe& SystemVolumes() {
  static const SystemVolumeProbe probe;
  return probe;
}

}  // namespace discforge::preferences
