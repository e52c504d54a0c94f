// Arguments (one per line of the input) through the command-line split and the classification of
// the whole line and of each argument as a dropped path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/discdup/core/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t from = 0;
  while (from <= text.size() && args.size() < 64) {
    const std::size_t nl = text.find('\n', from);
    args.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  const auto isDrive = [](const std::string& p) { return p == "/dev/sr0" || p == "sim:CD-ROM"; };
  const discdup::CommandLine line = discdup::ParseCommandLine(args);
  (void)discdup::ClassifyPath(line.whole, isDrive);
  for (const std::string& a : args) (void)discdup::ClassifyPath(a, isDrive);
  return 0;
}
