#pragma once
// The application's preferences: the general, audio and disc-creation records, loaded from the
// profile at construction. The application owns the one instance; UI thread only. `services`
// must outlive it.
#include <memory>

#include "model/preferences/audio_preferences.h"
#include "model/preferences/disc_creation_prefs.h"
#include "model/preferences/general_preferences.h"
#include "model/preferences/preference_services.h"

namespace discforge::preferences {

class CGlobalPreferences {
 public:
  explicit CGlobalPreferences(PreferenceServices& services);
  CGlobalPreferences(const CGlobalPreferences&) = delete;
  CGlobalPreferences& operator=(const CGlobalPreferences&) = delete;

  void LoadAll();  // general, audio, disc creation
  void SaveAll();  // same order

  CGeneralPreferences& GetGeneralPreferences() { return *general_; }
  CAudioPreferences& GetAudioPreferences() { return *audio_; }
  CDiscCreationPrefs& GetDiscCreationPrefs() { return *discCreation_; }

 private:
  PreferenceServices* services_;
  std::unique_ptr<CGeneralPreferences> general_;
  std::unique_ptr<CAudioPreferences> audio_;
  std::unique_ptr<CDiscCreationPrefs> discCreation_;
};

}  // namespace discforge::preferences
