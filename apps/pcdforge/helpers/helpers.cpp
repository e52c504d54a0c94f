/*
 * Turns names, paths, drive numbers and times into the forms pcdforge needs, and carries decoding
 * progress from the Photo CD library to a row of blocks. The drive helpers build on one another:
 * IsCdromDrive vets the object and the number, CdromDriveName asks for the name, and GetDriveRoot
 * finds the folder behind that name. Mount roots and the temporary folder get a trailing slash, so
 * a file name can be appended directly. CStatusProgress remembers how far its row is drawn, so
 * repeated callbacks add just the missing blocks.
 */
#include "apps/pcdforge/helpers/helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "formats/photocd/photocd.h"
#include "model/cdrom/cdrom_cl.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/utf8.h"
#include "platform/scsi/devices.h"

namespace photocd {

void MakeDosName(std::string& name) {
  // Leading dots go first, so that .HIDDEN counts as a base name and not as an extension; a name
  // of dots alone ends up empty.
  name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
  const auto last = name.rfind('.');
  if (last == std::string::npos) {
    if (name.size() > 8) name.resize(8);
    return;
  }
  // A single dot with at most 8 characters before it and 3 after it already fits, and the name
  // stays as it is, spaces included.
  if (name.find('.') == last && last <= 8 && name.size() - last - 1 <= 3) return;
  // The last dot marks the extension and earlier ones become underscores before the cut: MY
  // PHOTO.2.PCD gives the base MY_PHOTO_2, then MY_PHOTO.PCD.
  std::string base = name.substr(0, last);
  std::replace(base.begin(), base.end(), '.', '_');
  std::replace(base.begin(), base.end(), ' ', '_');
  name = base.substr(0, 8) + "." + name.substr(last + 1, 3);
}

std::string MakeRandomVolumeLabel(const std::string& name) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  return MakeRandomVolumeLabel(name, static_cast<unsigned>(std::rand()));
}

std::string MakeRandomVolumeLabel(const std::string& name, unsigned random) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "_%.4X", random & 0xFFFF);
  // Six characters and the five of the tail make 11, the length limit of a FAT volume label.
  return (name.substr(0, 6) + tail).substr(0, 11);
}

int DefaultThumbnailSize(int optionIndex) { return optionIndex == 2 ? 96 : optionIndex == 3 ? 192 : 124; }

std::string GetFileNamePart(const std::string& path) {
  const auto sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return path;
  return path.substr(sep + 1);
}

bool IsWindows95() { return false; }

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

// Through the share's separator when the path holds two separators in a row.
bool networkRoot(const std::string& p, std::string* root) {
  std::size_t i = 0;
  while (i + 1 < p.size() && !(isSep(p[i]) && isSep(p[i + 1]))) ++i;
  if (i + 1 >= p.size()) return false;
  std::size_t server = i + 2;
  while (server < p.size() && !isSep(p[server])) ++server;
  if (server >= p.size()) return *root = p, true;
  // For //server/share/photos the server name ends at index 8 and the share at 14, so the root is
  // the first 15 characters, //server/share/.
  std::size_t share = server + 1;
  while (share < p.size() && !isSep(p[share])) ++share;
  *root = share >= p.size() ? p : p.substr(0, share + 1);
  return true;
}

}  // namespace

std::string GetPathRoot(const std::string& path, const std::vector<platform::MountEntry>& mounts) {
  std::string root;
  if (networkRoot(path, &root)) return root;
  std::error_code ec;
  // The path is normalised as text, without looking at the disk, so it need not exist and can be
  // matched against a mount table from elsewhere.
  const auto abs = std::filesystem::absolute(path.empty() ? "." : path, ec).lexically_normal();
  if (ec) return path;
  const platform::MountEntry* m = platform::findMount(mounts, abs);
  if (!m) return path;
  std::string r = m->mountPoint.string();
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

std::string GetPathRoot(const std::string& path) {
  std::string root;
  if (networkRoot(path, &root)) return root;
  std::string r = platform::volumeRoot(std::filesystem::absolute(path.empty() ? "." : path)).string();
  if (r.empty()) return path;
  if (r.back() != '/') r += '/';
  return r;
}

CStatusProgress::CStatusProgress(int firstX, int blockWidth, int blocksThatFit, std::function<void(int)> fill)
    : nextX_(firstX), blockWidth_(blockWidth), blockCount_(blocksThatFit - 1), fill_(std::move(fill)) {}

int CStatusProgress::Step(std::uint16_t done, std::uint16_t total) {
  if (total == 0 || blockCount_ < 0) return drawn_;
  // blockCount_ is the index of the last block, not the number of blocks. With 10 blocks, 50 of
  // 100 gives 50 * 9 / 100 = 4, which fills indexes 0 to 4. As drawn_ starts at -1, even 0 of 100
  // fills the first block; a smaller value later erases nothing.
  const int target = std::min<int>(std::min(done, total) * blockCount_ / total, blockCount_);
  while (drawn_ < target) {
    if (fill_) fill_(nextX_);
    nextX_ += blockWidth_ + 1;
    ++drawn_;
  }
  return drawn_;
}

}  // namespace photocd

namespace photocd {

bool IsCdromDrive(int n, cdrom::cdrom_cl* cdrom) {
  // n counts from 0, while GetDriveLetter and OpenDrive count from 1, hence the n + 1 in the calls
  // below.
  return cdrom && n >= 0 && n < cdrom->GetDriveCount() && n < cdrom::kMaxLetters;
}

int FirstCdromDrive(cdrom::cdrom_cl* cdrom) { return IsCdromDrive(0, cdrom) ? 0 : -1; }

std::string CdromDriveName(int n, cdrom::cdrom_cl* cdrom) {
  return IsCdromDrive(n, cdrom) ? cdrom->GetDriveLetter(n + 1) : std::string();
}

std::string GetDriveRoot(int n, cdrom::cdrom_cl* cdrom, const std::vector<platform::MountEntry>* mounts) {
  const std::string name = CdromDriveName(n, cdrom);
  if (name.empty()) return {};
  std::string root;
  if (name.rfind("sim:", 0) == 0) {
    std::filesystem::path folder;
    if (scsi::mountedFolder(name, folder).isOk()) root = folder.string();
  } else {
    std::vector<platform::MountEntry> own;
    if (!mounts) {
      std::ifstream in("/proc/self/mountinfo");
      own = platform::parseMountInfo(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
      mounts = &own;
    }
    std::error_code ec;
    // The drive's name may be a symbolic link while the mount table lists the real device, so both
    // spellings are compared.
    const auto device = std::filesystem::weakly_canonical(name, ec);
    // The loop runs on after a match, so the last entry for a device wins.
    for (const auto& m : *mounts)
      if (m.source == name || (!ec && m.source == device.string())) root = m.mountPoint.string();
  }
  if (!root.empty() && root.back() != '/') root += '/';
  return root;
}

bool IsDiscPresent(int n, cdrom::cdrom_cl* cdrom, bool skipCheck) {
  // The skip comes before the drive is looked at, so it answers true even for a null object or a
  // number out of range.
  if (skipCheck) return true;
  if (!IsCdromDrive(n, cdrom)) return false;
  // A drive that did not open is not closed; past this point CloseDrive must run before returning.
  if (cdrom->OpenDrive(n + 1) != 0) return false;
  std::uint16_t state = 0;
  int audio = 0;
  cdrom->GetStatus(&state, &audio);
  cdrom->CloseDrive();
  return state != 2;
}

bool IsDiscPresent(int n, cdrom::cdrom_cl* cdrom) {
  const platform::Profile profile(kPcdforgeProductKey);
  return IsDiscPresent(n, cdrom, profile.GetProfileInt("Settings", "SkipDiscPresentCheck", 0) == 1);
}

std::string GetVolumeLabel(const std::string& path) {
  platform::VolumeInfo v;
  if (path.empty() || !platform::volumeInfo(path, v).isOk()) return {};
  return v.label;
}

std::uint32_t GetVolumeSerial(const std::string& path) {
  platform::VolumeInfo v;
  if (path.empty() || !platform::volumeInfo(path, v).isOk()) return 0;
  return v.serial;
}

std::string GetTempFolder() {
  std::string t = platform::temporaryDirectory().string();
  if (t.empty() || t.back() != '/') t += '/';
  return t;
}

std::size_t CharsToBytes(const std::string& text, std::size_t count) {
  std::size_t i = 0;
  while (count-- > 0 && i < text.size()) platform::decodeUtf8(text, i);
  return i;
}

std::string FormatDateTime(std::time_t t, const std::string& separator, const std::string& dateFormat,
                           const std::string& timeFormat) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  auto format = [&tm](const std::string& f) {
    char buf[128];
    // strftime answers 0 when the text does not fit and leaves the buffer undefined, so the string
    // is built from the returned length; that part is then empty.
    const std::size_t n = f.empty() ? 0 : std::strftime(buf, sizeof buf, f.c_str(), &tm);
    return std::string(buf, n);
  };
  return format(dateFormat) + separator + format(timeFormat);
}

std::vector<std::uint8_t> DecodePcdImage(ImagePack& image, int resolution, int format) {
  std::vector<std::uint8_t> dib;
  // The order matters: the area is checked once the resolution is set, and a failed Decode drops
  // whatever it had put into dib.
  if (image.Resolution() != resolution && image.SetResolution(resolution) != kOk) return {};
  if (image.GetArea().width() <= 0 || image.SetFormat(format) != kOk || image.Decode(&dib) != kOk) return {};
  return dib;
}

void PcdProgressCallback(std::uint32_t done, std::uint32_t total, void* progress) {
  if (!progress) return;
  // Step counts in 16 bits; larger totals are scaled down together with what is done.
  while (total > 0xFFFF) done >>= 1, total >>= 1;
  // done is limited to total before it is narrowed, since 65536 would otherwise wrap to 0. For
  // 70000 of 140000 the loop above leaves 17500 of 35000.
  static_cast<CStatusProgress*>(progress)->Step(static_cast<std::uint16_t>(std::min(done, total)),
                                                static_cast<std::uint16_t>(total));
}

bool SetRegDword(platform::RegKey& key, const std::string& name, std::uint32_t value) {
  return key.isOpen() && key.setDword(name, value).isOk();
}

bool SetRegString(platform::RegKey& key, const std::string& name, const char* text) {
  if (!key.isOpen()) return false;
  return text ? key.setString(name, text).isOk() : key.deleteValue(name).isOk();
}

}  // namespace photocd
