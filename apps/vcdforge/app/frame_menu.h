#pragma once
// The main frame's menu (resource 2), its accelerator table (2) and its tool bar buttons.
#include <vector>

#include "ui/core/command_bars.h"

namespace vcdforge::app {

const ui::MenuDef& FrameMenu();
const std::vector<ui::AccelDef>& FrameAccelerators();
// New, Open, Save, -, Cut, Copy, Paste, -, Print, Help Index, Context Help (0 is a separator).
const std::vector<unsigned>& FrameToolBar();

}  // namespace vcdforge::app
