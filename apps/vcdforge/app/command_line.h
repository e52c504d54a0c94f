#pragma once
// The program's command line and what start-up does with it: registration switches, the disc
// wizard's "/WINDOW:x,y", a layout to open, and when the splash window ends and the Video CD wizard
// is offered. Plain data, no windows; one thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vcdforge::app {

struct CommandLine {
  bool regServer = false;
  bool unregServer = false;
  // "/WINDOW" or "-WINDOW" anywhere: started by the disc wizard, so no splash window.
  bool windowSwitch = false;
  // An option "WINDOW:x,y" with two numbers: the wizard is offered whatever the settings say.
  bool wizardRequested = false;
  // The layout to open: everything from the first character that starts no option to the end.
  // Options start with "-" or "/"; a full name ("/home/...") is no option.
  std::optional<std::string> file;
};

CommandLine ParseCommandLine(const std::string& line);
// The arguments after the program's name as one line, as the system handed it to the program:
// an unquoted name with blanks arrives in pieces and is whole again.
std::string JoinArguments(const std::vector<std::string>& args);

// Start-up's timing of the splash window and the wizard offer. The clock is the caller's
// (milliseconds); the program passes the real one, tests a fake.
class StartupPlan {
 public:
  static constexpr std::uint32_t kSplashTime = 3000;

  // `showSplash` and `loadOnLaunch` are "Settings"/"bShowSplash" and "Wizard"/"bLoadOnLaunch".
  StartupPlan(const CommandLine& line, bool showSplash, bool loadOnLaunch, std::uint32_t now);

  bool splashShown() const { return splashUp_; }
  // Start-up itself offers the wizard (no splash window and a wish for it).
  bool wizardAtStart() const { return wizardAtStart_; }
  // An idle pass. Answers true while the splash window still wants time (3000 ms from when it
  // was shown); the pass that ends it sets `splashEnded` and, with "bLoadOnLaunch", `offerWizard`.
  struct IdleStep {
    bool moreIdle = false;
    bool splashEnded = false;
    bool offerWizard = false;
  };
  IdleStep OnIdle(std::uint32_t now);

 private:
  bool loadOnLaunch_;
  bool splashUp_ = false;
  bool wizardAtStart_ = false;
  std::uint32_t splashStart_ = 0;
};

}  // namespace vcdforge::app
