// Arbitrary bytes as a dialog template: the reader refuses or reads without leaving the bytes, and
// what it read writes back and reads again the same.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "apps/scansrc/dlg_template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto t = scansrc::ReadDlgTemplate(std::span<const std::uint8_t>(data, size));
  if (!t) return 0;
  const auto bytes = scansrc::WriteDlgTemplate(*t);
  const auto again = scansrc::ReadDlgTemplate(bytes);
  if (!again || again->items.size() != t->items.size()) std::abort();
  for (std::size_t i = 0; i < t->items.size(); ++i)
    if (again->items[i].id != t->items[i].id || again->items[i].className != t->items[i].className) std::abort();
  return 0;
}
