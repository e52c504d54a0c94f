#pragma once
// The texts of the "Audio Tracks" view by their numbers; the program's string table takes them in.
#include "ui/core/strings.h"

namespace discforge::audioview {

void addAudioViewStrings(ui::StringTable& table);

}  // namespace discforge::audioview
