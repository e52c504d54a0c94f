// The MIC reader, with a header that passes its signature checks.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = imagekit::fuzz::withPrefix(data, size, {0x99});
  if (v.size() >= 20) {
    v[2] = 1;
    v[3] = (v[3] & 1) ? 12 : 8;
    static const std::uint8_t kinds[] = {0, 'D', 'B'};
    v[11] = kinds[v[11] % 3];
    v[17] &= 0x03;  // keep rows short
    v[19] = 0;
  }
  imagekit::fuzz::exercise(v.data(), v.size(), 0);
  return 0;
}
