// The disc information reader on arbitrary bytes: a record only for a signed file, zeros otherwise.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/photocd/photocd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  photocd::DiscInfoRecord r;
  const auto s = photocd::ParseDiscInfo(data, size, &r);
  if (s == photocd::kOk && std::memcmp(r.data(), "PHOTO_CD", 8) != 0) std::abort();
  if (s != photocd::kOk && r[0] != 0) std::abort();
  return 0;
}
