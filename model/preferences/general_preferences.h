#pragma once
// The general preference record: six on/off switches of the shell. Members are set directly;
// Load and Save move them to and from the profile. UI thread only.
#include "model/preferences/profile_store.h"

namespace discforge::preferences {

class CGeneralPreferences {
 public:
  int ShowSplashWindow = 1;
  int ShowDiscWizard = 1;
  int ShowDiscWizardIntro = 1;
  int ShowWizardOnFileNew = 1;
  int ShowToolTips = 1;
  int ShowCueCards = 1;

  void Load(const ProfileStore& profile);  // each value defaults to 1
  void Save(ProfileStore& profile) const;  // false values are written as 0
};

}  // namespace discforge::preferences
