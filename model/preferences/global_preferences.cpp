/*
 * Builds the three preference records over the shared services and forwards loading and saving to
 * each in turn. Only the general record is handed the profile on each call.
 */
#include "model/preferences/global_preferences.h"

namespace discforge::preferences {

CGlobalPreferences::CGlobalPreferences(PreferenceServices& services)
    : services_(&services),
      general_(std::make_unique<CGeneralPreferences>()),
      audio_(std::make_unique<CAudioPreferences>(services)),
      discCreation_(std::make_unique<CDiscCreationPrefs>(services)) {
  LoadAll();
}

void CGlobalPreferences::LoadAll() {
  general_->Load(*services_->profile);
  audio_->Load();
  discCreation_->Load();
}

void CGlobalPreferences::SaveAll() {
  general_->Save(*services_->profile);
  audio_->Save();
  discCreation_->Save();
}

}  // namespace discforge::preferences
