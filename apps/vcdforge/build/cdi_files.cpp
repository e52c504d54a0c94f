/*
 * Keeps an ordered list of CD-i files with their kinds and works out how many disc sectors they
 * fill. LayOut measures the files when it is called, so its result goes stale once the list or a
 * file changes.
 */
#include "apps/vcdforge/build/cdi_files.h"

#include "apps/vcdforge/model/drives.h"
#include "platform/core/paths.h"

namespace vcdforge {

std::string CdiFileList::GetStartupFile() const {
  for (const auto& e : entries_)
    if (e && e->kind == kCdiStartup) return e->path;
  return {};
}

int CdiFileList::GetAt(int index, std::string& path, std::uint8_t& kind) const {
  // On -1, path and kind keep the caller's values.
  if (index < 0 || index >= GetSize() || !entries_[std::size_t(index)]) return -1;
  path = entries_[std::size_t(index)]->path;
  kind = entries_[std::size_t(index)]->kind;
  return index;
}

int CdiFileList::Add(const std::string& path, std::uint8_t kind) {
  entries_.push_back(std::make_unique<CdiFileEntry>(CdiFileEntry{path, kind}));
  return GetSize() - 1;
}

int CdiFileList::RemoveAt(int index) {
  if (index < 0 || index >= GetSize()) return -1;
  // Later entries move down one, so the returned index now names the next entry, if there is one.
  entries_.erase(entries_.begin() + index);
  return index;
}

std::uint32_t CdiFileList::LayOut(std::uint32_t start) {
  start_ = start;
  std::uint64_t next = start;
  for (const auto& e : entries_) {
    if (!e) continue;
    const std::uint64_t size = GetFileSize(e->path);
    const std::uint32_t unit = SectorUnit(e->kind);
    // Rounds up to whole sectors: 2049 bytes of a normal file give (2049 + 2047) / 2048 = 2.
    next += (size + unit - 1) / unit;
  }
  return std::uint32_t(next);
}

void CdiFileList::LoadDefaults(const std::string& folder) {
  RemoveAll();
  static const char* const kTable[] = {"cdi_vcd.app,1",  "cdi_font.fnt,2", "cdi_cc.fnt,2", "cdi_pvol.dat,2",
                                       "cdi_nvol.dat,2", "cdi_a32.rtf,3",  "cdi_bum.dat,3"};
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // Cuts the comma and the single kind digit off the row: "cdi_vcd.app,1" adds cdi_vcd.app with
  // kind 1.
  for (const std::string row : kTable) Add(dir + row.substr(0, row.size() - 2), std::uint8_t(row.back() - '0'));
}

std::string DefaultCdiFolder() { return (platform::dataRoot() / "vcdforge" / "CDI").string(); }

bool DefaultWriteCdiApplication(const std::string& folder) { return GetFileSize(folder + "/cdi_vcd.app") > 0; }

}  // namespace vcdforge
