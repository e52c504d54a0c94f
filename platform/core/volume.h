#pragma once
// The facts of the volume that holds a path, in place of drive letters: where it is mounted, its
// file-system type, whether it is removable, remote, an optical disc, its label and serial number,
// and its space. Read from statvfs, /proc/self/mountinfo and sysfs (/sys/dev/block, and the udev
// links in /dev/disk for label and serial). Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace platform {

// The system's drive-type numbers, kept because stored records hold them.
enum class DriveType : std::uint32_t {
  unknown = 0,
  noRootDir = 1,
  removable = 2,
  fixed = 3,
  remote = 4,
  cdrom = 5,
  ramdisk = 6,
};

struct VolumeInfo {
  std::filesystem::path mountPoint;  // "/" , "/media/user/DISC" ...
  std::string source;                // what is mounted: "/dev/sdb1", "//server/share", "tmpfs" ...
  std::string fsType;                // as the kernel names it: "ext4", "vfat", "iso9660", "nfs4" ...
  std::string deviceNumber;          // "major:minor"
  bool removable = false;            // on a removable device (USB stick, optical drive, card)
  bool remote = false;               // a network file system
  bool readOnly = false;
  DriveType driveType = DriveType::unknown;
  std::string label;         // "" when the volume has none or it cannot be read
  std::string uuid;          // the file system's identifier as udev names it, "" when unknown
  std::uint32_t serial = 0;  // derived from uuid ("1A2B-3C4D" gives 0x1A2B3C4D); 0 when unknown
  std::string networkName;   // the source of a remote volume, else ""
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;  // available to this user
  std::uint32_t blockSize = 0;
};

// The volume of an existing path (a symbolic link is followed). A folder of simulatedDrivesFolder()
// that shows a simulated drive's disc is a volume of its own: a CD (read-only, removable) with the
// label and identifier of its facts file.
Result volumeInfo(const std::filesystem::path& p, VolumeInfo& out);

// Where the files of the discs in the simulated drives are shown (platform/scsi/disc_files.h):
// for drive "sim:NAME" the folder NAME, and NAME.volume with the lines "label=..." and "uuid=...".
// cacheRoot()/"drives".
std::filesystem::path simulatedDrivesFolder();

// The space available to this user on the volume of an existing path: statvfs alone, for callers
// that ask often (a status bar refreshed while idle) and need nothing else.
Result volumeFreeBytes(const std::filesystem::path& p, std::uint64_t& out);

// The mount point of the volume that holds `p`, or its nearest existing ancestor when `p` does not
// exist yet: the answer volumeInfo gives, so a bind mount is a volume root like any other mount.
// "" for an empty or relative path.
std::filesystem::path volumeRoot(const std::filesystem::path& p);

// One line of /proc/self/mountinfo, decoded.
struct MountEntry {
  std::string deviceNumber;  // "major:minor"
  std::string root;          // the mounted folder within the file system
  std::filesystem::path mountPoint;
  std::string options;  // per-mount options ("rw,nosuid,...")
  std::string fsType;
  std::string source;
  std::string superOptions;
};
// Parses mountinfo text (octal escapes such as "\040" decoded); lines it cannot read are left out.
std::vector<MountEntry> parseMountInfo(const std::string& text);
// The entry whose mount point is the longest leading part of `canonicalPath` (later entries win
// a tie, as a later mount covers an earlier one); nullptr when none.
const MountEntry* findMount(const std::vector<MountEntry>& mounts, const std::filesystem::path& canonicalPath);

// The serial number the system would show for a file-system identifier: "1A2B-3C4D" (FAT) and
// 16-hex-digit (NTFS) forms give their low 32 bits, a standard UUID its first 8 hex digits, any
// other non-empty text a 32-bit hash of it; "" gives 0.
std::uint32_t serialFromUuid(const std::string& uuid);

// volumeInfo against a given mount table. A path no entry holds (a chroot whose root is not a
// mount point) still gets its space from statvfs, and the top of its device as its mount point.
Result volumeInfo(const std::filesystem::path& p, VolumeInfo& out, const std::vector<MountEntry>& mounts);

}  // namespace platform
