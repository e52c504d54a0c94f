#include "apps/vcdforge/app/frame_placement.h"

#include <algorithm>
#include <cstdio>

namespace vcdforge::app {

int RightPaneWidth(int clientWidth, const std::string& leftPaneSize) {
  int width = 0, height = 0;
  (void)std::sscanf(leftPaneSize.c_str(), "%d,%d", &width, &height);
  const int standard = std::min(clientWidth / 3, 250);
  if (width < 1 || height < 1) return standard;
  // A left pane stored (from a larger window or screen) as wide as today's window or nearly so
  // would leave the right pane too narrow to find: it gets its usual width instead.
  const int right = clientWidth - width;
  return right < std::min(kLeastRightPane, standard) ? standard : right;
}

}  // namespace vcdforge::app
