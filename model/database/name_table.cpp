#include "model/database/name_table.h"

namespace layoutdb {

NameTable::Folder* NameTable::findFolder(std::int32_t parent, bool make) {
  if (parent < -1) return nullptr;
  const auto at = static_cast<std::size_t>(parent) + 1;
  if (at < folderAt_.size() && folderAt_[at] >= 0) {
    lastParent_ = parent;
    lastFolder_ = folderAt_[at];
    return &folders_[static_cast<std::size_t>(lastFolder_)];
  }
  if (!make) return nullptr;
  // Half as much again as the number asks: directories come in rising numbers.
  if (at >= folderAt_.size()) folderAt_.resize(at + at / 2 + 64, -1);
  folderAt_[at] = static_cast<std::int32_t>(folders_.size());
  folders_.emplace_back();
  lastParent_ = parent;
  lastFolder_ = folderAt_[at];
  return &folders_.back();
}

void NameTable::growFolder(Folder& folder) {
  std::unique_ptr<Slot[]> old = std::move(folder.cells);
  const std::uint32_t oldSize = old ? folder.mask + 1 : 0;
  // Half full after growing, grown again at three quarters: a folder of 20 names takes three
  // tables (8, 16, 32 cells) where growing at half full took four and left it a quarter full.
  std::uint32_t size = 8;
  while (size < folder.live * 2) size *= 2;
  folder.cells = std::make_unique<Slot[]>(size);
  folder.mask = size - 1;
  folder.used = folder.live;
  for (std::uint32_t k = 0; k < oldSize; ++k) {
    const Slot& s = old[k];
    if (s.record < 0) continue;
    for (std::uint32_t i = s.hash & folder.mask;; i = (i + 1) & folder.mask) {
      if (folder.cells[i].record == kEmpty) {
        folder.cells[i] = s;
        break;
      }
    }
  }
}

void NameTable::insert(std::int32_t parent, std::uint32_t hash, std::int32_t record) {
  Folder* listed = folderOf(parent, true);
  if (!listed) return;  // no record has such a parent
  Folder& folder = *listed;
  if (!folder.cells || (folder.used + 1) * 4 > (folder.mask + 1) * 3) growFolder(folder);
  for (std::uint32_t i = hash & folder.mask;; i = (i + 1) & folder.mask) {
    Slot& s = folder.cells[i];
    if (s.record == kEmpty) {
      s = {hash, record};
      ++folder.used;
      ++folder.live;
      return;
    }
  }
}

bool NameTable::erase(std::int32_t parent, std::uint32_t hash, std::int32_t record) {
  Folder* folder = folderOf(parent, false);
  if (!folder || !folder->cells) return false;
  for (std::uint32_t i = hash & folder->mask;; i = (i + 1) & folder->mask) {
    Slot& s = folder->cells[i];
    if (s.record == kEmpty) return false;
    if (s.record == record && s.hash == hash) {
      s.record = kGone;
      if (--folder->live == 0) {
        // An emptied directory starts again without the marks of what was removed.
        folder->cells.reset();
        folder->mask = 0;
        folder->used = 0;
      }
      return true;
    }
  }
}

void NameTable::clear() {
  folders_.clear();
  folderAt_.clear();
  lastFolder_ = -1;
}

}  // namespace layoutdb
