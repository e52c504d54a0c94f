// The GIF reader: the signature is forced so inputs reach the screen descriptor and LZW data.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = imagekit::fuzz::withPrefix(data, size, {'G', 'I', 'F', '8', '9', 'a'});
  imagekit::fuzz::exercise(v.data(), v.size(), size ? data[0] & 0x06 : 0);
  return 0;
}
