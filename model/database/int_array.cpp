/*
 * Stores and loads the list, its count first in both directions.
 */
#include "model/database/int_array.h"

namespace layoutdb {

IMPLEMENT_SERIAL(CIntArray, CObject, 2)

void CIntArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(data.size());
    for (std::int32_t v : data) ar << v;
    return;
  }
  std::uint32_t n = 0;
  ar >> n;
  // Taken in 64 bits before the resize: 0x40000000 times 4 would wrap to 0 in 32.
  ar.RequireRemaining(std::uint64_t(n) * 4);
  data.resize(n);
  for (std::int32_t& v : data) ar >> v;
}

}  // namespace layoutdb
