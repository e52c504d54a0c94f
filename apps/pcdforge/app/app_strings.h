#pragma once
// pcdforge's string table as the program installs it: the application's, frame's and bars' texts,
// the command prompts, and the texts of the other pcdforge libraries behind them.
#include <QString>

#include <string>

#include "ui/core/strings.h"

namespace photocd::app {

const ui::StringTable& AppStrings();
// The text of `id`, "" when the table lacks it.
std::string AppString(unsigned id);
// Makes AppStrings() the program's table.
void InstallAppStrings();

}  // namespace photocd::app
