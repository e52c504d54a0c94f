/*
 * Moves the optimizer preferences between the object, the program's profile and an archive. A goal
 * coming from the profile, the archive or SetGoal must pass IsValidGoal before it replaces Goal,
 * while the three other choices are taken as read.
 */
#include "model/database/vbt_prefs.h"

#include "model/database/host_services.h"

namespace layoutdb {

using platform::CArchiveException;

IMPLEMENT_SERIAL(CVBTPrefs, CObject, 1)

namespace {
constexpr const char* kSection = "Optimizer";
}

void CVBTPrefs::LoadDefaults() {
  HostServices& host = HostServices::current();
  const int goal = host.profileInt(kSection, "Goal", kGoalFastest);
  Goal = IsValidGoal(goal) ? goal : kGoalFastest;
  MasterDisc = host.profileInt(kSection, "MasterDisc", 0);
  MinimizeSwap = host.profileInt(kSection, "MinimizeSwap", 0);
  AddPostgap = host.profileInt(kSection, "AddPostgap", 0);
}

void CVBTPrefs::SaveAsDefault() {
  HostServices& host = HostServices::current();
  host.writeProfileInt(kSection, "Goal", Goal);
  host.writeProfileInt(kSection, "MasterDisc", MasterDisc);
  host.writeProfileInt(kSection, "MinimizeSwap", MinimizeSwap);
  host.writeProfileInt(kSection, "AddPostgap", AddPostgap);
}

std::uint16_t CVBTPrefs::GetSafetyPadSectors() const {
  if (AddPostgap) return 150;
  return static_cast<std::uint16_t>(HostServices::current().profileInt("Advanced", "SafetyPadInSectors", 10));
}

bool CVBTPrefs::SetGoal(std::int32_t goal) {
  if (!IsValidGoal(goal)) return false;
  Goal = goal;
  return true;
}

void CVBTPrefs::Serialize(platform::CArchive& ar) {
  if (ar.IsStoring()) {
    // The casts fix each field at 16 bits; the order must stay the one the loading branch reads.
    // Goal goes out unchecked, so a -1 assigned directly is stored as 65535 and refused on
    // loading.
    ar << std::uint16_t(0) << static_cast<std::uint16_t>(Goal) << static_cast<std::uint16_t>(MasterDisc)
       << static_cast<std::uint16_t>(MinimizeSwap) << static_cast<std::uint16_t>(AddPostgap);
    return;
  }
  std::uint16_t version = 0;
  ar >> version;
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "optimizer preferences version");
  std::uint16_t goal, master, swap, postgap;
  ar >> goal >> master >> swap >> postgap;
  // Everything is read into locals before the first assignment, so an exception from any read, or
  // a goal of 3, changes no member.
  if (!IsValidGoal(goal)) throw CArchiveException(CArchiveException::generic, "optimizer goal out of range");
  Goal = goal;
  MasterDisc = master;
  MinimizeSwap = swap;
  AddPostgap = postgap;
}

}  // namespace layoutdb
