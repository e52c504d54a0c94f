#pragma once
// waveedit's string table and menus: the main frame's menu without a document (128) and the
// document menu (129), with their command ids and texts.
#include "ui/core/command_bars.h"
#include "ui/core/strings.h"

namespace waveedit {

const ui::StringTable& WaveStrings();
// Installs the table once for the process (the program's one table).
void InstallWaveStrings();

const ui::MenuDef& FrameMenu();     // 128: no document open
const ui::MenuDef& DocumentMenu();  // 129: a document window is active
const std::vector<ui::AccelDef>& WaveAccelerators();

}  // namespace waveedit
