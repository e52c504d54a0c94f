/*
 * Turns selected jewel-case objects into a self-contained byte record and back, and does the same
 * for the small descriptor of size and grip point. Objects pass through an archive over memory,
 * and each one read back is checked, attached to the given owner and collected in a list that owns
 * it. An exception on the way frees what was collected so far.
 */
#include "model/jewel/jewel_clip_record.h"

#include "model/jewel/jewel_object.h"

namespace discforge::jewel {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;

std::vector<std::uint8_t> WriteObjectRecord(const std::vector<CJewelObject*>& objects) {
  platform::MemoryArchiveStream out;
  {
    // The inner scope ends the archive before the bytes are taken from the stream.
    CArchive ar(out, CArchive::store);
    ar.WriteCount(static_cast<std::uint32_t>(objects.size()));
    for (CJewelObject* o : objects) ar.WriteObject(o);
  }
  return out.take();
}

CJewelDoc::ObjectList ReadObjectRecord(std::span<const std::uint8_t> record, JewelDocOwner* owner) {
  platform::MemoryArchiveStream in(std::vector<std::uint8_t>(record.begin(), record.end()));
  CArchive ar(in, CArchive::load);
  const std::uint32_t count = ar.ReadCount(2);
  CJewelDoc::ObjectList list;
  for (std::uint32_t i = 0; i < count; ++i) {
    bool isNew = true;
    CObject* obj = ar.ReadObject(RUNTIME_CLASS(CObject), &isNew);
    // Null entries are skipped, so the list can be shorter than count.
    if (!obj) continue;
    // Every pasted object is a copy of its own: a second reference to one is refused.
    if (!isNew) throw CArchiveException(CArchiveException::badIndex, "an object stored twice");
    // Ownership is taken after the duplicate test, since a repeated pointer may already belong to
    // list and would be freed twice.
    std::unique_ptr<CObject> owned(obj);
    auto* jo = dynamic_cast<CJewelObject*>(obj);
    if (!jo) throw CArchiveException(CArchiveException::badClass, "not a jewel-case object");
    jo->m_pDocument = owner;
    list.push_back(std::move(owned));
  }
  return list;
}

std::vector<std::uint8_t> WriteObjectDescriptor(const ObjectDescriptor& d) {
  std::vector<std::uint8_t> out(16);
  // Negative values travel as two's complement: -1 becomes four FF bytes.
  const std::int32_t v[4] = {d.cx, d.cy, d.x, d.y};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v[i]) >> (8 * b));
  return out;
}

bool ReadObjectDescriptor(std::span<const std::uint8_t> bytes, ObjectDescriptor& d) {
  if (bytes.size() != 16) return false;
  std::int32_t v[4];
  for (int i = 0; i < 4; ++i) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= std::uint32_t(bytes[i * 4 + b]) << (8 * b);
    v[i] = static_cast<std::int32_t>(u);
  }
  d = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace discforge::jewel
