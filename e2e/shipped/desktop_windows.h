// The display as a user sees it, read from outside: the managed windows and their stacking (xprop,
// xwininfo), the window with the focus and keys and clicks (xdotool), and a window's pixels
// (ImageMagick's import). For the scenarios that run a window manager.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "ui/core/testing/desktop_windows.h"
#include "ui/core/testing/dialog_runner.h"

namespace e2e::shipped {

using DesktopClock = std::chrono::steady_clock;

inline double secondsSince(DesktopClock::time_point start) {
  return std::chrono::duration<double>(DesktopClock::now() - start).count();
}

inline std::string toolOutput(const std::vector<std::string>& argv) {
  std::string out;
  if (platform::testing::runTool(argv, &out) != 0) return {};
  return out;
}

// Windows are read through ui/core/testing's one reader of the stacking.
using ui::testing::DesktopWindow;

// The topmost window shown, once `wanted` holds for it (up to `seconds`); the last one read else.
template <class Wanted>
DesktopWindow topmostWhen(Wanted wanted, double seconds) {
  const auto began = DesktopClock::now();
  DesktopWindow top;
  do {
    const std::vector<DesktopWindow> windows = ui::testing::stackingList();
    if (!windows.empty()) top = windows.back();
    if (!windows.empty() && wanted(top)) return top;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (secondsSince(began) < seconds);
  return top;
}

inline unsigned long activeWindow() {
  const std::string out = toolOutput({platform::testing::findTool("xdotool"), "getactivewindow"});
  return std::strtoul(out.c_str(), nullptr, 10);
}

// Whether `id` has the focus within `seconds`.
inline bool activeWithin(unsigned long id, double seconds) {
  const auto began = DesktopClock::now();
  while (activeWindow() != id && secondsSince(began) < seconds)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return activeWindow() == id;
}

// Whether the display's input focus is on window `id`: keys typed now go there.
inline bool hasKeyboardFocus(unsigned long id) {
  const std::string out = toolOutput({platform::testing::findTool("xdotool"), "getwindowfocus"});
  return !out.empty() && std::strtoul(out.c_str(), nullptr, 10) == id;
}

// The process whose window has the display's input focus (its _NET_WM_PID); 0 when none tells.
inline long long focusedProcess() {
  const std::string id = toolOutput({platform::testing::findTool("xdotool"), "getwindowfocus"});
  if (id.empty()) return 0;
  const std::string pid =
      toolOutput({platform::testing::findTool("xprop"), "-id", id.substr(0, id.find('\n')), "_NET_WM_PID"});
  const auto at = pid.find(" = ");
  return at == std::string::npos ? 0 : std::atoll(pid.c_str() + at + 3);
}

// Keys typed now reach window `id`: it has the input focus, asked for again (as a user clicks a
// window that lost it) every few seconds it does not; false when it did not within `seconds`.
inline bool keysReach(unsigned long id, double seconds = 30) {
  const auto began = DesktopClock::now();
  double asked = -1e9;
  while (!hasKeyboardFocus(id)) {
    const double now = secondsSince(began);
    if (now >= seconds) return false;
    if (now - asked >= 5) {
      platform::testing::runTool({platform::testing::findTool("xdotool"), "windowactivate", std::to_string(id)});
      asked = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

inline void click(int x, int y) {
  EXPECT_EQ(platform::testing::runTool({platform::testing::findTool("xdotool"), "mousemove", "--sync",
                                        std::to_string(x), std::to_string(y), "click", "1"}),
            0);
}

// Keys typed into the window with the focus, as xdotool names them ("alt+v", "Return").
inline void key(const std::string& keys) {
  EXPECT_EQ(platform::testing::runTool({platform::testing::findTool("xdotool"), "key", keys}), 0);
}

// Keys typed one after another (as xdotool names them) into window `id`, once it has the focus.
inline void keysInto(unsigned long id, const std::vector<std::string>& keys) {
  ASSERT_TRUE(keysReach(id)) << "keys would not reach window " << id;
  std::vector<std::string> argv = {platform::testing::findTool("xdotool"), "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  EXPECT_EQ(platform::testing::runTool(argv), 0);
}

// The menus the display shows now: viewable windows on the root that the window manager does not
// frame (override-redirect), larger than a point and no tooltip, as a menu bar's menus and context
// menus are. Their _NET_WM_WINDOW_TYPE cannot tell: Qt shows a menu opened again from the menu bar
// as a "normal" window.
inline std::vector<unsigned long> menusShown() {
  std::vector<unsigned long> menus;
  std::istringstream ids(
      toolOutput({platform::testing::findTool("xdotool"), "search", "--onlyvisible", "--maxdepth", "1", "--name", ""}));
  for (std::string id; ids >> id;) {
    const std::string info = toolOutput({platform::testing::findTool("xwininfo"), "-id", id});
    const auto number = [&](const char* label) {
      const auto at = info.find(label);
      return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(label));
    };
    if (info.find("Override Redirect State: yes") == std::string::npos ||
        info.find("IsViewable") == std::string::npos || number("Width:") <= 1 || number("Height:") <= 1)
      continue;
    const std::string type = toolOutput({platform::testing::findTool("xprop"), "-id", id, "_NET_WM_WINDOW_TYPE"});
    if (type.find("_TOOLTIP") == std::string::npos) menus.push_back(std::strtoul(id.c_str(), nullptr, 10));
  }
  return menus;
}

// A step a user takes at a busy desktop: `press` (keys typed, a click) made, then made again when
// `reached` did not hold within a step (the press was lost: the focus not yet given, a menu not yet
// up), each step twice the last, from `step` seconds, until `guard` seconds have passed. `ready`,
// when given, holds before each press (false: the step gives up). Whether `reached` came.
inline bool pressUntil(const std::function<void()>& press, const std::function<bool()>& reached, double guard = 90,
                       const std::function<bool()>& ready = nullptr, double step = 3) {
  const auto began = DesktopClock::now();
  while (secondsSince(began) < guard) {
    if (reached()) return true;
    if (ready && !ready()) return false;
    press();
    const auto pressed = DesktopClock::now();
    while (secondsSince(pressed) < step && secondsSince(began) < guard) {
      if (reached()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    step *= 2;
  }
  return reached();
}

// A menu opened by `open` (a menu bar's Alt key, a right click) and one of its items chosen by
// `item` (keys typed into the menu), at a busy desktop: `open` made again while no menu shows, the
// keys typed once the menu shows and again while it stays up; chosen once the menu has gone.
// `ready`, when given, holds before each `open` (the window the keys are meant for has the focus).
// A menu still up at the end is closed (Escape), so that later keys go where they are meant to.
inline bool chooseFromMenu(const std::function<void()>& open, const std::vector<std::string>& item,
                           const std::function<bool()>& ready = nullptr, double guard = 90) {
  const auto menuUp = [] { return !menusShown().empty(); };
  if (!pressUntil(open, menuUp, guard, ready, 5)) return false;
  std::vector<std::string> argv = {platform::testing::findTool("xdotool"), "key"};
  argv.insert(argv.end(), item.begin(), item.end());
  // The menu holds the keyboard while it shows: a key is lost only when the program is slow to
  // take it, so the first step is a long one.
  const bool chosen =
      pressUntil([&] { platform::testing::runTool(argv); }, [] { return menusShown().empty(); }, guard, nullptr, 10);
  if (!chosen) platform::testing::runTool({platform::testing::findTool("xdotool"), "key", "Escape"});
  return chosen;
}

// A window's pixels as the display shows them, RGB, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  struct Colour {
    std::uint8_t r, g, b;
  };
  Colour at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // Pixels of exactly this colour.
  int count(Colour c) const {
    int n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] == c.r && rgb[i + 1] == c.g && rgb[i + 2] == c.b;
    return n;
  }
};

// What the display shows in `box` (ImageMagick's import of the screen, cut to the box; a box reaching
// past the screen's edge is read as far as it shows), read through a binary PPM in `scratch`; empty
// when it could not be.
inline Picture grabBox(const ui::testing::ScreenBox& box, const std::filesystem::path& scratch) {
  Picture p;
  const int x = std::max(box.x, 0), y = std::max(box.y, 0);
  const int width = box.width - (x - box.x), height = box.height - (y - box.y);
  if (width <= 0 || height <= 0) return p;
  const std::filesystem::path file = scratch / "grab.ppm";
  std::string out;
  if (platform::testing::runTool(
          {platform::testing::findTool("import"), "-silent", "-window", "root", "-crop",
           std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y),
           "+repage", "-depth", "8", "ppm:" + file.string()},
          &out) != 0)
    return p;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maximum = 0;
  in >> magic >> p.width >> p.height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255 || p.width <= 0 || p.height <= 0) return {};
  p.rgb.resize(std::size_t(p.width) * std::size_t(p.height) * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
  if (in.gcount() != std::streamsize(p.rgb.size())) return {};
  return p;
}

// What the display shows where the window `id` lies.
inline Picture grabWindow(unsigned long id, const std::filesystem::path& scratch) {
  return grabBox(ui::testing::desktopWindow(id).box, scratch);
}

// The whole screen of the display, as grabWindow reads a window's part of it.
inline Picture grabScreen(const std::filesystem::path& scratch) { return grabBox({0, 0, 1 << 14, 1 << 14}, scratch); }

// The whole screen once two grabs in a row agree: what a test compares against must not be caught
// halfway through a repaint. Empty when the screen did not settle.
inline Picture settledScreen(const std::filesystem::path& scratch) {
  Picture last = grabScreen(scratch), now;
  const bool settled = ui::testing::waitUntil([&] {
    now = grabScreen(scratch);
    const bool same = !now.rgb.empty() && now.width == last.width && now.height == last.height && now.rgb == last.rgb;
    last = now;
    return same;
  });
  return settled ? now : Picture{};
}

}  // namespace e2e::shipped
