#pragma once
// The files of a disc as a mounted CD shows them, for programs that read a disc's files through the
// file system: the ISO 9660 file system of the disc's last session that holds one (its Joliet
// names when it has them, else the ISO names without ";1" and a bare trailing "."), copied into a
// folder read-only, with the recording times of the disc. A file recorded in Mode 2 Form 2
// sectors (a Video CD's MPEG tracks) reads as the system showed such files: a RIFF "CDXA" file of
// 44 header bytes and the raw 2352-byte sectors.
//
// A simulated drive's copy lives in simulatedDrivesFolder() (platform/core/volume.h) as the
// folder NAME and its volume facts NAME.volume, which volumeInfo reads; it is made again whenever
// the drive holds another disc, or the same disc file made anew. Any thread; processes serialise
// through NAME.lock.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/scsi/disc_file.h"

namespace scsi {

struct DiscVolume {
  std::string label;  // the volume identifier, trailing blanks removed
  std::string uuid;   // the volume creation time as udev names an ISO 9660 one: "2024-05-01-12-30-00-00"
};

// Writes the files of `disc` into `folder`, which must not exist. A disc without an ISO 9660 file
// system (blank, audio) is Errc::notFound and leaves no folder. Depths, counts and extents are
// checked against the disc; a bad file system is refused with a reason, and the folder removed.
Result extractDiscFiles(const DiscFile& disc, const std::filesystem::path& folder, DiscVolume& volume);

// The folder holding the files of the disc file `disc` in simulated drive `drive` ("sim:NAME"),
// made or brought up to date; empty when the disc has no file system. An empty `disc` (no disc in
// the drive) removes the drive's folder.
Result presentDiscFiles(const std::string& drive, const std::filesystem::path& disc, std::filesystem::path& out);

}  // namespace scsi
