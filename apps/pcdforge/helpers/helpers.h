#pragma once
// pcdforge's plain helpers that need no window: names, labels, sizes and the progress row's
// arithmetic.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/volume.h"

namespace cdrom {
class cdrom_cl;
}

namespace photocd {

// An MS-DOS 8.3 name made in place.
void MakeDosName(std::string& name);
// First 6 characters of the name, "_" and four random upper-case hex digits.
std::string MakeRandomVolumeLabel(const std::string& name);
// The same with the random part given (its low 16 bits).
std::string MakeRandomVolumeLabel(const std::string& name, unsigned random);
int DefaultThumbnailSize(int optionIndex);
// The text after the last separator ("\" or "/"); the whole text without one.
std::string GetFileNamePart(const std::string& path);
bool IsWindows95();
// Root of a path: for a network path ("//server/share/..." or with backslashes) through the share
// and its separator, else the mount point (with a trailing "/") of the volume that holds it, as
// the given mount table says. Always answers something: the path itself when nothing holds it.
std::string GetPathRoot(const std::string& path, const std::vector<platform::MountEntry>& mounts);
std::string GetPathRoot(const std::string& path);

// pcdforge's product key, where its profile lives.
inline constexpr const char* kPcdforgeProductKey = "Software\\Halvane Corp\\Halvane Photoforge";

// Drives are numbered by their position (from 0) in the CD-ROM classes' drive list; a number
// answers the drive's name ("sim:NAME", "/dev/sr0"). Without a CD-ROM object there are no drives.
bool IsCdromDrive(int n, cdrom::cdrom_cl* cdrom);
int FirstCdromDrive(cdrom::cdrom_cl* cdrom);  // -1 when there is none
std::string CdromDriveName(int n, cdrom::cdrom_cl* cdrom);
// The folder that holds the files of the disc in drive n, ending in "/": a simulated drive's mount
// folder while it holds a disc, else where the system mounted the drive's device; "" when the disc
// is not mounted.
std::string GetDriveRoot(int n, cdrom::cdrom_cl* cdrom, const std::vector<platform::MountEntry>* mounts = nullptr);

// Whether drive n holds a disc. skipCheck stands for the profile's "Settings" /
// "SkipDiscPresentCheck"; the overload without it reads that value (1 skips the check).
bool IsDiscPresent(int n, cdrom::cdrom_cl* cdrom, bool skipCheck);
bool IsDiscPresent(int n, cdrom::cdrom_cl* cdrom);

// Facts of the volume that holds the path; "" and 0 when they cannot be read.
std::string GetVolumeLabel(const std::string& path);
std::uint32_t GetVolumeSerial(const std::string& path);
// The temporary folder, ending in "/".
std::string GetTempFolder();
// Bytes of the first `count` characters of UTF-8 text, stopping at its end.
std::size_t CharsToBytes(const std::string& text, std::size_t count);
// Local date and time: the date format, the separator, the time format (strftime forms; the
// defaults are the locale's own).
std::string FormatDateTime(std::time_t t, const std::string& separator, const std::string& dateFormat = "%x",
                           const std::string& timeFormat = "%X");

// The progress row's blocks; `fill` draws block n at x. Drawing is left to the owner.
class CStatusProgress {
 public:
  CStatusProgress(int firstX, int blockWidth, int blocksThatFit, std::function<void(int x)> fill);
  // Fills blocks up to done / total; a total of 0 draws nothing. Returns the last drawn index.
  int Step(std::uint16_t done, std::uint16_t total);
  int Drawn() const { return drawn_; }

 private:
  int nextX_, blockWidth_, blockCount_;
  int drawn_ = -1;
  std::function<void(int)> fill_;
};

// The Photo CD library's decoding sequence: resolution (set only when it differs), area, format,
// decode. A packed bitmap, or empty as soon as one step fails.
class ImagePack;
std::vector<std::uint8_t> DecodePcdImage(ImagePack& image, int resolution, int format);
// The library's progress callback form: steps the CStatusProgress given as context.
void PcdProgressCallback(std::uint32_t done, std::uint32_t total, void* progress);

// Registry helpers over platform/core's registry (a key's tree goes with platform::deleteKeyTree).
bool SetRegDword(platform::RegKey& key, const std::string& name, std::uint32_t value);
// A null text deletes the value.
bool SetRegString(platform::RegKey& key, const std::string& name, const char* text);

}  // namespace photocd
