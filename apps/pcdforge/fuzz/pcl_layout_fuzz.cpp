// The layout file loader on arbitrary bytes: it either refuses with an archive exception or gives
// a model whose images all name a loaded disc and whose stored form loads and stores unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apps/pcdforge/layout/pcl_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  photocd::CCDcat layout;
  platform::MemoryArchiveStream in(std::vector<std::uint8_t>(data, data + size));
  try {
    platform::CArchive ar(in, platform::CArchive::load);
    photocd::SerializeLayoutFile(ar, layout);
  } catch (const platform::CArchiveException&) {
    if (layout.ImageCount() != 0 || layout.DiscCount() != 0) std::abort();
    return 0;
  }
  for (int i = 0; i < layout.ImageCount(); ++i)
    if (layout.Image(i).discIndex >= layout.DiscCount()) std::abort();
  auto store = [](photocd::CCDcat& l) {
    platform::MemoryArchiveStream out;
    {
      platform::CArchive ar(out, platform::CArchive::store);
      photocd::SerializeLayoutFile(ar, l);
    }
    return out.take();
  };
  const std::vector<std::uint8_t> first = store(layout);
  photocd::CCDcat again;
  platform::MemoryArchiveStream in2(first);
  {
    platform::CArchive ar(in2, platform::CArchive::load);
    photocd::SerializeLayoutFile(ar, again);
  }
  if (store(again) != first) std::abort();
  return 0;
}
