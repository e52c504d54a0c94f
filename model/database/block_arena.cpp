#include "model/database/block_arena.h"

#include <bit>

#include <sys/mman.h>

namespace layoutdb {

BlockArena::BlockArena(std::size_t reserve) {
  if (range_.reserve(reserve, kMapStep).isOk()) range_.preferHugePages();
}

int BlockArena::sizeClass(std::size_t bytes) {
  const int shift = bytes <= (std::size_t(1) << kSmallestShift) ? kSmallestShift : std::bit_width(bytes - 1);
  return shift - kSmallestShift;
}

void* BlockArena::allocate(std::size_t bytes) {
  if (bytes > (std::size_t(1) << kLargestShift)) return ::operator new(bytes);
  const int c = sizeClass(bytes);
  if (FreeBlock* b = free_[c]) {
    free_[c] = b->next;
    return b;
  }
  const std::size_t size = std::size_t(1) << (c + kSmallestShift);
  if (!range_.reserved() || size > range_.size() - used_) return ::operator new(bytes);
  if (used_ + size > mapped_) {
    // A small arena stays small: huge pages only past the first one.
    const std::size_t want = used_ + size, step = kMapStep;
    const std::size_t end = std::min((want + step - 1) / step * step, range_.size());
    if (!range_.commit(mapped_, end - mapped_).isOk()) return ::operator new(bytes);
#ifdef MADV_POPULATE_WRITE
    (void)madvise(range_.base() + mapped_, end - mapped_, MADV_POPULATE_WRITE);
#endif
    mapped_ = end;
  }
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
  const int c = sizeClass(bytes);
  b->next = free_[c];
  free_[c] = b;
}

}  // namespace layoutdb
