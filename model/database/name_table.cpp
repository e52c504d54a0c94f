#include "model/database/name_table.h"

#include <bit>

namespace layoutdb {

void NameTable::growParents() {
  std::vector<ParentSlot> old;
  old.swap(parents_);
  const std::size_t size = old.empty() ? 64 : old.size() * 2;
  parents_.assign(size, ParentSlot{});
  parentShift_ = 64 - std::countr_zero(size);
  for (const ParentSlot& s : old) {
    if (s.folder < 0) continue;
    for (std::size_t i = parentHome(s.parent);; i = (i + 1) & (size - 1)) {
      if (parents_[i].folder < 0) {
        parents_[i] = s;
        break;
      }
    }
  }
}

NameTable::Folder* NameTable::findFolder(std::int32_t parent, bool make) {
  if (parents_.empty()) {
    if (!make) return nullptr;
    growParents();
  }
  const std::size_t mask = parents_.size() - 1;
  for (std::size_t i = parentHome(parent);; i = (i + 1) & mask) {
    ParentSlot& s = parents_[i];
    if (s.folder >= 0 && s.parent == parent) {
      lastParent_ = parent;
      lastFolder_ = s.folder;
      return &folders_[static_cast<std::size_t>(s.folder)];
    }
    if (s.folder < 0) {
      if (!make) return nullptr;
      // Parents stay listed (a freed directory's number comes back), so the table never shrinks.
      if ((folders_.size() + 1) * 2 > parents_.size()) {
        growParents();
        return findFolder(parent, make);
      }
      s = {parent, static_cast<std::int32_t>(folders_.size())};
      folders_.emplace_back();
      lastParent_ = parent;
      lastFolder_ = s.folder;
      return &folders_.back();
    }
  }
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
  Folder& folder = *folderOf(parent, true);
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
  parents_.clear();
  parentShift_ = 64;
  lastFolder_ = -1;
}

}  // namespace layoutdb
