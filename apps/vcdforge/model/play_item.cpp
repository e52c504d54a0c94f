/*
 * Stores play items and the array that owns them, and moves both through an archive. An item is
 * written as its fields plus a one-byte marker telling whether a thumbnail follows; the array
 * writes a 16-bit count and then its items in order. Positions matter, since play lists and
 * selection lists refer to items by index.
 */
#include "apps/vcdforge/model/play_item.h"

namespace vcdforge {

using platform::CObject;

IMPLEMENT_SERIAL(CPlayItem, CObject, 0)

using platform::CArchive;
using platform::CArchiveException;

void CPlayItem::SetResource(int resourceIndex, std::unique_ptr<CDib> picture) {
  // Sets only bit 0, so the output format in the high nibble survives. The reference is index + 1:
  // index 0 is stored as 1, which leaves 0 for none.
  itemFlags |= 1;
  thumbnail = std::move(picture);
  resourceRef = static_cast<std::uint16_t>(resourceIndex + 1);
}

void CPlayItem::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << name << itemFlags << resourceRef;
    if (thumbnail) {
      ar << std::uint8_t('D');
      thumbnail->Serialize(ar);
    } else {
      ar << std::uint8_t('N');
    }
    return;
  }
  thumbnail.reset();
  ar >> name >> itemFlags >> resourceRef;
  std::uint8_t marker = 0;
  ar >> marker;
  if (marker == 'D') {
    auto dib = std::make_unique<CDib>();
    dib->Serialize(ar);
    thumbnail = std::move(dib);
  } else if (marker != 'N') {
    throw CArchiveException(CArchiveException::badIndex, "unknown picture marker");
  }
}

int CPIArray::AddItem(std::unique_ptr<CPlayItem> item) {
  items_.push_back(std::move(item));
  return GetSize() - 1;
}

const CDib* CPIArray::GetItemPicture(int index) const {
  const CPlayItem* item = GetAt(index);
  return item ? item->thumbnail.get() : nullptr;
}

std::string CPIArray::GetItemName(int index) const {
  const CPlayItem* item = GetAt(index);
  return item ? item->name : std::string();
}

std::unique_ptr<CPlayItem> CPIArray::RemoveAt(int index) {
  if (index < 0 || index >= GetSize()) return nullptr;
  // Later items move down by one, so lists holding indexes need CPSDListArray::OnPlayItemRemoved.
  auto out = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  return out;
}

void CPIArray::RemoveAll() {
  while (!items_.empty()) items_.pop_back();
}

void CPIArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint16_t>(items_.size());
    for (auto& item : items_) {
      if (item) {
        item->Serialize(ar);
      } else {
        // A null slot is written as a blank item, which keeps the count true and later indexes in
        // place; it loads as a real but empty item.
        CPlayItem empty;
        empty.Serialize(ar);
      }
    }
    return;
  }
  RemoveAll();
  std::uint16_t count = 0;
  ar >> count;
  // An empty name, the flags, the reference and the marker at the least.
  ar.RequireRemaining(std::uint64_t(count) * 5);
  items_.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    auto item = std::make_unique<CPlayItem>();
    item->Serialize(ar);
    items_.push_back(std::move(item));
  }
}

}  // namespace vcdforge
