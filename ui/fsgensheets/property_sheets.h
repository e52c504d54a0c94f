#pragma once
// Installs the ISO 9660 and Joliet property sheets as the containers' sheet runners, so the
// generators' LoadPropertySheet (which know nothing of the user interface) open them.
namespace fsgen::sheets {

void installPropertySheetRunners();

}  // namespace fsgen::sheets
