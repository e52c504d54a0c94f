// Any bytes through the loader, with flags taken from the last byte.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t flags = size ? data[size - 1] & 0x3F : 0;
  imagekit::fuzz::exercise(data, size, flags);
  return 0;
}
