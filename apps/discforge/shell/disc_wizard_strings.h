#pragma once
// The disc wizard's texts in discforge's string table.
#include "ui/core/strings.h"

namespace discforge::shell {

void addDiscWizardStrings(ui::StringTable& table);

}  // namespace discforge::shell
