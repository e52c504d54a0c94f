#pragma once
// discforge's menu resources (2 Audio Tracks, 3 Jewel Case Insert, 4 Data Files, 5 File Ordering)
// and their accelerator tables, which share the menus' ids.
#include <vector>

#include "ui/core/command_bars.h"

namespace discforge::shell {

const ui::MenuDef& menuResource(unsigned menuId);
const std::vector<ui::AccelDef>& acceleratorTable(unsigned menuId);

// Position of the Disc menu in menu 2 and of its "&Use Disc-At-Once" item and the separator after it.
inline constexpr int kAudioDiscMenu = 3;
inline constexpr int kDiscAtOncePosition = 2;

}  // namespace discforge::shell
