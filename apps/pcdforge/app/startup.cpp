#include "apps/pcdforge/app/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace photocd::app {

CommandLine ParseCommandLine(const std::string& line) {
  CommandLine c;
  std::string upper = line;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
  c.regServer = upper.find("/REGSERVER") != std::string::npos;
  // "/UNREGSERVER" holds no "/REGSERVER": the two are told apart by the slash.
  c.unregServer = upper.find("/UNREGSERVER") != std::string::npos;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    // A full name starts with "/" too; a switch is a word without a further "/".
    const std::size_t end = std::min(line.find(' ', i), line.size());
    const bool isSwitch = line[i] == '-' || (line[i] == '/' && line.find('/', i + 1) >= end);
    if (!isSwitch) {
      c.file = line.substr(i);
      break;
    }
    i = end;
  }
  return c;
}

std::string JoinArguments(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

int PickAboutImage(int n, std::mt19937& random) {
  if (n <= 0) return 0;
  return std::uniform_int_distribution<int>(1, n)(random);
}

}  // namespace photocd::app
