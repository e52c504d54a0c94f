// Arbitrary bytes as a scan file: OpenForRead must refuse or take it, and GetBytes must then
// read every line without touching anything outside the file or the caller's buffer.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/scansrc/exceptions.h"
#include "apps/scansrc/image.h"
#include "platform/core/testing/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::testing::ScratchFile file("scansrc_image_fuzz");
  if (!file.rewrite(data, size)) return 0;
  try {
    scansrc::CImage img(nullptr);
    img.OpenForRead(file.path().string());
    // Lines of reasonable size only: the buffer is the caller's and sized from the header.
    if (img.LineSize() <= (1u << 20)) {
      std::vector<std::uint8_t> buf(std::size_t(img.LineSize()) * 3 + 1);
      for (int i = 0; i < 64 && img.GetBytes(buf.data(), static_cast<std::uint32_t>(buf.size())) > 0; ++i) {
      }
    }
    img.Close();
  } catch (const scansrc::CCException&) {
  }
  return 0;
}
