// Loads a graph of archived objects from arbitrary bytes. Whatever loads must store and load again
// to the same bytes; whatever does not must end in CArchiveException, never a crash or a leak.
//
// Input whose first byte is odd is taken as edits to a valid sample archive (16-bit offset, xor),
// so that even the plain random driver reaches deep into objects; other input is loaded as is.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/archive.h"

using namespace platform;

namespace archive_fuzz {

class FzItem : public CObject {
  DECLARE_SERIAL(FzItem)
 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << name << flags << ratio;
    } else {
      if (ar.GetObjectSchema() != 1) throw CArchiveException(CArchiveException::badSchema);
      ar >> name >> flags >> ratio;
    }
    SerializeWordArray(ar, words);
    SerializeStringArray(ar, strings);
  }
  std::string name;
  std::uint32_t flags = 0;
  double ratio = 0;
  std::vector<std::uint16_t> words;
  std::vector<std::string> strings;
};
IMPLEMENT_SERIAL(FzItem, CObject, 1)

class FzLeaf : public FzItem {
  DECLARE_SERIAL(FzLeaf)
 public:
  void Serialize(CArchive& ar) override {
    FzItem::Serialize(ar);
    if (ar.IsStoring()) {
      ar << size;
    } else {
      ar >> size;
    }
  }
  std::int64_t size = 0;
};
IMPLEMENT_SERIAL(FzLeaf, FzItem, 1)

// Owns its children and its item; `peer` is borrowed when loaded before, adopted when new here.
class FzGroup : public CObject {
  DECLARE_SERIAL(FzGroup)
 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << title;
      ar.WriteObject(item.get());
      ar.WriteObject(peer);
    } else {
      ar >> title;
      item = ar.ReadOwned<FzItem>();
      bool isNew = false;
      peer = ar.ReadObject(nullptr, &isNew);
      if (isNew) adopted.reset(peer);
    }
    SerializeObArray(ar, children);
    SerializeDWordArray(ar, sizes);
  }
  std::string title;
  std::unique_ptr<FzItem> item;
  CObject* peer = nullptr;
  std::unique_ptr<CObject> adopted;
  std::vector<std::unique_ptr<CObject>> children;
  std::vector<std::uint32_t> sizes;
};
IMPLEMENT_SERIAL(FzGroup, CObject, 2)

using Roots = std::vector<std::unique_ptr<CObject>>;

std::vector<std::uint8_t> store(Roots& roots, std::string& tail) {
  MemoryArchiveStream out;
  CArchive ar(out, CArchive::store);
  SerializeObArray(ar, roots);
  ar << tail;
  return out.take();
}

// Throws CArchiveException on bad input.
void load(const std::vector<std::uint8_t>& bytes, Roots& roots, std::string& tail) {
  MemoryArchiveStream in(bytes);
  CArchive ar(in, CArchive::load);
  SerializeObArray(ar, roots);
  ar >> tail;
}

std::vector<std::uint8_t> sample() {
  auto leaf = std::make_unique<FzLeaf>();
  leaf->name = "leaf";
  leaf->words = {1, 2, 0xFFFF};
  leaf->size = -5;
  auto inner = std::make_unique<FzGroup>();
  inner->title = "inner";
  inner->item = std::make_unique<FzItem>();
  inner->item->strings = {"a", std::string(300, 'b')};
  inner->sizes = {7};
  auto outer = std::make_unique<FzGroup>();
  outer->title = "outer";
  outer->item = std::move(leaf);
  outer->peer = inner->item.get();
  inner->peer = outer->item.get();
  outer->children.push_back(std::move(inner));
  outer->children.push_back(nullptr);
  outer->children.push_back(std::make_unique<FzItem>());
  Roots roots;
  roots.push_back(std::move(outer));
  roots.push_back(std::make_unique<FzLeaf>());
  std::string tail = "end";
  return store(roots, tail);
}

}  // namespace archive_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace archive_fuzz;
  std::vector<std::uint8_t> bytes(data, data + size);
  if (size > 0 && (data[0] & 1)) {
    static const std::vector<std::uint8_t> base = sample();
    bytes = base;
    for (std::size_t i = 1; i + 2 < size; i += 3) bytes[(data[i] | data[i + 1] << 8) % bytes.size()] ^= data[i + 2];
    if (size % 3 == 2) bytes.resize(bytes.size() - data[size - 1] % 16);
  }
  Roots roots;
  std::string tail;
  try {
    load(bytes, roots, tail);
  } catch (const CArchiveException&) {
    return 0;
  }
  // Loaded: storing gives the canonical form, which must come back unchanged.
  const std::vector<std::uint8_t> once = store(roots, tail);
  Roots again;
  std::string tail2;
  load(once, again, tail2);
  if (store(again, tail2) != once) std::abort();
  return 0;
}
