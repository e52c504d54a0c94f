#pragma once
// The texts of the "File Ordering" view by their numbers; the program's string table takes them in.
#include "ui/core/strings.h"

namespace discforge::dataview {

void addOrderViewStrings(ui::StringTable& table);

}  // namespace discforge::dataview
