#pragma once
// CVBTPrefs: a session's disc-optimizer preferences. The session owns it; its database, the
// optimizer page and automation hold plain pointers. Members are public data.
//
// Archive (written by a direct call of Serialize): five 16-bit words, version 0, Goal,
// MasterDisc, MinimizeSwap, AddPostgap. ImageOutput and SingleTrackFormat are never stored.
#include <cstdint>

#include "platform/core/archive.h"

namespace layoutdb {

class CVBTPrefs : public platform::CObject {
  DECLARE_SERIAL(CVBTPrefs)
 public:
  static constexpr int kGoalNormalOrder = 0;  // "Preserve normal file ordering"
  static constexpr int kGoalFastest = 1;      // "Re-order files to maximize disc creation speed"
  static constexpr int kGoalMostSpace = 2;    // "Re-order files to maximize usable disc space"

  CVBTPrefs() = default;

  // Reads Goal (default 1), MasterDisc, MinimizeSwap, AddPostgap (default 0) from the profile
  // section "Optimizer". A stored Goal outside 0 to 2 gives the default.
  void LoadDefaults();
  // Writes the four stored members to "Optimizer", in that order.
  void SaveAsDefault();
  // False, and nothing changes, for a goal outside 0 to 2.
  bool SetGoal(std::int32_t goal);
  static bool IsValidGoal(std::int32_t goal) { return goal >= 0 && goal <= 2; }
  // 150 with the postgap choice, else "Advanced"/"SafetyPadInSectors" (10).
  std::uint16_t GetSafetyPadSectors() const;

  // Loading: a version other than 0 raises badSchema; a Goal outside 0 to 2 raises generic and
  // leaves the object unchanged.
  void Serialize(platform::CArchive& ar) override;

  std::int32_t Goal = 0;
  std::int32_t MasterDisc = 0;
  std::int32_t MinimizeSwap = 0;
  std::int32_t AddPostgap = 0;
  std::int32_t ImageOutput = 0;
  std::int32_t SingleTrackFormat = 0;
};

}  // namespace layoutdb

using layoutdb::CVBTPrefs;
