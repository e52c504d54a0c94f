/*
 * Fills the optimizer preferences from the profile or an archive and works out the safety pad from
 * them.
 */
#include "discforge/engine/vbt_prefs.h"

#include "discforge/engine/engine_env.h"

namespace engine {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;
IMPLEMENT_SERIAL(CVBTPrefs, CObject, 1)

void CVBTPrefs::LoadDefaults() {
  Goal = ProfileInt("Optimizer", "Goal", 1);
  MasterDisc = ProfileInt("Optimizer", "MasterDisc", 0);
  MinimizeSwap = ProfileInt("Optimizer", "MinimizeSwap", 0);
  AddPostgap = ProfileInt("Optimizer", "AddPostgap", 0);
}

void CVBTPrefs::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Only the low 16 bits are kept, so a member of -1 would come back as 65535.
    ar << std::uint16_t{0} << static_cast<std::uint16_t>(Goal) << static_cast<std::uint16_t>(MasterDisc)
       << static_cast<std::uint16_t>(MinimizeSwap) << static_cast<std::uint16_t>(AddPostgap);
    return;
  }
  std::uint16_t version = 0, goal = 0, master = 0, swap = 0, postgap = 0;
  ar >> version;
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "CVBTPrefs");
  // All four words are read into locals first, so an exception part-way leaves the members
  // unchanged.
  ar >> goal >> master >> swap >> postgap;
  Goal = goal;
  MasterDisc = master;
  MinimizeSwap = swap;
  AddPostgap = postgap;
}

std::uint16_t CVBTPrefs::GetSafetyPadSectors() const {
  if (AddPostgap) return 150;
  // Asked from the profile on each call, not kept in a member or archived.
  return static_cast<std::uint16_t>(ProfileInt("Advanced", "SafetyPadInSectors", 10));
}

}  // namespace engine
