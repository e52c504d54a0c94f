// The list-file reader over arbitrary bytes: records come out whole or are refused with a code.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/trackio/file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t unit = 280 + data[0] * 8;
  std::size_t at = 1;
  trackio::FileList list;
  int r = list.openFile(size - 1, unit, [&](std::uint8_t* p, std::size_t n) {
    n = std::min(n, size - at);
    std::memcpy(p, data + at, n);
    at += n;
    return long(n);
  });
  if (r) return 0;
  std::vector<std::uint8_t> rec;
  for (int i = 0; i < 10000 && list.next(rec) == 0; ++i) {
    if (rec.empty() || rec.size() > 280) __builtin_trap();
  }
  return 0;
}
