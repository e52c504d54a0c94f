#pragma once
// Archive round trips for tests: an object's Serialize into bytes and back.
#include <cstdint>
#include <vector>

#include "platform/core/archive.h"

namespace platform::testing {

template <class T>
std::vector<std::uint8_t> store(T& obj) {
  MemoryArchiveStream s;
  {
    CArchive ar(s, CArchive::store);
    obj.Serialize(ar);
  }
  return s.take();
}

// Throws what Serialize throws (CArchiveException on a bad archive).
template <class T>
void load(T& obj, std::vector<std::uint8_t> bytes) {
  MemoryArchiveStream s(std::move(bytes));
  CArchive ar(s, CArchive::load);
  obj.Serialize(ar);
}

}  // namespace platform::testing
