#pragma once
// Small helpers over the archive for the database's own objects.
#include <memory>

#include "platform/core/archive.h"

namespace layoutdb {

// Reads a run-time-typed object of class `cls` (or derived) that this archive has not seen before;
// the caller owns it. Null for a null tag; a reference to an earlier object raises badIndex.
template <class T>
std::unique_ptr<T> readOwned(platform::CArchive& ar, const platform::CRuntimeClass* cls) {
  bool isNew = true;
  platform::CObject* o = ar.ReadObject(cls, &isNew);
  if (o && !isNew)
    throw platform::CArchiveException(platform::CArchiveException::badIndex, "shared object where an owned one was expected");
  return std::unique_ptr<T>(static_cast<T*>(o));
}

}  // namespace layoutdb
