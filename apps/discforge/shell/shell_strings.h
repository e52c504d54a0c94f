#pragma once
// discforge's string table: message and prompt texts by their numbers.
#include <string>

#include "ui/core/strings.h"

namespace discforge::shell {

const ui::StringTable& discforgeStrings();
// One text of the table as UTF-8 ("" for an unknown id); needs no installed table.
std::string shellString(unsigned id);

}  // namespace discforge::shell
