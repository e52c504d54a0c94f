// Loads a jewel-case insert from arbitrary bytes. Whatever loads must store and load again to the
// same bytes; whatever does not must end in CArchiveException and leave the insert as it was.
//
// Input whose first byte is odd is taken as edits to a valid sample insert (16-bit offset, xor),
// so that the plain random driver also reaches the fields after the object lists.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "model/jewel/jewel_doc.h"
#include "model/jewel/jewel_object.h"
#include "platform/core/testing/archive_io.h"

using namespace platform;
using discforge::jewel::CJewelDoc;

namespace jewel_fuzz {

class FzShape : public CObject {
  DECLARE_SERIAL(FzShape)
 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << text << value;
    else
      ar >> text >> value;
  }
  std::string text;
  std::int32_t value = 0;
};
IMPLEMENT_SERIAL(FzShape, CObject, 0)

using platform::testing::load;
using platform::testing::store;

std::vector<std::uint8_t> sample() {
  CJewelDoc doc;
  for (int i = 0; i < 3; ++i) {
    auto shape = std::make_unique<FzShape>();
    shape->text = "shape " + std::to_string(i);
    shape->value = i * 1000 - 1;
    (i == 0 ? doc.m_frontList : i == 1 ? doc.m_backList : doc.m_discList).push_back(std::move(shape));
  }
  doc.m_frontList.push_back(std::make_unique<FzShape>());
  // The text family, so that edits reach their records too.
  auto text = std::make_unique<discforge::jewel::CJewelTextObject>("text", nullptr);
  text->m_rect = {300, 200, 100, 100};
  doc.m_frontList.push_back(std::move(text));
  doc.m_frontList.push_back(std::make_unique<discforge::jewel::CJewelCDObject>());
  auto info = std::make_unique<discforge::jewel::CJewelDiscInfo>();
  info->m_text = "artist";
  info->m_nKind = 2;
  info->m_attr.m_lf.lfEscapement = 900;
  doc.m_backList.push_back(std::move(info));
  auto line = std::make_unique<discforge::jewel::CJewelTrackLine>();
  line->m_title = "song";
  line->m_time = "00:08.40";
  line->m_nNumber = 3;
  doc.m_discList.push_back(std::move(line));
  doc.m_bCreated[3] = 1;
  doc.m_ptDiscOrigin = {-1, 2};
  return store(doc);
}

}  // namespace jewel_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jewel_fuzz;
  std::vector<std::uint8_t> bytes(data, data + size);
  if (size > 0 && (data[0] & 1)) {
    static const std::vector<std::uint8_t> base = sample();
    bytes = base;
    for (std::size_t i = 1; i + 2 < size; i += 3) bytes[(data[i] | data[i + 1] << 8) % bytes.size()] ^= data[i + 2];
    if (size % 3 == 2) bytes.resize(bytes.size() - data[size - 1] % 16);
  }
  CJewelDoc doc;
  const std::vector<std::uint8_t> untouched = store(doc);
  try {
    load(doc, bytes);
  } catch (const CArchiveException&) {
    if (store(doc) != untouched) std::abort();  // a failed load changes nothing
    return 0;
  }
  discforge::jewel::NullDrawContext dc;
  for (auto* list : {&doc.m_frontList, &doc.m_backList, &doc.m_discList})
    for (auto& obj : *list)
      if (auto* cd = dynamic_cast<discforge::jewel::CJewelCDObject*>(obj.get())) cd->Draw(dc, cd->m_rect);
  doc.FindObjectAt({150, 150});
  const std::vector<std::uint8_t> once = store(doc);
  CJewelDoc again;
  load(again, once);
  if (store(again) != once) std::abort();
  return 0;
}
