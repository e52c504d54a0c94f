#pragma once
// 32-bit handles for the address fields of fixed-size records. A record keeps its layout; the
// field holds a handle that maps back to the object. Handle 0 is "none". Thread-safe.
#include <cstdint>

namespace platform {

class HandleTable {
 public:
  static std::uint32_t add(void* p);         // a new handle for p (nullptr gives 0)
  static void* get(std::uint32_t handle);    // nullptr when unknown or released
  static void remove(std::uint32_t handle);  // the handle is not reused while the process runs
  template <class T>
  static T* as(std::uint32_t handle) {
    return static_cast<T*>(get(handle));
  }
};

}  // namespace platform
