/*
 * Manages one block of address space through mmap: reserve maps it inaccessible, commit opens
 * pages with mprotect, and decommit replaces them with fresh inaccessible ones. Commit and
 * decommit share pageSpan, which checks a request against the reservation and widens it to whole
 * pages, while populate builds on commit for a range filled from its start. A non-null base_ marks
 * a live reservation, so reserve must succeed before those three can do any work. The page-size
 * preference lives in pages_ until release clears it.
 */
#include "platform/core/reserved_range.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform {

std::size_t ReservedRange::pageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

ReservedRange::~ReservedRange() { release(); }

ReservedRange::ReservedRange(ReservedRange&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      pages_(std::exchange(other.pages_, Pages::any)) {}

// Releases the current mapping first, since overwriting base_ would leak it; the self check keeps
// that release from unmapping the very range being moved.
ReservedRange& ReservedRange::operator=(ReservedRange&& other) noexcept {
  if (this != &other) {
    release();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    pages_ = std::exchange(other.pages_, Pages::any);
  }
  return *this;
}

Result ReservedRange::reserve(std::size_t bytes, std::size_t alignment) {
  if (base_) return Result::error(Errc::busy, "range already reserved");
  if (bytes == 0) return Result::error(Errc::invalidArgument, "empty reservation");
  const std::size_t page = pageSize();
  // mmap already returns page-aligned addresses, so smaller alignments need no extra room; 0 also
  // passes the power-of-two test below.
  if (alignment <= page) alignment = 0;
  if (alignment & (alignment - 1)) return Result::error(Errc::invalidArgument, "alignment not a power of two");
  const std::size_t size = (bytes + page - 1) / page * page;
  if (size > SIZE_MAX - alignment) return Result::error(Errc::invalidArgument, "reservation too large");
  // Aligned: reserved with room to spare, then the ends outside the aligned range given back.
  const std::size_t span = size + alignment;
  void* p = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return Result::ioError("reserve", errno);
  auto* start = static_cast<std::uint8_t*>(p);
  if (alignment) {
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    // With an alignment of 0x200000 and a start 0x50000 past a multiple, head is 0x1B0000 and the
    // tail 0x50000; an aligned start gives head 0 and a tail of the full alignment.
    const std::size_t head = (alignment - at % alignment) % alignment;
    if (head) munmap(start, head);
    if (alignment - head) munmap(start + head + size, alignment - head);
    start += head;
  }
  base_ = start;
  size_ = size;
  return Result::ok();
}

void ReservedRange::advise(std::uint8_t* at, std::size_t bytes) const {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  // A kernel without huge pages refuses either: nothing changes.
  if (pages_ != Pages::any) (void)madvise(at, bytes, pages_ == Pages::huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)at;
  (void)bytes;
#endif
}

void ReservedRange::preferHugePages() {
  pages_ = Pages::huge;
  if (base_) advise(base_, size_);
}

void ReservedRange::preferSmallPages() {
  pages_ = Pages::small;
  if (base_) advise(base_, size_);
}

namespace {
bool pageSpan(std::size_t offset, std::size_t bytes, std::size_t size, std::size_t& first, std::size_t& len) {
  const std::size_t page = ReservedRange::pageSize();
  // Comparing with size - offset avoids overflow in offset + bytes, and the test before it keeps
  // that subtraction from wrapping.
  if (bytes == 0 || offset > size || bytes > size - offset) return false;
  first = offset / page * page;
  // With 4096-byte pages, offset 5000 and 100 bytes give first 4096, end 8192 and len 4096.
  const std::size_t end = (offset + bytes + page - 1) / page * page;
  len = end - first;
  return true;
}
}  // namespace

Result ReservedRange::commit(std::size_t offset, std::size_t bytes) {
  std::size_t first, len;
  if (!base_ || !pageSpan(offset, bytes, size_, first, len))
    return Result::error(Errc::outOfRange, "commit outside the reserved range");
  if (mprotect(base_ + first, len, PROT_READ | PROT_WRITE) != 0) return Result::ioError("commit", errno);
  return Result::ok();
}

// Rounding outward means that bytes sharing the first or last page are discarded too, even outside
// the requested range.
Result ReservedRange::decommit(std::size_t offset, std::size_t bytes) {
  std::size_t first, len;
  if (!base_ || !pageSpan(offset, bytes, size_, first, len))
    return Result::error(Errc::outOfRange, "decommit outside the reserved range");
  // Fresh anonymous pages in place: the memory goes back and the next commit sees zeros.
  void* p = mmap(base_ + first, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) return Result::ioError("decommit", errno);
  advise(base_ + first, len);  // the fresh mapping does not inherit the advice
  return Result::ok();
}

Result ReservedRange::populate(std::size_t& populated, std::size_t needed, std::size_t hugeStep) {
  if (needed <= populated) return Result::ok();
  if (!base_ || needed > size_) return Result::error(Errc::outOfRange, "populate beyond the reserved range");
  constexpr std::size_t kFirstStep = std::size_t(512) << 10;
  std::size_t end;
  if (needed <= hugeStep) {
    end = (needed + kFirstStep - 1) / kFirstStep * kFirstStep;
  } else {
    end = (needed + hugeStep - 1) / hugeStep * hugeStep;
  }
  // A reservation need not be a multiple of the step, so the end is clamped; it still covers
  // needed, which was checked against size_.
  end = std::min(end, size_);
  if (Result r = commit(populated, end - populated); !r.isOk()) return r;
#ifdef MADV_POPULATE_WRITE
  // A kernel without the call leaves the pages to the faults.
  (void)madvise(base_ + populated, end - populated, MADV_POPULATE_WRITE);
#endif
  // Advanced only after commit succeeds, so a failed call can be repeated from the same place.
  populated = end;
  return Result::ok();
}

void ReservedRange::release() {
  if (base_) munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
  pages_ = Pages::any;
}

}  // namespace platform
