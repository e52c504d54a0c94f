#include "model/database/name_table.h"

namespace layoutdb {

void NameTable::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  std::size_t live = 0;
  for (const Slot& s : old) live += s.record >= 0;
  std::size_t size = 64;
  while (size < live * 4) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  used_ = 0;
  for (const Slot& s : old)
    if (s.record >= 0) insert(s.key, s.record);
}

void NameTable::insert(std::uint64_t key, std::int32_t record) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  for (std::size_t i = home(key);; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.record == kEmpty) {
      s = {key, record};
      ++used_;
      return;
    }
  }
}

bool NameTable::erase(std::uint64_t key, std::int32_t record) {
  if (slots_.empty()) return false;
  for (std::size_t i = home(key);; i = (i + 1) & mask_) {
    Slot& s = slots_[i];
    if (s.record == kEmpty) return false;
    if (s.record == record && s.key == key) {
      s.record = kGone;
      return true;
    }
  }
}

void NameTable::clear() {
  slots_.clear();
  mask_ = 0;
  used_ = 0;
}

}  // namespace layoutdb
