#pragma once
// The private clipboard record of the insert's objects: the count of objects, then each object as
// the archive writes run-time-typed objects, in selection order.
#include <cstdint>
#include <span>
#include <vector>

#include "model/jewel/jewel_doc.h"

namespace discforge::jewel {

class CJewelObject;

std::vector<std::uint8_t> WriteObjectRecord(const std::vector<CJewelObject*>& objects);
// The objects of a record, attached to `owner`. A damaged record, or one holding anything but
// jewel-case objects, raises CArchiveException and gives nothing.
CJewelDoc::ObjectList ReadObjectRecord(std::span<const std::uint8_t> record, JewelDocOwner* owner);

// The object descriptor that travels with a dragged or copied object: its size and the point
// where the pointer holds it, in 0.01 mm (four little-endian 32-bit numbers).
struct ObjectDescriptor {
  std::int32_t cx = 0, cy = 0, x = 0, y = 0;
};
std::vector<std::uint8_t> WriteObjectDescriptor(const ObjectDescriptor& d);
bool ReadObjectDescriptor(std::span<const std::uint8_t> bytes, ObjectDescriptor& d);

}  // namespace discforge::jewel
