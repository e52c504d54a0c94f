/*
 * Remembers which mounted volume a media file came from, recognises that volume again, and
 * supplies small path, size and temporary-file helpers. Volume facts are read through a
 * VolumeFacts reference with the path made absolute first, and a failed read ends in a neutral
 * value rather than an error. AddDrive goes through FindDrive and SameVolume before it appends, so
 * adding a known volume gives back its old index. Records are saved and loaded in array order,
 * which keeps such an index meaningful across a save and a load.
 */
#include "apps/vcdforge/model/drives.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/core/temp_files.h"
#include "platform/core/work_files.h"

namespace vcdforge {

namespace {

class SystemFacts : public VolumeFacts {
 public:
  platform::Result Read(const std::filesystem::path& path, platform::VolumeInfo& out) const override {
    return platform::volumeInfo(path, out);
  }
};

// Falls back to the path as given when it cannot be made absolute, so the volume read that follows
// decides whether it is usable.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

}  // namespace

const VolumeFacts& SystemVolumeFacts() {
  static const SystemFacts facts;
  return facts;
}

std::unique_ptr<SourceDrive> SourceDrive::FromPath(const std::string& path, const VolumeFacts& facts) {
  auto d = std::make_unique<SourceDrive>();
  d->ReadVolumeInfo(path, facts);
  return d;
}

// A failed read changes only the type and the serial number, so a record keeps its label and root
// while its volume is away. A successful read replaces the root too. networkName is written only
// for a remote volume.
void SourceDrive::ReadVolumeInfo(const std::string& path, const VolumeFacts& facts) {
  platform::VolumeInfo v;
  if (path.empty() || !facts.Read(absolutePath(path), v).isOk()) {
    driveType = static_cast<std::uint32_t>(platform::DriveType::noRootDir);
    serialNumber = 0;
    return;
  }
  driveType = static_cast<std::uint32_t>(v.driveType);
  root = v.mountPoint.string();
  volumeLabel = v.label;
  serialNumber = v.serial;
  // SameVolume compares the shortened name, so records have to be cut to the same length before
  // they are compared.
  fileSystem = v.fsType.substr(0, 30);
  if (v.remote) networkName = v.networkName.empty() ? v.source : v.networkName;
}

bool SourceDrive::SameVolume(const SourceDrive& other) const {
  return volumeLabel == other.volumeLabel && serialNumber == other.serialNumber && networkName == other.networkName &&
         fileSystem == other.fileSystem;
}

int CDrivesArray::FindDrive(const SourceDrive& drive) {
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    if (!drives_[i]->SameVolume(drive)) continue;
    // The same volume may now be mounted elsewhere; the stored record follows it, so a lookup can
    // change the array's contents though not its order.
    if (drives_[i]->root != drive.root) drives_[i]->root = drive.root;
    return static_cast<int>(i);
  }
  return -1;
}

int CDrivesArray::AddDrive(const SourceDrive& drive) {
  if (int i = FindDrive(drive); i >= 0) return i;
  drives_.push_back(std::make_unique<SourceDrive>(drive));
  return GetSize() - 1;
}

void CDrivesArray::RemoveAll() {
  while (!drives_.empty()) drives_.pop_back();
}

void CDrivesArray::Serialize(platform::CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint16_t>(drives_.size());
    for (auto& d : drives_)
      ar << d->driveType << d->root << d->networkName << d->volumeLabel << d->serialNumber << d->fileSystem;
    return;
  }
  RemoveAll();
  std::uint16_t count = 0;
  ar >> count;
  // Type, four empty strings and the serial number at the least.
  ar.RequireRemaining(std::uint64_t(count) * 12);
  // The check above comes before this allocation: a count of 65535 must be backed by 65535 * 12 =
  // 786420 bytes still in the archive.
  drives_.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    auto d = std::make_unique<SourceDrive>();
    ar >> d->driveType >> d->root >> d->networkName >> d->volumeLabel >> d->serialNumber >> d->fileSystem;
    drives_.push_back(std::move(d));
  }
}

std::string GetFileNamePart(const std::string& path) {
  const auto sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The length tested includes the dot: "a.mpg" gives ".mpg" (4), while "a.mpeg" (5) and "a." (1)
// give "".
std::string GetFileExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  const std::size_t len = path.size() - dot;
  return len >= 2 && len <= 4 ? path.substr(dot) : std::string();
}

std::uint64_t GetFileSize(const std::string& path) {
  if (path.empty()) return 0;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return 0;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

std::string GetRootPath(const std::string& path, const VolumeFacts& facts) {
  platform::VolumeInfo v;
  if (path.empty() || !facts.Read(absolutePath(path), v).isOk()) return {};
  return v.mountPoint.string();
}

std::string GetPathVolumeLabel(const std::string& path, const VolumeFacts& facts) {
  platform::VolumeInfo v;
  if (path.empty() || !facts.Read(absolutePath(path), v).isOk()) return {};
  return v.label;
}

std::uint64_t GetFreeMegabytes(const std::string& path, const VolumeFacts& facts) {
  platform::VolumeInfo v;
  if (path.empty() || !facts.Read(absolutePath(path), v).isOk()) return 0;
  return v.freeBytes / (1024 * 1024);
}

int FindDWordIndex(const std::vector<std::uint32_t>& array, std::uint32_t value) {
  auto it = std::find(array.begin(), array.end(), value);
  return it == array.end() ? -1 : static_cast<int>(it - array.begin());
}

// Compares the two aspect ratios by cross-multiplying in 64 bits, then lets the tighter side fill
// the box. For 352 x 240 in 116 x 95, 95 * 352 = 33440 is not below 240 * 116 = 27840, so the
// width becomes 116 and the height 27840 / 352 = 79.
void FitSize(Size& out, Size source, Size box) {
  if (source.cx <= 0 || source.cy <= 0) {
    out = Size{};
    return;
  }
  const std::int64_t sw = source.cx, sh = source.cy, bw = box.cx, bh = box.cy;
  if (bh * sw < sh * bw) {
    out.cy = box.cy;
    out.cx = static_cast<std::int32_t>(bh * sw / sh);
  } else {
    out.cx = box.cx;
    out.cy = static_cast<std::int32_t>(sh * bw / sw);
  }
}

int CheckTempDirectory(std::string& path, const VolumeFacts& facts) {
  if (path.empty()) return 1;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  int flags = 0;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) flags |= 1;
  platform::VolumeInfo v;
  if (!facts.Read(absolutePath(path), v).isOk() || v.driveType != platform::DriveType::fixed) flags |= 2;
  return flags;
}

platform::Result MakeTempFileName(const std::filesystem::path& directory, std::filesystem::path& out) {
  platform::Result r = platform::createTempFile(directory, "RFX", "", out);
  // A build killed on the way leaves its work files to the next start.
  if (r.isOk()) {
    // Noted as an absolute path, since the next start may have another working directory. If that
    // path cannot be formed the file is still returned, just not noted.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(out, ec);
    if (!ec) platform::NoteWorkFile(absolute);
  }
  return r;
}

// Draws only the blocks not yet drawn, moving left along as it goes, so a smaller value later
// erases nothing. With 20 blocks, 1 of 3 draws 6 and 2 of 3 brings the count to 13. The extra
// pixel in each advance leaves a gap between blocks.
void CBlockMeter::Update(std::uint16_t done, std::uint16_t total) {
  if (total == 0 || blocks <= 0) return;
  int n = static_cast<int>(std::int64_t(std::min(done, total)) * blocks / total);
  n = std::min(n, blocks);
  while (drawn < n) {
    if (fill) fill(left, top, left + blockWidth, top + blockHeight);
    left += blockWidth + 1;
    ++drawn;
  }
}

}  // namespace vcdforge
