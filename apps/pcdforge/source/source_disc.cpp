/*
 * Detects which kind of picture source a folder holds and reads two of the kinds, Photo CD discs
 * and folders of image packs. DetectSourceDisc picks the reader; its constructor opens what it
 * needs and fills the public fields. In both readers here imageCount stays 0 until images are
 * found, so after a failure InRange refuses every number. Image names are relative: ImagePath puts
 * rootPath and imageDirectory in front and lets FindNoCase find the real spelling, and size and
 * time come from that file. Messages go through one program-wide sink behind a mutex.
 */
#include "apps/pcdforge/source/source_disc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "apps/pcdforge/helpers/helpers.h"
#include "apps/pcdforge/source/catalog.h"
#include "apps/pcdforge/source/stock_library.h"
#include "formats/photocd/photocd.h"
#include "platform/core/text.h"

namespace photocd {
namespace fs = std::filesystem;

namespace {

// Built on first use, so a call made while other static objects are still being constructed finds
// a ready mutex.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
SourceMessageSink& sink() {
  static SourceMessageSink s;
  return s;
}

bool equalNoCase(const std::string& a, const std::string& b) {
  return platform::upperAscii(a) == platform::upperAscii(b);
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// An empty path, which is how ImagePath says "not found", is false without asking the system.
bool statOf(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

}  // namespace

void SetSourceMessageSink(SourceMessageSink s) {
  std::scoped_lock l(sinkMutex());
  sink() = std::move(s);
}

// The sink is copied under the lock and called after it is released; a sink that shows another
// message or sets a new sink would otherwise block on the same mutex. With no sink set the message
// is dropped.
void ShowSourceMessage(unsigned id, const std::string& text) {
  SourceMessageSink s;
  {
    std::scoped_lock l(sinkMutex());
    s = sink();
  }
  if (s) s(id, text);
}

VolumeFacts SystemVolumeFacts() {
  return [](const std::string& root, platform::VolumeInfo& out) { return platform::volumeInfo(root, out).isOk(); };
}

// Takes one part at a time and keeps the spelling found on disc: "PHOTO_CD/INFO.PCD" may come back
// ending in "photo_cd/info.pcd". A folder is only scanned when the exact name is missing.
std::string FindNoCase(const std::string& root, const std::string& relative) {
  fs::path at = root;
  std::error_code ec;
  std::size_t i = 0;
  while (i <= relative.size()) {
    std::size_t j = relative.find_first_of("/\\", i);
    if (j == std::string::npos) j = relative.size();
    const std::string part = relative.substr(i, j - i);
    i = j + 1;
    // Leading, doubled and trailing separators give empty parts. Skipping them means an empty
    // `relative` returns the root itself.
    if (part.empty()) continue;
    if (fs::exists(at / part, ec)) {
      at /= part;
      continue;
    }
    fs::path found;
    // The error code overloads keep an unreadable folder from throwing; it counts as a missing
    // part. If several names differ only in case, the first one the folder lists wins.
    for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec))
      if (equalNoCase(it->path().filename().string(), part)) {
        found = it->path();
        break;
      }
    if (found.empty()) return {};
    at = found;
  }
  return at.string();
}

std::string ShownImageName(int kind, const std::string& rootPath, const std::string& name) {
  if (kind != CSourceDisc::pcdFolder || rootPath.empty()) return name;
  return rootPath.back() == '/' ? rootPath + name : rootPath + "/" + name;
}

// ".." is refused anywhere in the name, so "a..b.pcd" is turned down too.
bool IsSafeImageName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

// GetImageName is virtual, so the name comes from the actual source. A folder source leaves
// imageDirectory empty and carries the subfolder in the name.
std::string CSourceDisc::ImagePath(int n) const {
  std::string name;
  if (!InRange(n) || !GetImageName(n, name)) return {};
  return FindNoCase(rootPath, imageDirectory + name);
}

std::uint64_t CSourceDisc::GetImageSize(int n) const {
  struct stat st {};
  return statOf(ImagePath(n), st) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::time_t CSourceDisc::GetImageTime(int n) const {
  struct stat st {};
  return statOf(ImagePath(n), st) ? st.st_mtime : 0;
}

// rootPath must be set before this call. When the facts cannot be had, label and serial keep their
// earlier values.
void CSourceDisc::takeVolumeFacts(const VolumeFacts& facts) {
  platform::VolumeInfo v;
  if (facts && facts(rootPath, v)) {
    volumeLabel = v.label;
    volumeSerial = v.serial;
  }
}

// Photo CD discs.

CPhotoCdDisc::CPhotoCdDisc(const std::string& root, int overviewResolution, const VolumeFacts& facts) {
  rootPath = withSlash(root);
  const std::string info = FindNoCase(rootPath, "PHOTO_CD/INFO.PCD");
  DiscInfoRecord record{};
  // Failure here leaves kind at none and imageCount at 0, so the object exists but offers no
  // images.
  if (info.empty() || ReadDiscInfo(info, &record) != kOk || std::memcmp(record.data(), "PHOTO_CD", 8) != 0) {
    ShowSourceMessage(20, "An error occurred accessing the PhotoCD disc's images.");
    return;
  }
  std::copy(record.begin(), record.end(), record_.begin());
  // Ends the 12-character text at offsets 10 to 21 with a zero.
  record_[22] = 0;
  // From here on the source counts as a Photo CD, even if the overview file below cannot be opened
  // and no image is offered.
  kind = photoCd;
  formatName = "Photo CD";
  infoDirectory = "PHOTO_CD/";
  infoFile = "INFO.PCD";
  const std::string images = FindNoCase(rootPath, "PHOTO_CD/IMAGES");
  // FindNoCase keeps rootPath as the front of its result, so cutting that length leaves the
  // relative part: "/cd/photo_cd/images" with root "/cd/" gives "photo_cd/images/".
  imageDirectory = images.empty() ? "PHOTO_CD/IMAGES/" : withSlash(images.substr(rootPath.size()));
  const std::string overview = FindNoCase(rootPath, "PHOTO_CD/OVERVIEW.PCD");
  sourcePath = overview.empty() ? rootPath + "PHOTO_CD/overview.pcd" : overview;
  takeVolumeFacts(facts);
  if (overview.empty() || OverviewPack::Open(overview, &overview_) != kOk) {
    // GetThumbnail and SetThumbnailResolution take a null overview_ as "no overview", so nothing
    // half opened may stay in it.
    overview_.reset();
    ShowSourceMessage(22, "An error occurred accessing the PhotoCD overview file.");
    return;
  }
  if (SetThumbnailResolution(overviewResolution) == 0) {
    // The count is stored low byte first: bytes 0x2C and 0x01 give 300. It is taken only once the
    // resolution has been accepted.
    imageCount = static_cast<std::uint16_t>(record_[32] | record_[33] << 8);
    if (imageCount) maxThumbnailSide = 96;
  }
}

CPhotoCdDisc::~CPhotoCdDisc() = default;

int CPhotoCdDisc::SetThumbnailResolution(int flag) {
  if (flag < 0 || !overview_) return -1;
  // The pack is only asked to switch when the resolution really changes.
  if (overview_->Resolution() != flag && overview_->SetResolution(flag) != kOk) {
    ShowSourceMessage(22, "An error occurred accessing the PhotoCD overview file.");
    return -1;
  }
  return 0;
}

std::unique_ptr<CDib> CPhotoCdDisc::GetThumbnail(int n) {
  if (!InRange(n) || !overview_) return nullptr;
  auto dib = std::make_unique<CDib>(*overview_, n);
  // A dib of length 0 holds no picture and is answered as null, so callers have one failure to
  // test.
  return dib->Length() ? std::move(dib) : nullptr;
}

bool CPhotoCdDisc::GetImageName(int n, std::string& out) const {
  if (!InRange(n)) return false;
  char name[16];
  // Pads to four digits: 7 gives "IMG0007.PCD". Above 9999 a fifth digit appears, which still fits
  // the 16 bytes.
  std::snprintf(name, sizeof name, "IMG%.4d.PCD", n);
  out = name;
  return true;
}

int CPhotoCdDisc::FindImage(const std::string& name) const {
  if (name.compare(0, 3, "img") != 0) return -1;
  long n = 0;
  std::size_t i = 3;
  // The bound on n stops the loop at 999999 at the latest, far from overflow however many digits
  // follow.
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && n < 100000)
    n = n * 10 + (name[i++] - '0');
  // At least one digit is needed, and what follows the digits is ignored: "img0012.pcd" gives 12
  // on a disc with 12 or more images.
  return i > 3 && n >= 1 && n <= imageCount ? static_cast<int>(n) : -1;
}

std::uint32_t CPhotoCdDisc::GetDiscInfo(int item, std::string& out) const {
  switch (item) {
    case 0:
      out.assign(reinterpret_cast<const char*>(&record_[10]), strnlen(reinterpret_cast<const char*>(&record_[10]), 12));
      return 0;
    // Four bytes, lowest first. The top one is widened to unsigned before the shift, so a value of
    // 0x80 or more does not run into the sign bit of an int.
    case 1: return record_[24] | record_[25] << 8 | record_[26] << 16 | std::uint32_t(record_[27]) << 24;
    case 2: out = "PHOTO_CD"; return 0;
    case 3: out = volumeLabel; return 0;
    default: return 0;
  }
}

// Folders of image packs.

CPcdFolderSource::CPcdFolderSource(const std::string& folderIn, const std::vector<std::string>& names,
                                   const VolumeFacts& facts) {
  std::error_code ec;
  // An empty or missing folder leaves a source of kind none without images.
  if (folderIn.empty() || !fs::exists(folderIn, ec)) return;
  kind = pcdFolder;
  formatName = "PCD File";
  infoDirectory = ".";
  std::string folder = withSlash(fs::absolute(folderIn, ec).lexically_normal().string());
  rootPath = withSlash(GetPathRoot(folder));
  // The folder below the volume root: with root "/mnt/usb/" and folder "/mnt/usb/pics/" this is
  // "pics/". It is empty when the folder is the root itself.
  folder_ = !rootPath.empty() && rootPath.size() < folder.size() ? folder.substr(rootPath.size()) : std::string();
  platform::VolumeInfo v;
  // Done here instead of through takeVolumeFacts because the network name is needed as well.
  if (facts && facts(rootPath, v)) {
    volumeLabel = v.label;
    volumeSerial = v.serial;
    if (v.remote) networkName = v.networkName.empty() ? v.source : v.networkName;
  }
  char serial[16];
  // Two groups of four hex digits: 0x1234ABCD becomes "1234-ABCD".
  std::snprintf(serial, sizeof serial, "%.2X%.2X-%.2X%.2X", volumeSerial >> 24 & 0xFF, volumeSerial >> 16 & 0xFF,
                volumeSerial >> 8 & 0xFF, volumeSerial & 0xFF);
  serialText_ = serial;
  if (names.empty()) {
    search(folder_);
  } else {
    for (const std::string& name : names) {
      if (!IsSafeImageName(name)) continue;
      const std::string full = rootPath + folder_ + name;
      // A chosen folder is searched with its subfolders; a chosen file is taken whatever its
      // extension.
      if (fs::is_directory(full, ec))
        search(folder_ + name + "/");
      else if (fs::exists(full, ec))
        entries_.push_back({name, folder_});
    }
  }
  // imageCount has 16 bits, so entries past 65535 stay in the list but get no number.
  imageCount = static_cast<std::uint16_t>(std::min<std::size_t>(entries_.size(), 0xFFFF));
  if (imageCount)
    maxThumbnailSide = 124;
  else
    networkName.clear();
}

// Breadth first; names in byte order within a folder, so the order does not depend on the file
// system.
void CPcdFolderSource::search(const std::string& start) {
  std::deque<std::string> queue{start};
  std::error_code ec;
  // The limit is tested once per folder, so the last folder read may go beyond it; the constructor
  // caps the count.
  while (!queue.empty() && entries_.size() < 0xFFFF) {
    const std::string folder = queue.front();
    queue.pop_front();
    std::vector<std::string> names;
    for (fs::directory_iterator it(rootPath + folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Names starting with a dot are left out, files and folders alike.
      if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string full = rootPath + folder + name;
      if (fs::is_directory(full, ec)) {
        // Queued folders are relative to rootPath and end in "/", the form that both the next
        // round and Entry::directory need.
        queue.push_back(folder + name + "/");
      } else if (name.size() >= 4 && platform::upperAscii(name.substr(name.size() - 4)) == ".PCD" &&
                 IsSafeImageName(name)) {
        entries_.push_back({name, folder});
      }
    }
  }
}

bool CPcdFolderSource::GetImageName(int n, std::string& out) const {
  if (!InRange(n)) return false;
  out = entries_[n - 1].directory + entries_[n - 1].name;
  return true;
}

// The whole relative name must match, case included. Not found is 0 here, while CPhotoCdDisc
// answers -1.
int CPcdFolderSource::FindImage(const std::string& name) const {
  for (std::size_t i = 0; i < entries_.size() && i < imageCount; ++i)
    if (entries_[i].directory + entries_[i].name == name) return static_cast<int>(i + 1);
  return 0;
}

// Item 1 answers 0, as a folder has no creation time to give.
std::uint32_t CPcdFolderSource::GetDiscInfo(int item, std::string& out) const {
  if (item == 0 || item == 2)
    out = serialText_;
  else if (item == 3)
    out = volumeLabel;
  return 0;
}

std::unique_ptr<CDib> CPcdFolderSource::GetThumbnail(int n) {
  if (!InRange(n) || entries_[n - 1].name.empty()) return nullptr;
  std::unique_ptr<ImagePack> pack;
  if (ImagePack::Open(rootPath + entries_[n - 1].directory + entries_[n - 1].name, &pack) != kOk) return nullptr;
  std::array<std::uint8_t, 356> info{};
  if (pack->GetInfo(&info) != kOk) {
    ShowSourceMessage(30, "An error occured accessing the PhotoCD image file");
    return nullptr;
  }
  const CDib full(*pack, 1, kFormatPalette);
  if (full.Length() == 0) return nullptr;
  const bool wide = full.Width() > full.Height();
  // Landscape pictures become 124 by 82, upright and square ones 61 by 92. With 8 bits the colour
  // table is taken from behind the 40-byte header.
  auto thumb = std::make_unique<CDib>(wide ? 124 : 61, wide ? 82 : 92, full.BitCount(),
                                      full.BitCount() == 8 ? full.Data() + 40 : nullptr, false);
  thumb->StretchCopyFrom(full, nullptr);
  return thumb->Length() ? std::move(thumb) : nullptr;
}

// Detection.

int DetectSourceDisc(std::string& root, std::unique_ptr<CSourceDisc>* out, int thumbnailMode, CDiscSelector* selector,
                     const VolumeFacts& facts) {
  const std::string r = withSlash(root);
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(r, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // ".TQL" may stand anywhere in the name and in either case, so "a.tql.bak" matches as well.
    if (platform::upperAscii(name).find(".TQL") != std::string::npos && it->is_regular_file(ec)) names.push_back(name);
  }
  // Sorting makes the choice among several catalogues independent of the order in which the file
  // system lists them.
  std::sort(names.begin(), names.end());
  if (!names.empty()) {
    // `root` now names the file, so the folder is passed on from `r`. The kind is answered from
    // the file's presence alone; the reader may still turn out to have no images.
    root = r + names.front();
    if (out) *out = std::make_unique<CCatalogDisc>(r, root, selector, nullptr, facts);
    return CSourceDisc::catalog;
  }
  if (const std::string library = FindNoCase(r, "LIBRARY/QVBMP.DBF"); !library.empty()) {
    root = library;
    if (out) *out = std::make_unique<CStockLibraryDisc>(r, library, selector, nullptr, facts);
    return CSourceDisc::stockLibrary;
  }
  if (const std::string info = FindNoCase(r, "PHOTO_CD/INFO.PCD"); !info.empty()) {
    root = info;
    if (out) *out = std::make_unique<CPhotoCdDisc>(r, thumbnailMode == 3 ? 1 : 0, facts);
    return CSourceDisc::photoCd;
  }
  // Nothing matched: `root` and `out` are untouched. A plain folder of image packs ends here too,
  // since pcdFolder is not detected.
  return CSourceDisc::none;
}

}  // namespace photocd
