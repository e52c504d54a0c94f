#pragma once
// discforge's string table: message and prompt texts by their numbers, verbatim, UTF-8. Kept here,
// without Qt, so the model's messages and the windows read the same table. Any thread.
#include <span>

namespace discforge::preferences {

struct ShellText {
  unsigned id;
  const char* text;
};

// Every text, ordered by number.
std::span<const ShellText> shellTexts();
// One text; "" for a number the table does not hold.
const char* shellText(unsigned id);

}  // namespace discforge::preferences
