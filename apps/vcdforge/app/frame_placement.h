#pragma once
// The main frame's remembered placement ("Settings"/"WindowPos") and the split of its client area
// ("Settings"/"LeftPaneSize"). Plain data; one thread.
#include <string>

#include "ui/core/window_placement.h"

namespace vcdforge::app {

// The placement itself is ui/core's, one for every program.
using WindowPlacement = ui::SavedPlacement;
using ui::FormatWindowPos;
using ui::ParseWindowPos;

// The narrowest right pane a stored left pane may leave.
inline constexpr int kLeastRightPane = 100;
// The right pane's width for a client area `clientWidth` wide and a stored "LeftPaneSize" of
// "width,height" (missing numbers count as 0): a third of the width, at most 250, unless both
// stored numbers are at least 1 and leave the right pane kLeastRightPane or more (or that third,
// when it is narrower); then what the stored left pane leaves.
int RightPaneWidth(int clientWidth, const std::string& leftPaneSize);

}  // namespace vcdforge::app
