// A layout file as the document loads it, whole and without Qt: the item part, the disc model
// (sessions, tracks, each data session's file system bound by name and its layout database) and
// the jewel-case insert. A load either ends in an exception the document turns into a message or
// gives parts that store again; nothing crashes or leaks.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "model/document/layout_container.h"
#include "model/document/layout_file.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/session_binding.h"
#include "model/jewel/jewel_doc.h"

using namespace discforge::document;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The generators are found by name in the build's library folder, as the program finds them.
  static const bool installed = [] {
    engine::FileSystemBinding::SetInstalledFileSystems(
        std::vector<fsgen::InstalledFileSystem>{{"ISO9660", "isogen"}, {"Joliet", "joliet"}});
    engine::FileSystemBinding::InstallSessionFactory();
    return true;
  }();
  (void)installed;

  discforge::document::DocItemList items;
  engine::DiscDescriptor disc;
  discforge::jewel::CJewelDoc insert;
  const LayoutParts parts{items, disc, insert};
  try {
    discforge::document::LoadLayoutBytes(std::vector<std::uint8_t>(data, data + size), parts);
  } catch (...) {
    if (LayoutFileError::fromException(std::current_exception()).ok()) std::abort();
    return 0;
  }
  try {
    (void)discforge::document::StoreLayoutBytes(parts);
  } catch (...) {
    std::abort();  // what loaded must store
  }
  return 0;
}
