#pragma once
// 32-bit handles for the address fields of fixed-size records. A record keeps its layout; the
// field holds a handle that maps back to the object, or to a range (a buffer and its length).
//
// Handles are typed: a lookup names the type it expects and gets nullptr for a handle of another
// type, so a stale or forged number from a parameter block is never taken as the wrong object.
// A handle is a slot number and that slot's generation; releasing a handle moves its slot to the
// next generation, and a slot whose generations run out is never used again. So a handle number is
// given out at most once in a process: a released handle never resolves again. Handle 0 is "none".
// Thread-safe. What a handle stands for must outlive the handle.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <typeinfo>
#include <vector>

namespace platform {

class HandleTable {
 public:
  static constexpr unsigned kSlotBits = 20;  // at most about a million live handles
  static constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
  static constexpr std::uint32_t kLastGeneration = (1u << (32 - kSlotBits)) - 1;

  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // The table every record in the process uses.
  static HandleTable& process();

  // A new handle for one object; 0 for nullptr or when no handle is left.
  template <class T>
  std::uint32_t add(T* p) {
    return insert(const_cast<void*>(static_cast<const volatile void*>(p)), typeid(T), 1);
  }
  // A new handle for `count` objects starting at `p` (a buffer and its length).
  template <class T>
  std::uint32_t addRange(T* p, std::size_t count) {
    return insert(const_cast<void*>(static_cast<const volatile void*>(p)), typeid(T), count);
  }
  // The object, or nullptr when the handle is unknown, released or of another type.
  template <class T>
  T* get(std::uint32_t handle) const {
    return static_cast<T*>(find(handle, typeid(T), sizeof(T), 0, 1));
  }
  // `count` objects at `offset` inside a range; nullptr unless all of them lie inside its length.
  template <class T>
  T* get(std::uint32_t handle, std::size_t offset, std::size_t count) const {
    return static_cast<T*>(find(handle, typeid(T), sizeof(T), offset, count));
  }
  // The whole range; empty when the handle is unknown, released or of another type.
  template <class T>
  std::span<T> range(std::uint32_t handle) const {
    std::size_t length = 0;
    T* p = static_cast<T*>(findRange(handle, typeid(T), length));
    return p ? std::span<T>(p, length) : std::span<T>();
  }
  // Releases the handle; false when it was not live.
  bool remove(std::uint32_t handle);
  std::size_t liveCount() const;

  // Test hook: as if `count` handles had been added and released one after another, as fast as
  // the table can; returns how many it could give out before it ran out of handles.
  std::uint64_t simulateChurn(std::uint64_t count);

 private:
  struct Slot {
    void* p = nullptr;
    const std::type_info* type = nullptr;
    std::size_t length = 0;
    std::uint32_t generation = 0;
    bool live = false;
  };

  std::uint32_t insert(void* p, const std::type_info& type, std::size_t length);
  void* find(std::uint32_t handle, const std::type_info& type, std::size_t elementSize, std::size_t offset,
             std::size_t count) const;
  void* findRange(std::uint32_t handle, const std::type_info& type, std::size_t& length) const;
  const Slot* liveSlot(std::uint32_t handle, const std::type_info& type) const;  // m_ held
  void retireOrQueue(std::uint32_t slot);  // m_ held; the slot has just been released

  mutable std::mutex m_;
  std::vector<Slot> slots_{1};      // slot 0 is never used, so no handle is 0
  std::deque<std::uint32_t> free_;  // released slots, oldest first
  std::size_t live_ = 0;
};

// Record addresses. Fields that hold positions (a ring's start, end and cursors) need arithmetic,
// which handles do not allow: a buffer mapped with its size gets a base, and base + offset maps
// into it, so end = start + size and differences of positions keep their meaning. Address 0 is
// never given, and a gap after each range makes one past the end resolve to nothing. Any thread.
std::uint32_t mapRange(void* p, std::size_t size);  // 0 when no room is left
void unmapRange(std::uint32_t base);
// The bytes [address, address + length) when they lie inside one mapped range; else nullptr.
std::uint8_t* resolveAddress(std::uint32_t address, std::size_t length);

// Maps a buffer for its lifetime.
class MappedRange {
 public:
  MappedRange() = default;
  MappedRange(void* p, std::size_t size) : base_(mapRange(p, size)) {}
  ~MappedRange() { reset(); }
  MappedRange(const MappedRange&) = delete;
  MappedRange& operator=(const MappedRange&) = delete;
  void reset() {
    if (base_) unmapRange(base_);
    base_ = 0;
  }
  void map(void* p, std::size_t size) {
    reset();
    base_ = mapRange(p, size);
  }
  std::uint32_t base() const { return base_; }

 private:
  std::uint32_t base_ = 0;
};

}  // namespace platform
