// The BMP reader: "BM" and a valid info header size are forced so inputs reach the pixel decoders.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = imagekit::fuzz::withPrefix(data, size, {'B', 'M'});
  if (v.size() >= 18) {
    static const std::uint8_t sizes[] = {12, 40, 64};
    v[14] = sizes[v[14] % 3];
    v[15] = v[16] = v[17] = 0;
  }
  imagekit::fuzz::exercise(v.data(), v.size(), size ? data[0] & 0x31 : 0);
  return 0;
}
