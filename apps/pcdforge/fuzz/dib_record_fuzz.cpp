// The picture's archive record on arbitrary bytes: a clean load or an archive exception, and a
// loaded picture's rows all lie inside its block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "apps/pcdforge/picture/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  photocd::CDib d;
  platform::MemoryArchiveStream s(std::vector<std::uint8_t>(data, data + size));
  try {
    platform::CArchive ar(s, platform::CArchive::load);
    d.Serialize(ar);
  } catch (const platform::CArchiveException&) {
    return 0;
  }
  if (d.Length() && !photocd::DibFits(d.Data(), d.Length())) std::abort();
  auto t = d.Transpose();
  photocd::CDib copy(d);
  copy.ReduceTo8Bit(true);
  if (size > 0) {
    photocd::CDib mem(data, static_cast<std::uint16_t>(size > 65535 ? 65535 : size));
    if (mem.Length() && !photocd::DibFits(mem.Data(), mem.Length())) std::abort();
  }
  return 0;
}
