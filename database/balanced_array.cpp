#include "database/balanced_array.h"


namespace layoutdb {

using platform::CArchiveException;

void CBalancedIntArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(count_);
    ar.WriteCount(static_cast<std::uint32_t>(chunks_.size()));
    for (const auto& c : chunks_) ar.WriteObject(c.get());
    return;
  }
  std::uint32_t count = 0;
  ar >> count;
  const std::uint32_t n = ar.ReadCount(2);
  std::vector<std::unique_ptr<CIntArray>> chunks;
  std::uint64_t slots = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto c = ar.ReadOwned<CIntArray>();
    if (!c) throw CArchiveException(CArchiveException::badIndex, "list chunk missing");
    if (c->data.empty()) throw CArchiveException(CArchiveException::generic, "empty list chunk");
    slots += c->data.size();
    chunks.push_back(std::move(c));
  }
  if (count > slots) throw CArchiveException(CArchiveException::generic, "list count above its slots");
  chunks_ = std::move(chunks);
  count_ = static_cast<int>(count);
  rebuild();
}

std::vector<std::int32_t> CBalancedIntArray::Elements() const {
  std::vector<std::int32_t> out;
  out.reserve(static_cast<std::size_t>(count_));
  for (const auto& c : chunks_) {
    for (std::int32_t v : c->data) {
      if (static_cast<int>(out.size()) == count_) return out;
      out.push_back(v);
    }
  }
  return out;
}

}  // namespace layoutdb
