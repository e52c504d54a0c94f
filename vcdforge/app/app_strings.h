#pragma once
// The program's own texts (start-up, registration, About box), by string id; other ids come from
// the layout's string table.
#include <string>

namespace vcdforge::app {

std::string AppString(int id);

}  // namespace vcdforge::app
