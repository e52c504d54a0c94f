#include "apps/vcdforge/app/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "platform/core/text.h"

namespace vcdforge::app {

namespace {

// Here a file's full name starts with "/" too: a token that goes on into a folder, or a rest of
// the line that names an existing file, is a name and no option.
bool isPath(const std::string& rest, const std::string& token) {
  if (token.find('/', 1) != std::string::npos) return true;
  std::error_code ec;
  return std::filesystem::is_regular_file(rest, ec);
}

}  // namespace

CommandLine ParseCommandLine(const std::string& line) {
  CommandLine out;
  const std::string up = platform::upperAscii(line);
  out.regServer = up.find("/REGSERVER") != std::string::npos;
  out.unregServer = up.find("/UNREGSERVER") != std::string::npos;
  out.windowSwitch = up.find("/WINDOW") != std::string::npos || up.find("-WINDOW") != std::string::npos;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t end = std::min(line.find(' ', i), line.size());
    if (line[i] == '-' || (line[i] == '/' && !isPath(line.substr(i), line.substr(i, end - i)))) {
      const std::string option = platform::upperAscii(line.substr(i + 1, end - i - 1));
      int x = 0, y = 0;
      if (option.rfind("WINDOW:", 0) == 0 && std::sscanf(option.c_str(), "WINDOW:%d,%d", &x, &y) == 2)
        out.wizardRequested = true;
      i = end;
      continue;
    }
    std::string file = line.substr(i);
    // A name the shell quoted arrives with its quotes when the line was not split.
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
    out.file = file;
    break;
  }
  return out;
}

std::string JoinArguments(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

StartupPlan::StartupPlan(const CommandLine& line, bool showSplash, bool loadOnLaunch, std::uint32_t now)
    : loadOnLaunch_(loadOnLaunch) {
  splashUp_ = showSplash && !line.windowSwitch;
  if (splashUp_) splashStart_ = now;
  // A layout named on the command line is opened instead of offering the wizard.
  wizardAtStart_ = !splashUp_ && !line.file && (loadOnLaunch || line.wizardRequested);
}

StartupPlan::IdleStep StartupPlan::OnIdle(std::uint32_t now) {
  IdleStep step;
  if (!splashUp_) return step;
  if (now - splashStart_ < kSplashTime) {
    step.moreIdle = true;
    return step;
  }
  splashUp_ = false;
  step.splashEnded = true;
  step.offerWizard = loadOnLaunch_;
  return step;
}

}  // namespace vcdforge::app
