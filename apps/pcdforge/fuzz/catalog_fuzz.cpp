// The catalogue reader and the title file search on arbitrary bytes: every listed record has a
// safe name, and every thumbnail handed out fits its block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/pcdforge/source/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  photocd::CCatalogDisc disc(std::vector<std::uint8_t>(data, data + size));
  const std::string text(reinterpret_cast<const char*>(data), size);
  disc.SetTitles(text);
  std::string name;
  for (int n = 0; n <= disc.GetImageCount() + 1; ++n) {
    if (disc.GetImageName(n, name) && !photocd::IsSafeImageName(name)) std::abort();
    if (auto t = disc.GetThumbnail(n); t && !photocd::DibFits(t->Data(), t->Length())) std::abort();
    disc.GetImageTitle(n);
  }
  std::size_t from = size / 2;
  for (const char* key : {"CATALOG", "IMG0001.PCD", "", "="}) photocd::FindIniValue(text, key, &from);
  return 0;
}
