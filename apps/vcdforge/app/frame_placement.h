#pragma once
// The main frame's remembered placement ("Settings"/"WindowPos") and the split of its client area
// ("Settings"/"LeftPaneSize"). Plain data; one thread.
#include <optional>
#include <string>

namespace vcdforge::app {

struct WindowPlacement {
  unsigned flags = 0;  // 2: restore to maximised
  unsigned showCommand = 1;
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowPlacement&) const = default;
};

// "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d": only a value with all ten numbers is a placement.
std::optional<WindowPlacement> ParseWindowPos(const std::string& text);
std::string FormatWindowPos(const WindowPlacement& p);

// The right pane's width for a client area `clientWidth` wide and a stored "LeftPaneSize" of
// "width,height" (missing numbers count as 0): a third of the width, at most 250, unless both
// stored numbers are at least 1; then what the stored left pane leaves, never below 0.
int RightPaneWidth(int clientWidth, const std::string& leftPaneSize);

}  // namespace vcdforge::app
