// The private clipboard record over arbitrary bytes: a record either gives jewel-case objects
// that write and read back to the same record, or ends in CArchiveException with nothing.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/jewel/jewel_clip_record.h"
#include "model/jewel/jewel_object.h"

using namespace discforge::jewel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CJewelDoc::ObjectList list;
  try {
    list = ReadObjectRecord({data, size}, nullptr);
  } catch (const platform::CArchiveException&) {
    return 0;
  }
  std::vector<CJewelObject*> objects;
  for (auto& o : list) {
    auto* jo = dynamic_cast<CJewelObject*>(o.get());
    if (!jo) std::abort();
    objects.push_back(jo);
  }
  const std::vector<std::uint8_t> once = WriteObjectRecord(objects);
  CJewelDoc::ObjectList again = ReadObjectRecord(once, nullptr);
  if (again.size() != list.size()) std::abort();
  std::vector<CJewelObject*> second;
  for (auto& o : again) second.push_back(dynamic_cast<CJewelObject*>(o.get()));
  if (WriteObjectRecord(second) != once) std::abort();
  return 0;
}
