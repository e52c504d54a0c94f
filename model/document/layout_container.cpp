/*
 * Stores and loads the layout container with one routine for both directions, so the order of the
 * parts is written down once. The archive's mode decides whether each step writes a value or reads
 * and checks it. The two byte-vector functions wrap that routine around a memory stream.
 */
#include "model/document/layout_container.h"

#include "model/engine/disc_descriptor.h"
#include "model/jewel/jewel_doc.h"

namespace discforge::document {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;
IMPLEMENT_SERIAL(CDocItem, CObject, 1)

namespace {

void marker(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kLayoutMarker;
    return;
  }
  std::uint32_t m = 0;
  ar >> m;
  // A part that read too much or too little is caught here, before the next part interprets the
  // wrong bytes.
  if (m != kLayoutMarker) throw CArchiveException(CArchiveException::badIndex, "layout marker");
}

}  // namespace

void CDocItem::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << std::uint16_t{0};
    return;
  }
  std::uint16_t version = 0;
  ar >> version;
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "CDocItem");
}

void SerializeLayout(CArchive& ar, const LayoutParts& parts) {
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<std::uint32_t>(parts.items.size()));
    for (const auto& item : parts.items) ar.WriteObject(item.get());
    ar << std::uint32_t{0};
  } else {
    // Each item takes at least its two-byte class tag.
    const std::uint32_t count = ar.ReadCount(2);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::unique_ptr<CDocItem> item = ar.ReadOwned<CDocItem>();
      // A null object counts towards the stored total but is not kept, so the list can end up
      // shorter than count.
      if (item) parts.items.push_back(std::move(item));
    }
    std::uint32_t reserved = 0;
    ar >> reserved;
    if (reserved != 0) throw CArchiveException(CArchiveException::badSchema, "layout reserved word");
  }
  marker(ar);
  parts.disc.Serialize(ar);
  marker(ar);
  parts.insert.Serialize(ar);
  marker(ar);
}

std::vector<std::uint8_t> StoreLayoutBytes(const LayoutParts& parts) {
  platform::MemoryArchiveStream stream;
  {
    // The inner scope ends the archive before the stream's bytes are taken.
    CArchive ar(stream, CArchive::store);
    SerializeLayout(ar, parts);
  }
  return stream.take();
}

// If this raises midway, items read so far stay in the caller's list.
void LoadLayoutBytes(std::vector<std::uint8_t> bytes, const LayoutParts& parts) {
  platform::MemoryArchiveStream stream(std::move(bytes));
  CArchive ar(stream, CArchive::load);
  SerializeLayout(ar, parts);
}

}  // namespace discforge::document
