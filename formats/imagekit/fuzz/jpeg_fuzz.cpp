// The JPEG reader: JFIF streams (SOI forced) and, for inputs starting with "I", the TIFF container
// (its fixed header forced).
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size && data[0] == 'I') {
    auto v = imagekit::fuzz::withPrefix(data, size, {0x49, 0x49, 0x2A, 0, 8, 0, 0, 0});
    imagekit::fuzz::exercise(v.data(), v.size(), 0);
    return 0;
  }
  auto v = imagekit::fuzz::withPrefix(data, size, {0xFF, 0xD8});
  imagekit::fuzz::exercise(v.data(), v.size(), size > 1 ? data[1] & 0x30 : 0);
  return 0;
}
