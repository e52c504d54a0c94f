/*
 * Hands out 32-bit numbers that stand for pointers, in two independent ways. The handle table
 * packs a slot index and that slot's generation into a number, and removal advances the generation
 * so that old numbers stop matching. The range functions keep a separate map under its own mutex,
 * giving a block a 32-bit base and turning addresses inside it back into pointers. Neither part
 * frees the memory, and both drop their lock before returning, so callers must keep the object
 * alive while they use the pointer.
 */
#include "platform/core/handle_table.h"

#include <mutex>

#include <map>

#include <algorithm>

namespace platform {

namespace {
std::uint32_t slotOf(std::uint32_t handle) { return handle & HandleTable::kSlotMask; }
std::uint32_t generationOf(std::uint32_t handle) { return handle >> HandleTable::kSlotBits; }
}  // namespace

HandleTable& HandleTable::process() {
  // Never destroyed: static destructors of loaded libraries still remove handles at exit.
  static HandleTable* table = new HandleTable;
  return *table;
}

std::uint32_t HandleTable::insert(void* p, const std::type_info& type, std::size_t length) {
  if (!p) return 0;
  std::lock_guard g(m_);
  std::uint32_t slot;
  // Released slots are reused oldest first, which spreads reuse over the whole queue; the table
  // grows only when none is waiting.
  if (!free_.empty()) {
    slot = free_.front();
    free_.pop_front();
  } else if (slots_.size() <= kSlotMask) {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    return 0;  // every number has been given out once
  }
  Slot& s = slots_[slot];
  s.p = p;
  s.type = &type;
  s.length = length;
  s.live = true;
  ++live_;
  return (s.generation << kSlotBits) | slot;
}

// Callers hold m_ already.
const HandleTable::Slot* HandleTable::liveSlot(std::uint32_t handle, const std::type_info& type) const {
  const std::uint32_t slot = slotOf(handle);
  if (slot == 0 || slot >= slots_.size()) return nullptr;
  const Slot& s = slots_[slot];
  // The live test comes first because a removed slot has a null type.
  if (!s.live || s.generation != generationOf(handle) || *s.type != type) return nullptr;
  return &s;
}

void* HandleTable::find(std::uint32_t handle, const std::type_info& type, std::size_t elementSize, std::size_t offset,
                        std::size_t count) const {
  std::lock_guard g(m_);
  const Slot* s = liveSlot(handle, type);
  // Testing offset first keeps the subtraction from wrapping. With length 10, offset 8 allows a
  // count of 2 but not 3.
  if (!s || offset > s->length || count > s->length - offset) return nullptr;
  return static_cast<unsigned char*>(s->p) + offset * elementSize;
}

void* HandleTable::findRange(std::uint32_t handle, const std::type_info& type, std::size_t& length) const {
  std::lock_guard g(m_);
  const Slot* s = liveSlot(handle, type);
  if (!s) return nullptr;
  length = s->length;
  return s->p;
}

void HandleTable::retireOrQueue(std::uint32_t slot) {
  Slot& s = slots_[slot];
  ++s.generation;
  // A slot past the last generation is never queued again, so its numbers cannot repeat.
  if (s.generation <= kLastGeneration) free_.push_back(slot);
}

bool HandleTable::remove(std::uint32_t handle) {
  std::lock_guard g(m_);
  const std::uint32_t slot = slotOf(handle);
  if (slot == 0 || slot >= slots_.size()) return false;
  Slot& s = slots_[slot];
  if (!s.live || s.generation != generationOf(handle)) return false;
  s = Slot{nullptr, nullptr, 0, s.generation, false};
  --live_;
  retireOrQueue(slot);
  return true;
}

std::size_t HandleTable::liveCount() const {
  std::lock_guard g(m_);
  return live_;
}

// Returns less than `count` only when every slot is used up.
std::uint64_t HandleTable::simulateChurn(std::uint64_t count) {
  std::lock_guard g(m_);
  std::uint64_t given = 0;
  while (given < count) {
    if (free_.empty()) {
      if (slots_.size() > kSlotMask) break;
      free_.push_back(static_cast<std::uint32_t>(slots_.size()));
      slots_.emplace_back();
    }
    // Whole rounds over the queue at once: each slot is taken and released in turn, so the order
    // stays and every generation moves by the number of rounds.
    std::uint64_t usesLeft = kLastGeneration + 1;
    for (std::uint32_t slot : free_)
      usesLeft = std::min<std::uint64_t>(usesLeft, kLastGeneration + 1 - slots_[slot].generation);
    // With 3 free slots and 10 still to give, 3 rounds cover 9 and the loop below gives the last
    // one. Queued slots have at least one use left, so rounds is 0 only when less than a full
    // round remains.
    const std::uint64_t rounds = std::min<std::uint64_t>((count - given) / free_.size(), usesLeft);
    if (rounds > 0) {
      for (std::uint32_t slot : free_) slots_[slot].generation += static_cast<std::uint32_t>(rounds);
      given += rounds * free_.size();
      std::erase_if(free_, [&](std::uint32_t slot) { return slots_[slot].generation > kLastGeneration; });
      continue;
    }
    while (given < count && !free_.empty()) {
      const std::uint32_t slot = free_.front();
      free_.pop_front();
      ++given;
      retireOrQueue(slot);
    }
  }
  return given;
}

namespace {

struct RecordAddresses {
  std::mutex m;
  struct Range {
    std::uint8_t* p;
    std::size_t size;
  };
  std::map<std::uint32_t, Range> ranges;  // by base
};

RecordAddresses& recordAddresses() {
  static RecordAddresses* a = new RecordAddresses;  // outlives static destructors that still unmap
  return *a;
}

constexpr std::uint32_t kFirstBase = 0x00010000;
constexpr std::uint64_t kGuard = 0x1000;

}  // namespace

std::uint32_t mapRange(void* p, std::size_t size) {
  if (!p) return 0;
  RecordAddresses& a = recordAddresses();
  std::scoped_lock l(a.m);
  std::uint64_t base = kFirstBase;
  // First fit in base order: a block of 0x20 bytes at 0x10000 moves the next candidate to 0x11020,
  // past the guard and rounded up to 16.
  for (const auto& [b, r] : a.ranges) {
    if (base + size + kGuard <= b) break;
    base = (std::uint64_t(b) + r.size + kGuard + 15) & ~std::uint64_t(15);
  }
  if (base + size + kGuard > 0xFFFFFFFFull) return 0;
  a.ranges.emplace(std::uint32_t(base), RecordAddresses::Range{static_cast<std::uint8_t*>(p), size});
  return std::uint32_t(base);
}

void unmapRange(std::uint32_t base) {
  RecordAddresses& a = recordAddresses();
  std::scoped_lock l(a.m);
  // Needs the exact base; an address inside the range erases nothing.
  a.ranges.erase(base);
}

std::uint8_t* resolveAddress(std::uint32_t address, std::size_t length) {
  if (!address) return nullptr;
  RecordAddresses& a = recordAddresses();
  std::scoped_lock l(a.m);
  // Finds the first base above the address; the entry before it is the only range that can hold
  // it.
  auto it = a.ranges.upper_bound(address);
  if (it == a.ranges.begin()) return nullptr;
  --it;
  const std::uint64_t off = address - it->first;
  // An address in the guard gap fails here, as does an access running past the end.
  if (off + length > it->second.size) return nullptr;
  return it->second.p + off;
}

}  // namespace platform
