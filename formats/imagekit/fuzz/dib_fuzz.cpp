// The packed-bitmap constructor: header, colour table and rows as a clipboard or a resource holds
// them, without a file header. The header size is forced to 40 so inputs reach the colour table
// and the rows. A bitmap that does not fit its bytes gives an empty image; one that fits is used
// like any loaded picture, its pixels read in place.
#include <vector>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  imagekit::setPixelBudget(std::size_t(64) << 20);
  std::vector<std::uint8_t> dib(data, data + size);
  if (dib.size() >= 4) {
    dib[0] = 40;
    dib[1] = dib[2] = dib[3] = 0;
  }
  imagekit::Image img(dib.data(), dib.size());
  imagekit::fuzz::convertAndWrite(img, size);
  return 0;
}
