// Any 2048 bytes as the sector at a session's start + 16.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "apps/sessionpick/core/session_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t sector[2048] = {};
  if (size) std::memcpy(sector, data, size < sizeof sector ? size : sizeof sector);
  std::string date, label;
  // An accepted descriptor must give a label, since a blank one becomes "(NO LABEL)", and a date
  // of at most 8 + 1 + 5 = 14 characters.
  if (sessionpick::DescribeVolume(sector, date, label) && (label.empty() || date.size() > 14)) __builtin_trap();
  return 0;
}
