#pragma once
// The program's own texts (start-up, registration, About box), by string id; other ids come from
// the layout's string table.
#include <string>

#include "ui/core/strings.h"

namespace vcdforge::app {

std::string AppString(int id);
// The program's string table: the panes' texts and these.
const ui::StringTable& ProgramStrings();

}  // namespace vcdforge::app
