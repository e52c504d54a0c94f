#pragma once
// NameTable: record numbers by a 64-bit name key, several records to a key. Open addressing in
// one array, so that a look-up costs about one cache miss. Used under the database's node lock.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace layoutdb {

class NameTable {
 public:
  void insert(std::uint64_t key, std::int32_t record);
  // False when that record is not listed under that key.
  bool erase(std::uint64_t key, std::int32_t record);
  void clear();
  // Calls f(record) for each record of the key until f returns true.
  template <class F>
  void find(std::uint64_t key, F f) const {
    if (slots_.empty()) return;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.record == kEmpty) return;
      if (s.record != kGone && s.key == key && f(s.record)) return;
    }
  }

 private:
  static constexpr std::int32_t kEmpty = -1;
  static constexpr std::int32_t kGone = -2;
  struct Slot {
    std::uint64_t key = 0;
    std::int32_t record = kEmpty;
  };
  std::size_t home(std::uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return static_cast<std::size_t>(key) & mask_;
  }
  void grow();

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;  // live and gone slots
};

}  // namespace layoutdb
