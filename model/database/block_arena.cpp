#include "model/database/block_arena.h"

#include <bit>

namespace layoutdb {

BlockArena::BlockArena(std::size_t reserve) : reserve_(reserve) {}

int BlockArena::sizeClass(std::size_t bytes, std::size_t& size) {
  constexpr std::size_t smallest = std::size_t(1) << kSmallestShift;
  if (bytes <= smallest) {
    size = smallest;
    return 0;
  }
  // Four sizes to each doubling: a block is at most a quarter larger than asked for.
  const int k = std::bit_width(bytes - 1) - 1;
  const std::size_t step = std::size_t(1) << (k - 2);
  const std::size_t quarters = (bytes + step - 1) / step;  // 5 to 8
  size = quarters * step;
  return 1 + (k - kSmallestShift) * 4 + static_cast<int>(quarters - 5);
}

void* BlockArena::allocate(std::size_t bytes) {
  if (bytes > (std::size_t(1) << kLargestShift)) return ::operator new(bytes);
  std::size_t size;
  const int c = sizeClass(bytes, size);
  if (FreeBlock* b = free_[c]) {
    free_[c] = b->next;
    return b;
  }
  if (reserve_) {
    // Reserved at the first block, after whatever its owner reserved first. Small pages, as the
    // record store's (see there).
    if (range_.reserve(reserve_, kMapStep).isOk()) range_.preferSmallPages();
    reserve_ = 0;
  }
  if (!range_.reserved() || size > range_.size() - used_) return ::operator new(bytes);
  if (!range_.populate(mapped_, used_ + size, kMakeStep).isOk()) return ::operator new(bytes);
  void* block = range_.base() + used_;
  used_ += size;
  return block;
}

void BlockArena::deallocate(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (!owns(block)) {
    ::operator delete(block);
    return;
  }
  auto* b = static_cast<FreeBlock*>(block);
  std::size_t size;
  const int c = sizeClass(bytes, size);
  b->next = free_[c];
  free_[c] = b;
}

}  // namespace layoutdb
