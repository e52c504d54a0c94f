// Any bytes as a preset file: the records read are whole, of the page's record size, and lie
// inside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "apps/waveedit/model/fx_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint16_t params = data[0] % 12;
  waveedit::CFxPresetStore store("/nonexistent/fuzz.set", params);
  store.Parse(data + 1, size - 1);
  std::uint16_t recordSize = 0;
  const bool header = store.GetHeader(&recordSize, nullptr) == 0;
  if (!header && store.Count() != 0) std::abort();
  if (header && recordSize != 30 + 4 * params) std::abort();
  if (11 + std::size_t{store.Count()} * recordSize > size - 1 && store.Count() != 0) std::abort();
  for (std::uint16_t i = 0; i < store.Count(); ++i) {
    const auto* r = store.Get(i);
    if (r->size() != recordSize || std::memcmp(r->data(), data + 1 + 11 + std::size_t{i} * recordSize, recordSize) != 0)
      std::abort();
    (void)waveedit::FxRecordName(*r);
    (void)waveedit::FxRecordParams(*r, params);
  }
  return 0;
}
