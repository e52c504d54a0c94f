#pragma once
// Source volumes of a layout's media files and the small helpers the rest of vcdforge shares.
// A source volume is the mounted volume that held a file when it was added: its mount point, label,
// serial number, file system and, for a network mount, what is mounted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/archive.h"
#include "platform/core/result.h"
#include "platform/core/volume.h"

namespace vcdforge {

// Where volume facts come from; tests replace it.
class VolumeFacts {
 public:
  virtual ~VolumeFacts() = default;
  // The volume holding an existing path; an error when it cannot be read.
  virtual platform::Result Read(const std::filesystem::path& path, platform::VolumeInfo& out) const = 0;
};
// The system's facts (platform/core).
const VolumeFacts& SystemVolumeFacts();

struct SourceDrive {
  std::uint32_t driveType = 0;  // platform::DriveType numbers
  std::string root;             // the volume's mount point
  std::string networkName;      // what a network volume mounts; "" otherwise
  std::string volumeLabel;
  std::uint32_t serialNumber = 0;
  std::string fileSystem;  // at most 30 characters

  // The record of the volume that holds `path`.
  static std::unique_ptr<SourceDrive> FromPath(const std::string& path, const VolumeFacts& facts);
  // Fills everything but the root from the volume at `path`; when the volume cannot be read the
  // serial number becomes 0 and the strings keep their values.
  void ReadVolumeInfo(const std::string& path, const VolumeFacts& facts);
  // Same label, serial number, network name and file system; the root is not compared.
  bool SameVolume(const SourceDrive& other) const;
};

class CDrivesArray {
 public:
  int GetSize() const { return static_cast<int>(drives_.size()); }
  SourceDrive* GetAt(int i) const {
    return i >= 0 && i < GetSize() ? drives_[static_cast<std::size_t>(i)].get() : nullptr;
  }
  // The first record of the same volume, whose root becomes the given record's; -1 when none.
  int FindDrive(const SourceDrive& drive);
  // FindDrive, else a copy of the record is appended; its index.
  int AddDrive(const SourceDrive& drive);
  void RemoveAll();
  void Serialize(platform::CArchive& ar);

 private:
  std::vector<std::unique_ptr<SourceDrive>> drives_;
};

// Path pieces. Separators are "/" and "\".
std::string GetFileNamePart(const std::string& path);
// The last "." and what follows when that is 1 to 3 characters; "" otherwise.
std::string GetFileExtension(const std::string& path);
// The size of a regular file; 0 for an empty path, a missing file or anything but a file.
std::uint64_t GetFileSize(const std::string& path);
// The mount point of the path's volume; "" when it cannot be found.
std::string GetRootPath(const std::string& path, const VolumeFacts& facts = SystemVolumeFacts());
std::string GetPathVolumeLabel(const std::string& path, const VolumeFacts& facts = SystemVolumeFacts());
// Free megabytes on the path's volume; 0 when it cannot be read.
std::uint64_t GetFreeMegabytes(const std::string& path, const VolumeFacts& facts = SystemVolumeFacts());
constexpr bool IsWindows95() { return false; }

int FindDWordIndex(const std::vector<std::uint32_t>& array, std::uint32_t value);

struct Size {
  std::int32_t cx = 0, cy = 0;
  bool operator==(const Size&) const = default;
};
// `source` fitted into `box` keeping its aspect ratio (integer arithmetic); 0 x 0 for an empty source.
void FitSize(Size& out, Size source, Size box);

// Flags of a temporary-directory path: 1 it does not exist (or is empty), 2 its volume is not a
// fixed disk; 0 usable. A trailing separator is removed from `path` unless it is the root.
int CheckTempDirectory(std::string& path, const VolumeFacts& facts = SystemVolumeFacts());
// A new empty file "RFX" + unique suffix in `directory`, made exclusively with mode 0600.
platform::Result MakeTempFileName(const std::filesystem::path& directory, std::filesystem::path& out);

// Progress drawn as blocks.
class CBlockMeter {
 public:
  using FillBlock = std::function<void(int left, int top, int right, int bottom)>;
  FillBlock fill;  // the brush; may be empty (blocks are then counted, not drawn)
  int left = 0, top = 0, blockHeight = 0, blockWidth = 0;
  int blocks = 0;  // blocks of a full meter
  int drawn = 0;

  void Update(std::uint16_t done, std::uint16_t total);
};

}  // namespace vcdforge
