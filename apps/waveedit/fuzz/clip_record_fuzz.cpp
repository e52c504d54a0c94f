// Any bytes as a clipboard record: only 20 bytes make one, and it encodes back to the same bytes
// but for the reserved field.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "apps/waveedit/model/sample_paste.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = waveedit::DecodeClipRecord(std::span(data, size));
  if (size != waveedit::ClipRecord::kSize) {
    if (record) std::abort();
    return 0;
  }
  if (!record) std::abort();
  auto back = waveedit::EncodeClipRecord(*record);
  if (std::memcmp(back.data(), data, 8) != 0 || std::memcmp(back.data() + 12, data + 12, 8) != 0) std::abort();
  return 0;
}
