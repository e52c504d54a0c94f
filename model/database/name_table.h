#pragma once
// NameTable: record numbers by parent and a 32-bit name hash, several records to a key. Each
// parent has a small open-addressing table of its own, so that the names of the directory being
// filled stay in a few cache lines, and the parents are found by their record numbers in a plain
// array (numbers are handed out in turn: the folders being filled lie side by side in it, where a
// hash table had a cache miss for each). Used under the database's node lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace layoutdb {

class NameTable {
 public:
  void insert(std::int32_t parent, std::uint32_t hash, std::int32_t record);
  // False when that record is not listed under that key.
  bool erase(std::int32_t parent, std::uint32_t hash, std::int32_t record);
  void clear();
  // Whether some record is listed under that parent.
  bool holds(std::int32_t parent) {
    const Folder* folder = folderOf(parent, false);
    return folder && folder->live != 0;
  }
  // Calls f(record) for each record of the key until f returns true.
  template <class F>
  void find(std::int32_t parent, std::uint32_t hash, F f) {
    const Folder* folder = folderOf(parent, false);
    if (!folder || !folder->cells) return;
    for (std::uint32_t i = hash & folder->mask;; i = (i + 1) & folder->mask) {
      const Slot& s = folder->cells[i];
      if (s.record == kEmpty) return;
      if (s.record != kGone && s.hash == hash && f(s.record)) return;
    }
  }

 private:
  static constexpr std::int32_t kEmpty = -1;
  static constexpr std::int32_t kGone = -2;
  struct Slot {
    std::uint32_t hash = 0;
    std::int32_t record = kEmpty;
  };
  struct Folder {
    std::unique_ptr<Slot[]> cells;
    std::uint32_t mask = 0;
    std::uint32_t used = 0;  // live and gone cells
    std::uint32_t live = 0;
  };
  // The directory being filled is asked for again and again: that look-up is made inline.
  Folder* folderOf(std::int32_t parent, bool make) {
    if (lastFolder_ >= 0 && lastParent_ == parent) return &folders_[static_cast<std::size_t>(lastFolder_)];
    return findFolder(parent, make);
  }
  Folder* findFolder(std::int32_t parent, bool make);
  static void growFolder(Folder& folder);

  std::vector<Folder> folders_;
  // By parent number + 1 (the root's parent is -1): its index in folders_, -1 for none. Parents
  // stay listed (a freed directory's number comes back).
  std::vector<std::int32_t> folderAt_;
  std::int32_t lastParent_ = 0;
  std::int32_t lastFolder_ = -1;  // folders_ index of lastParent_, -1: none
};

}  // namespace layoutdb
