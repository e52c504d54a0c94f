#pragma once
// Installs discdup's string table (apps/discdup/core/texts.h) as the program's ui table.
namespace discdup::app {
void InstallDiscdupStrings();
}  // namespace discdup::app
