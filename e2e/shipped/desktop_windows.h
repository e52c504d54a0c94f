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

inline void click(int x, int y) {
  EXPECT_EQ(platform::testing::runTool({platform::testing::findTool("xdotool"), "mousemove", "--sync",
                                        std::to_string(x), std::to_string(y), "click", "1"}),
            0);
}

// Keys typed into the window with the focus, as xdotool names them ("alt+v", "Return").
inline void key(const std::string& keys) {
  EXPECT_EQ(platform::testing::runTool({platform::testing::findTool("xdotool"), "key", keys}), 0);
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
