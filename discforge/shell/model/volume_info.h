#pragma once
// Volume facts for the drive-type rules of the temporary and music-cache folders: which kind of
// volume holds a path, where that volume is mounted and how much room it has.
//
// There are no drive letters: a path's "drive" is the mounted file system that holds it, found in
// /proc/self/mountinfo; its kind follows from the file-system type and, for block devices, from
// sysfs's removable flag. Thread-safe (no shared state).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace discforge::shell {

enum class DriveType { unknown, noRootDir, removable, fixed, remote, cdrom, ramDisk };

// Bits of the profile masks "TempFileDriveTypes" and "CacheDriveTypes".
inline constexpr int kAllowRemovable = 1, kAllowRemote = 2, kAllowRamDisk = 4;

// Fixed volumes are always allowed; removable, remote and RAM-backed ones by their bit of `mask`;
// CD-ROMs, unknown kinds and missing roots never.
bool IsDriveTypeAllowed(DriveType type, int mask);

class VolumeProbe {
 public:
  virtual ~VolumeProbe() = default;
  // The volume holding `path`, or holding its nearest existing ancestor when `path` is missing.
  virtual DriveType driveType(const std::string& path) const = 0;
  // That volume's mount point, ending in "/"; "" when none is found.
  virtual std::string rootOf(const std::string& path) const = 0;
  // Bytes an unprivileged writer may still use there; 0 when the query fails.
  virtual std::uint64_t freeBytes(const std::string& path) const = 0;
};

// The running system's volumes.
class SystemVolumeProbe : public VolumeProbe {
 public:
  DriveType driveType(const std::string& path) const override;
  std::string rootOf(const std::string& path) const override;
  std::uint64_t freeBytes(const std::string& path) const override;
};
const VolumeProbe& SystemVolumes();

// One line of /proc/self/mountinfo, with the octal escapes of the mount point decoded.
struct MountEntry {
  unsigned major = 0, minor = 0;
  std::string mountPoint;
  std::string fsType;
};
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The entry whose mount point holds the absolute, symlink-free `path`; the last one mounted wins.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts, std::string_view path);
// Kind of a mount; `isRemovable` answers for block devices (major, minor).
DriveType ClassifyMount(const MountEntry& m, const std::function<bool(unsigned, unsigned)>& isRemovable);

}  // namespace discforge::shell
