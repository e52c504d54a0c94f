#include "apps/vcdforge/app/frame_placement.h"

#include <algorithm>
#include <cstdio>

namespace vcdforge::app {

std::optional<WindowPlacement> ParseWindowPos(const std::string& text) {
  WindowPlacement p;
  char tail = 0;
  // The trailing %c catches an eleventh field; anything after ten numbers is no placement.
  const int n = std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%c", &p.flags, &p.showCommand, &p.minX, &p.minY,
                            &p.maxX, &p.maxY, &p.left, &p.top, &p.right, &p.bottom, &tail);
  if (n != 10) return std::nullopt;
  return p;
}

std::string FormatWindowPos(const WindowPlacement& p) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCommand, p.minX, p.minY, p.maxX,
                p.maxY, p.left, p.top, p.right, p.bottom);
  return buf;
}

int RightPaneWidth(int clientWidth, const std::string& leftPaneSize) {
  int width = 0, height = 0;
  (void)std::sscanf(leftPaneSize.c_str(), "%d,%d", &width, &height);
  if (width < 1 || height < 1) return std::min(clientWidth / 3, 250);
  // A pane stored wider than today's window leaves the right pane nothing, not less.
  return std::max(clientWidth - width, 0);
}

}  // namespace vcdforge::app
