#pragma once
// Start-up's plain parts: the command line, the About box's picture choice, the remembered window
// placement and the splash timing. No windows; one thread.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ui/core/window_placement.h"

namespace photocd::app {

struct CommandLine {
  bool regServer = false;    // "/REGSERVER" anywhere, any case
  bool unregServer = false;  // "/UNREGSERVER" anywhere, any case
  // The layout to open: the rest of the line from the first character that starts no switch;
  // none for an empty remainder (a new layout).
  std::optional<std::string> file;
};
CommandLine ParseCommandLine(const std::string& line);
// The program's arguments as the one line the system would have handed over.
std::string JoinArguments(const std::vector<std::string>& args);

// The About box's picture: uniformly 1 to n (0 for no pictures).
int PickAboutImage(int n, std::mt19937& random);

// The remembered placement is ui/core's, one for every program.
using WindowPlacement = ui::SavedPlacement;
using ui::FormatWindowPos;
using ui::ParseWindowPos;

// The splash window's time: 3000 ms from when it was shown; start-up ends with the start moved
// back so that the first idle pass closes it.
class SplashTimer {
 public:
  static constexpr std::uint32_t kSplashTime = 3000;
  explicit SplashTimer(std::uint32_t shownAt) : start_(shownAt) {}
  void StartupDone() {
    if (start_ > kSplashTime) start_ -= kSplashTime;
  }
  // True while the splash still wants idle time.
  bool KeepSplash(std::uint32_t now) const { return now - start_ <= kSplashTime; }

 private:
  std::uint32_t start_;
};

}  // namespace photocd::app
