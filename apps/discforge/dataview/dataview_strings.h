#pragma once
// The texts of the "Data Files" view, its adder and its dialogs, by their numbers. The program's
// string table takes them in (addDataViewStrings); tests can install dataViewTestStrings().
#include "ui/core/strings.h"

namespace discforge::dataview {

// Files of 2 GiB or more do not fit the layout's 32-bit sizes.
inline constexpr unsigned kMsgFileTooLarge = 6100;
// A file the layout refused to take (its name clashes with one the layout already holds).
inline constexpr unsigned kMsgFileNotAdded = 6101;
// Links to folders an add left out: to a folder that holds the link, or to one the add took in.
inline constexpr unsigned kMsgLinksLeftOut = 6102;

void addDataViewStrings(ui::StringTable& table);

}  // namespace discforge::dataview
