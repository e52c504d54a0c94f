// Any bytes as `DiscCmdLine`: the drive's name appears only as a whole argument.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shellmenu/txt_menu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  for (const std::string& a : shellmenu::DuplicationCommand(line, "sim:DRIVE"))
    if (a != "sim:DRIVE" && a.find("sim:DRIVE") != std::string::npos && line.find("sim:DRIVE") == std::string::npos)
      __builtin_trap();
  return 0;
}
