#pragma once
// The notice a program gives as it starts when a settings file could not be read and was set
// aside (platform/core's takeHivesSetAside): once, by the first program of the suite to start.
#include <QString>

namespace ui {

// The message for the file kept aside at `kept`.
QString SettingsSetAsideText(const QString& kept);
// Tells the user through the program's message boxes of each settings file set aside since a
// program last told; nothing when there is none.
void TellOfSettingsSetAside();

}  // namespace ui
