// The layout file loader on arbitrary bytes: a clean load or an archive exception; a layout that
// loads holds only indexes inside its arrays and saves to bytes that load to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apps/vcdforge/model/document.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::uint8_t> save(vcdforge::CReelfxDoc& doc) {
  platform::MemoryArchiveStream s;
  {
    platform::CArchive ar(s, platform::CArchive::store);
    doc.Serialize(ar);
  }
  return s.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vcdforge::CReelfxDoc doc(vcdforge::CReelfxDoc::Services{});
  try {
    platform::MemoryArchiveStream s(std::vector<std::uint8_t>(data, data + size));
    platform::CArchive ar(s, platform::CArchive::load);
    doc.Serialize(ar);
  } catch (const platform::CArchiveException&) {
    return 0;
  }
  for (int i = 0; i < doc.m_playItems.GetSize(); ++i) {
    const vcdforge::CPlayItem* item = doc.m_playItems.GetAt(i);
    check(item->resourceRef <= doc.m_resources.GetSize());
    if (item->resourceRef) check(doc.GetItemResource(i) != nullptr);
    if (const vcdforge::CDib* t = item->thumbnail.get(); t && !t->Empty()) check(t->BitsSize() == t->GetImageSize());
  }
  for (int i = 0; i < doc.m_lists.GetSize(); ++i) {
    check(doc.m_lists.GetAt(i)->listId <= vcdforge::kMaxListId);
    if (auto* p = dynamic_cast<vcdforge::CPSDPlayList*>(doc.m_lists.GetAt(i)))
      for (auto item : p->playItems) check(item < doc.m_playItems.GetSize());
  }
  const auto bytes = save(doc);
  vcdforge::CReelfxDoc again(vcdforge::CReelfxDoc::Services{});
  platform::MemoryArchiveStream s(bytes);
  platform::CArchive ar(s, platform::CArchive::load);
  again.Serialize(ar);
  check(save(again) == bytes);
  return 0;
}
