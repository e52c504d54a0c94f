#pragma once
// discdup's string table (id to text, verbatim). The Qt program installs the same entries as its
// ui string table; the library reads them here. Any thread.
#include <string>

namespace discdup {

// The text of string `id`, "" for an id the table does not hold.
std::string DupText(unsigned id);

struct DupTextEntry {
  unsigned id;
  const char* text;
};
// Every entry, ending with {0, nullptr}.
const DupTextEntry* DupTextTable();

}  // namespace discdup
