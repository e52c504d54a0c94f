#pragma once
// The CD-i application files a Video CD may carry in \CDI, so that a CD-i player can play it: one
// list per installation, its start-up file named by the disc's application identifier. The
// player files belong to a third party and are not shipped; the default list points at the
// installation's data folder.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vcdforge {

enum CdiKind : std::uint8_t { kCdiStartup = 1, kCdiNormal = 2, kCdiRealTime = 3 };

struct CdiFileEntry {
  std::string path;
  std::uint8_t kind = kCdiNormal;
};

class CdiFileList {
 public:
  // The first start-up file's path; "" when the list has none.
  std::string GetStartupFile() const;
  // The index, or -1 when it is out of range or the entry is empty.
  int GetAt(int index, std::string& path, std::uint8_t& kind) const;
  int GetSize() const { return int(entries_.size()); }
  int Add(const std::string& path, std::uint8_t kind);
  int RemoveAt(int index);
  void RemoveAll() { entries_.clear(); }
  // Places the files from `start`; the sector after the last one (files missing or empty take none).
  std::uint32_t LayOut(std::uint32_t start);
  std::uint32_t StartSector() const { return start_; }
  // The seven player files in `folder`.
  void LoadDefaults(const std::string& folder);

  // Bytes per sector of a kind on the disc.
  static std::uint32_t SectorUnit(std::uint8_t kind) { return kind == kCdiRealTime ? 2332 : 2048; }

 private:
  std::vector<std::unique_ptr<CdiFileEntry>> entries_;
  std::uint32_t start_ = 0;
};

// The installation's folder of the player files, and whether the application is written by
// default: only when its start-up file is there.
std::string DefaultCdiFolder();
bool DefaultWriteCdiApplication(const std::string& folder);

}  // namespace vcdforge
