#pragma once
// Fields of the parameter block that trackio and the writer share while a track is written are
// single aligned stores and loads, so each side sees the other's whole value.
#include <cstdint>

namespace trackio {

template <class T>
inline T loadShared(const std::uint8_t* block, std::uint32_t offset) {
  return __atomic_load_n(reinterpret_cast<const T*>(block + offset), __ATOMIC_SEQ_CST);
}
template <class T>
inline void storeShared(std::uint8_t* block, std::uint32_t offset, T v) {
  __atomic_store_n(reinterpret_cast<T*>(block + offset), v, __ATOMIC_SEQ_CST);
}

}  // namespace trackio
