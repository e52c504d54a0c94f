#pragma once
// Volume facts for the drive-type rules of the temporary and music-cache folders, behind an
// interface that tests replace. The system's answers come from platform/core/volume.h.
#include <cstdint>
#include <string>

#include "platform/core/volume.h"

namespace discforge::preferences {

using DriveType = platform::DriveType;

// Bits of the profile masks "TempFileDriveTypes" and "CacheDriveTypes".
inline constexpr int kAllowRemovable = 1, kAllowRemote = 2, kAllowRamDisk = 4;

// Fixed volumes are always allowed; removable, remote and RAM-backed ones by their bit of `mask`;
// CD-ROMs, unknown kinds and missing roots never.
bool IsDriveTypeAllowed(DriveType type, int mask);

// A local disk, where a disc image is recorded from: a volume of this machine that is neither
// removable, optical nor on the network. Fixed disks and memory (tmpfs, ramfs), which feed a
// recorder at least as fast as a hard disk.
bool IsLocalDisk(DriveType type);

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

// The running system's volumes: platform::volumeInfo, except that tmpfs counts as a fixed disk
// (ramfs stays a RAM disk). Thread-safe.
class SystemVolumeProbe : public VolumeProbe {
 public:
  DriveType driveType(const std::string& path) const override;
  std::string rootOf(const std::string& path) const override;
  std::uint64_t freeBytes(const std::string& path) const override;
};
const VolumeProbe& SystemVolumes();

}  // namespace discforge::preferences
