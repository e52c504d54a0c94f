#pragma once
// The main frame's menu (resource 2), its keys and its tool bar buttons.
#include <vector>

#include "apps/pcdforge/app/command_ids.h"
#include "ui/core/command_bars.h"

namespace photocd::app {

const ui::MenuDef& FrameMenu();
const std::vector<ui::AccelDef>& FrameAccelerators();
// Seventeen entries, 0 a separator.
const std::vector<unsigned>& FrameToolBar();

}  // namespace photocd::app
