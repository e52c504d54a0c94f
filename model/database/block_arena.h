#pragma once
// BlockArena: blocks of four sizes to each power of two, carved from one reserved address range
// that is mapped 512 KiB at a time, so that the memory behind many small arrays that grow together
// is made 128 pages per call rather than one per fault (small pages: a fresh huge page can cost
// far more than they do). Freed blocks are kept by size and handed out again; the memory goes back when the arena goes.
// Blocks above the largest size, and every block once the range is used up (or could not be reserved), come from
// operator new. Not thread-safe: the owner serialises its calls.
#include <cstddef>
#include <new>
#include <type_traits>

#include "platform/core/reserved_range.h"

namespace layoutdb {

class BlockArena {
 public:
  explicit BlockArena(std::size_t reserve);
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;

  void* allocate(std::size_t bytes);
  void deallocate(void* block, std::size_t bytes) noexcept;

 private:
  static constexpr int kSmallestShift = 6;                       // 64 bytes
  static constexpr int kLargestShift = 20;                       // 1 MiB
  static constexpr std::size_t kMapStep = std::size_t(2) << 20;  // the range's alignment
  // Memory made per call: a larger step only leaves more made and unused at the end.
  static constexpr std::size_t kMakeStep = std::size_t(512) << 10;
  // The class of a block of `bytes` and the size of its blocks.
  static int sizeClass(std::size_t bytes, std::size_t& size);
  bool owns(const void* block) const {
    const auto* p = static_cast<const std::byte*>(block);
    const auto* base = reinterpret_cast<const std::byte*>(range_.base());
    return base && p >= base && p < base + used_;
  }

  std::size_t reserve_;  // still to be reserved
  platform::ReservedRange range_;
  std::size_t used_ = 0, mapped_ = 0;
  struct FreeBlock {
    FreeBlock* next;
  };
  FreeBlock* free_[1 + (kLargestShift - kSmallestShift) * 4] = {};
};

// A standard allocator over an arena (operator new without one).
template <class T>
struct ArenaAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  BlockArena* arena = nullptr;

  ArenaAllocator() = default;
  explicit ArenaAllocator(BlockArena* a) : arena(a) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(arena ? arena->allocate(n * sizeof(T)) : ::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena)
      arena->deallocate(p, n * sizeof(T));
    else
      ::operator delete(p);
  }
  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const {
    return arena == other.arena;
  }
};

}  // namespace layoutdb
