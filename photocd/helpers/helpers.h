#pragma once
// pcdforge's plain helpers that need no window: names, labels, sizes and the progress row's
// arithmetic.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/volume.h"

namespace cdrom {
class cdrom_cl;
}

namespace photocd {

// An MS-DOS 8.3 name made in place.
void MakeDosName(std::string& name);
// First 6 characters of the name, "_" and four random upper-case hex digits.
std::string MakeRandomVolumeLabel(const std::string& name);
int DefaultThumbnailSize(int optionIndex);
// The text after the last separator ("\" or "/"); the whole text without one.
std::string GetFileNamePart(const std::string& path);
bool IsWindows95();
// Root of a path: for a network path ("//server/share/..." or with backslashes) through the share
// and its separator, else the mount point (with a trailing "/") of the volume that holds it, as
// the given mount table says. Always answers something: the path itself when nothing holds it.
std::string GetPathRoot(const std::string& path, const std::vector<platform::MountEntry>& mounts);
std::string GetPathRoot(const std::string& path);

// Whether drive n (its position in the CD-ROM classes' drive list, from 0) holds a disc.
// skipCheck is the profile's "Settings" / "SkipDiscPresentCheck"; without a CD-ROM object the
// drive's name is taken to hold a disc when its volume can be read.
bool IsDiscPresent(int n, cdrom::cdrom_cl* cdrom, bool skipCheck);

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

}  // namespace photocd
