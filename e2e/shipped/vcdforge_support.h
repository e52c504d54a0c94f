#pragma once
// What the scenarios that drive vcdforge share: a fixture that keeps every window the runner saw in
// a test, so a later look still finds what an earlier wait passed over, the build tree's tools, and
// the steps to a menu page's Properties.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/shipped/desktop_windows.h"
#include "e2e/shipped/shipped_support.h"
#include "platform/core/testing/test_env.h"
#include "platform/scsi/devices.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {

// The window as it stood when `press` was pressed in it, the n-th such (from 1); empty when never.
inline ui::testing::SeenWindow pressing(const std::vector<ui::testing::SeenWindow>& seen, const std::string& title,
                                        const std::string& press, int nth = 1) {
  for (const ui::testing::SeenWindow& w : seen)
    if (w.event == "pressing" && w.title.find(title) != std::string::npos && w.pressed == press && --nth == 0) return w;
  return {};
}

class VcdforgeScenario : public ShippedTest {
 public:
  // A pixel of the red still, or of any of the stills the scenarios make (red, blue, green).
  static bool isRed(const Picture::Colour& c) { return c.r > 200 && c.g < 40 && c.b < 40; }
  static bool isStill(const Picture::Colour& c) {
    return isRed(c) || (c.b > 200 && c.r < 40 && c.g < 40) || (c.g > 100 && c.r < 40 && c.b < 40);
  }
  // vcdforge's main window titled `title`, once it is topmost: its menu page's picture found in the
  // right-hand pane by its colour (`picture` picks the pixels), right-clicked, and Properties...
  // chosen from the page's popup menu (Remove, Play, Properties...). The window; an empty one, and
  // a failure of the test, when a step did not come. Static: other fixtures' scenarios use it too.
  static DesktopWindow openMenuPageProperties(const std::string& title, const std::filesystem::path& scratch,
                                              const std::function<bool(const Picture::Colour&)>& picture) {
    const DesktopWindow window = topmostWhen([&](const DesktopWindow& w) { return w.name == title; }, 60);
    if (window.name != title) {
      ADD_FAILURE() << "\"" << title << "\" is not the topmost window";
      return {};
    }
    long sx = 0, sy = 0, n = 0;
    const bool shown = ui::testing::waitUntil([&] {
      const Picture grab = grabWindow(window.id, scratch);
      sx = sy = n = 0;
      for (int y = 0; y < grab.height; ++y)
        for (int x = grab.width * 3 / 5; x < grab.width; ++x)
          if (picture(grab.at(x, y))) sx += x, sy += y, ++n;
      return n >= 100;
    });
    if (!shown) {
      ADD_FAILURE() << "no menu page shown in the right-hand pane";
      return {};
    }
    const int x = window.box.x + int(sx / n), y = window.box.y + int(sy / n);
    const auto rightClick = [&] {
      EXPECT_EQ(platform::testing::runTool({platform::testing::findTool("xdotool"), "mousemove", "--sync",
                                            std::to_string(x), std::to_string(y), "click", "3"}),
                0);
    };
    if (!chooseFromMenu(rightClick, {"Down", "Down", "Down", "Return"})) {
      ADD_FAILURE() << "no Properties... from the popup menu";
      return {};
    }
    return window;
  }

 protected:
  using SeenWindow = ui::testing::SeenWindow;
  using ShippedTest::ShippedTest;

  void SetUp() override {
    ShippedTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(scsi::seedDevices().isOk());
  }

  // The first window holding `match` reported as `event`, waited for up to `seconds`; what was
  // seen stays for allSeen() to read.
  SeenWindow seenUntil(const std::string& match, const std::string& event, double seconds) {
    const auto began = DesktopClock::now();
    do {
      takeIn();
      for (const SeenWindow& w : seen_)
        if (w.event == event && w.holds(match)) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (secondsSince(began) < seconds);
    ADD_FAILURE() << "no window holding \"" << match << "\" was " << event << " within " << seconds << " s";
    return {};
  }
  // The window titled `title` as it stood when `press` was pressed in it, waited for up to `seconds`.
  SeenWindow pressedUntil(const std::string& title, const std::string& press, double seconds) {
    const auto began = DesktopClock::now();
    do {
      takeIn();
      if (SeenWindow w = pressing(seen_, title, press); !w.title.empty()) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (secondsSince(began) < seconds);
    ADD_FAILURE() << "\"" << press << "\" was not pressed in \"" << title << "\" within " << seconds << " s";
    return {};
  }
  // What seenUntil kept so far.
  const std::vector<SeenWindow>& seen() const { return seen_; }
  // How many windows holding `match` were `event` so far, what came since taken in.
  int seenCount(const std::string& match, const std::string& event) {
    takeIn();
    int n = 0;
    for (const SeenWindow& w : seen_) n += w.event == event && w.holds(match);
    return n;
  }
  // Everything seen in this test so far: what seenUntil kept and what came since; the runner's
  // problems fail the test.
  std::vector<SeenWindow> allSeen() {
    std::vector<SeenWindow> now = windowsSeen();
    seen_.insert(seen_.end(), now.begin(), now.end());
    return std::exchange(seen_, {});
  }
  // The program from the build tree until it ends (a limit stops a hung one); its exit status.
  int run(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> command{"timeout", "-k", "5", "240", (kBin / program).string()};
    command.insert(command.end(), args.begin(), args.end());
    std::string output;
    const int status = platform::testing::runTool(command, &output);
    if (status != 0) ADD_FAILURE() << program << ": " << output;
    return status;
  }
  // A still picture of a Video CD's size in one colour, made by ImageMagick.
  std::filesystem::path still(const std::string& colour) {
    const std::filesystem::path out = work / (colour + ".jpg");
    std::string log;
    EXPECT_EQ(platform::testing::runTool(
                  {platform::testing::findTool("convert"), "-size", "352x240", "xc:" + colour, out.string()}, &log),
              0)
        << log;
    return out;
  }

 private:
  void takeIn() {
    std::vector<SeenWindow> now = runner->takeSeen();
    seen_.insert(seen_.end(), now.begin(), now.end());
  }
  std::vector<SeenWindow> seen_;
};

}  // namespace e2e::shipped
