#pragma once
// The profile discforge starts with in a test: no system test, sound check, splash or disc wizard waits for a
// user, at launch or on a new layout.
#include <memory>

#include "model/preferences/profile_store.h"

namespace discforge::shell::testing {

inline std::unique_ptr<discforge::preferences::MemoryProfile> QuietProfile() {
  auto p = std::make_unique<discforge::preferences::MemoryProfile>();
  p->writeInt("Settings", "bMustRunSysTest", 0);
  p->writeInt("Settings", "bShowSplash", 0);
  p->writeInt("Settings", "bBypassMciTest", 1);  // whatever sound device the machine has
  p->writeInt("Disc Wizard", "bLoadOnLaunch", 0);
  p->writeInt("Disc Wizard", "bLoadOnFileNew", 0);
  return p;
}

}  // namespace discforge::shell::testing
