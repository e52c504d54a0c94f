#pragma once
// The class library's object-array and object-list archive over owned objects: a count, then each
// object with its class tag. A null element is refused on loading (no writer stores one).
#include <memory>
#include <vector>

#include "platform/core/archive.h"

namespace engine {

template <class T>
void SerializeOwnedArray(platform::CArchive& ar, std::vector<std::unique_ptr<T>>& items) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items) ar.WriteObject(item.get());
    return;
  }
  items.clear();
  const std::uint32_t n = ar.ReadCount(2);  // a class tag at least per element
  items.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<T> item = ar.template ReadOwned<T>();
    if (!item)
      throw platform::CArchiveException(platform::CArchiveException::generic, "null element in an object array");
    items.push_back(std::move(item));
  }
}

}  // namespace engine
