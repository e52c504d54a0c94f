/*
 * Moves the six shell switches between the record and the profile by walking one table, so Load
 * and Save share the same section and value names. A switch added to the class is neither loaded
 * nor saved until it has a row here.
 */
#include "model/preferences/general_preferences.h"

namespace discforge::preferences {
namespace {

struct Entry {
  const char* section;
  const char* value;
  // A pointer to member lets one loop reach each field through `this->*`.
  int CGeneralPreferences::*member;
};

// In the order Save writes them.
constexpr Entry kEntries[] = {
    {"Settings", "bShowSplash", &CGeneralPreferences::ShowSplashWindow},
    {"Disc Wizard", "bLoadOnLaunch", &CGeneralPreferences::ShowDiscWizard},
    {"Disc Wizard", "bLoadOnFileNew", &CGeneralPreferences::ShowWizardOnFileNew},
    {"Disc Wizard", "bShowInfo", &CGeneralPreferences::ShowDiscWizardIntro},
    {"Settings", "bCueCards", &CGeneralPreferences::ShowCueCards},
    {"Settings", "bShowTooltips", &CGeneralPreferences::ShowToolTips},
};

}  // namespace

void CGeneralPreferences::Load(const ProfileStore& profile) {
  for (const Entry& e : kEntries) this->*e.member = profile.getInt(e.section, e.value, 1);
}

void CGeneralPreferences::Save(ProfileStore& profile) const {
  for (const Entry& e : kEntries) profile.writeInt(e.section, e.value, this->*e.member);
}

}  // namespace discforge::preferences
