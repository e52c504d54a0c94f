// The text/uri-list decoder on arbitrary input: every path it gives is absolute and free of NUL,
// and decoding never reads past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/discforge/dataview/uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int refused = 0;
  for (const std::string& path : discforge::dataview::decodeUriList(text, &refused)) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) std::abort();
    if (path.size() > size) std::abort();
  }
  return 0;
}
