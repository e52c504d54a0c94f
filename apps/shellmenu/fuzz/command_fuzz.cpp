// Any bytes as `DiscCmdLine`: filling in the drive changes only arguments that are exactly "%s".
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/shellmenu/txt_menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  const auto plain = shellmenu::DuplicationCommand(line, "%s");
  const auto filled = shellmenu::DuplicationCommand(line, "sim:DRIVE");
  if (plain.size() != filled.size()) __builtin_trap();
  for (std::size_t i = 0; i < plain.size(); ++i)
    if (filled[i] != plain[i] && !(plain[i] == "%s" && filled[i] == "sim:DRIVE")) __builtin_trap();
  return 0;
}
