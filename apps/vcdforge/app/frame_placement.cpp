#include "apps/vcdforge/app/frame_placement.h"

#include <algorithm>
#include <cstdio>

namespace vcdforge::app {

int RightPaneWidth(int clientWidth, const std::string& leftPaneSize) {
  int width = 0, height = 0;
  (void)std::sscanf(leftPaneSize.c_str(), "%d,%d", &width, &height);
  if (width < 1 || height < 1) return std::min(clientWidth / 3, 250);
  // A pane stored wider than today's window leaves the right pane nothing, not less.
  return std::max(clientWidth - width, 0);
}

}  // namespace vcdforge::app
