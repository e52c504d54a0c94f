#pragma once
// The layout file's container: the document's item part, a reserved word, and the disc model and
// the jewel-case insert between 0xDEADBEEF markers:
//
//   item part       count (archive count) and that many run-time-typed CDocItem objects
//   u32 0           reserved; any other value: archive error "bad schema"
//   u32 DEADBEEF    any other value: archive error "bad index"
//   disc model      DiscDescriptor::Serialize, no class record (begins with its u16 version 0)
//   u32 DEADBEEF
//   insert          CJewelDoc::Serialize, no class record (begins with its u16 version, 41)
//   u32 DEADBEEF    nothing follows
//
// The items come first so that the insert's embedded objects can refer to them once loaded.
// UI thread; the background worker must not run while a layout is stored or loaded.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/archive.h"

namespace engine {
class DiscDescriptor;
}
namespace discforge::jewel {
class CJewelDoc;
}

namespace discforge::document {

inline constexpr std::uint32_t kLayoutMarker = 0xDEADBEEF;

// An item of the layout document: the container side of an object embedded in the jewel-case
// insert. This base holds nothing but its version word; the embedded objects derive from it.
class CDocItem : public platform::CObject {
  DECLARE_SERIAL(CDocItem)
 public:
  void Serialize(platform::CArchive& ar) override;  // u16 version 0; another raises bad schema
};
using DocItemList = std::vector<std::unique_ptr<CDocItem>>;

// The three parts of a layout, owned by the document.
struct LayoutParts {
  DocItemList& items;
  engine::DiscDescriptor& disc;
  jewel::CJewelDoc& insert;
};

// Stores or loads the container at the archive's position. Loading appends the items it reads
// to `items` (the caller empties the document first) and lets the disc model and the insert
// replace their contents. Raises CArchiveException as described above, or what a part raises.
void SerializeLayout(platform::CArchive& ar, const LayoutParts& parts);

// The container as bytes, and back; LoadLayoutBytes raises like SerializeLayout.
std::vector<std::uint8_t> StoreLayoutBytes(const LayoutParts& parts);
void LoadLayoutBytes(std::vector<std::uint8_t> bytes, const LayoutParts& parts);

}  // namespace discforge::document
