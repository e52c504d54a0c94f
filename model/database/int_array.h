#pragma once
// CIntArray: a list of 32-bit numbers stored as its count (32 bits) and the numbers. The chunk
// type of the indexes and of the balanced number arrays; written as a run-time-typed object.
#include <cstdint>
#include <vector>

#include "model/database/block_arena.h"
#include "platform/core/archive.h"

namespace layoutdb {

using platform::CArchive;
using platform::CObject;

class CIntArray : public CObject {
  DECLARE_SERIAL(CIntArray)
 public:
  CIntArray() = default;
  void Serialize(CArchive& ar) override;

  // An index's chunks take theirs from the record store's arena; other lists from operator new.
  std::vector<std::int32_t, ArenaAllocator<std::int32_t>> data;
  int order = 0;  // place among its list's chunks (not stored)
};

}  // namespace layoutdb
