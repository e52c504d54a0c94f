#pragma once
// A reserved address range: addresses fixed for the range's life, pages committed on demand.
// Reserve takes address space only; Commit makes pages readable and writable (zero-filled the
// first time); Decommit gives the memory back and makes the pages inaccessible again.
// Not thread-safe: the owner serialises its calls.
#include <cstddef>
#include <cstdint>

#include "platform/core/result.h"

namespace platform {

class ReservedRange {
 public:
  ReservedRange() = default;
  ~ReservedRange();
  ReservedRange(const ReservedRange&) = delete;
  ReservedRange& operator=(const ReservedRange&) = delete;
  ReservedRange(ReservedRange&& other) noexcept;
  ReservedRange& operator=(ReservedRange&& other) noexcept;

  static std::size_t pageSize();

  // Rounds up to whole pages; replaces nothing if reserved. With `alignment` (a power of two
  // above the page size) the range starts on a multiple of it.
  Result reserve(std::size_t bytes, std::size_t alignment = 0);
  // Asks the kernel to back the range with huge pages where it can (a range aligned to them and
  // committed in whole huge pages faults one in at a time); a kernel without them ignores it.
  // Kept across decommits.
  void preferHugePages();
  // The opposite: small pages only, even where the kernel would make huge ones of its own accord.
  // A fresh huge page can take far longer to make than the 512 small ones it stands for (a
  // virtual machine's host may have to find and clear it first). Kept across decommits.
  void preferSmallPages();
  // [offset, offset+bytes) rounded out to pages; must lie inside the reservation.
  Result commit(std::size_t offset, std::size_t bytes);
  Result decommit(std::size_t offset, std::size_t bytes);
  // For a range filled from its start: commits it and makes its pages at once (rather than one
  // fault each) up to at least `needed` bytes, growing `populated` (what is made so far). Up to
  // `hugeStep` it grows in doubling steps of small pages, so that a small user holds little
  // memory; past that in whole, aligned steps of `hugeStep`.
  Result populate(std::size_t& populated, std::size_t needed, std::size_t hugeStep);
  void release();

  std::uint8_t* base() const { return base_; }
  std::size_t size() const { return size_; }
  bool reserved() const { return base_ != nullptr; }

 private:
  enum class Pages : std::uint8_t { any, huge, small };
  void advise(std::uint8_t* at, std::size_t bytes) const;

  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  Pages pages_ = Pages::any;
};

}  // namespace platform
