#pragma once
// A session's disc-optimizer preferences (CVBTPrefs): owned by its session, read by the layout
// database through a pointer, archived with the session. Members are public data, used on the
// user-interface thread (and read by the background worker while it generates).
#include <cstdint>

#include "platform/core/archive.h"

namespace engine {

class CVBTPrefs : public platform::CObject {
  DECLARE_SERIAL(CVBTPrefs)
 public:
  CVBTPrefs() = default;

  // Profile section "Optimizer": "Goal" (1), "MasterDisc", "MinimizeSwap", "AddPostgap" (0).
  void LoadDefaults();
  // u16 version 0, then the four stored members as 16-bit words; written by a direct call,
  // never tagged. Another version on loading throws CArchiveException(badSchema).
  void Serialize(platform::CArchive& ar) override;
  // 150 with the postgap choice, else "Advanced"/"SafetyPadInSectors" (10).
  std::uint16_t GetSafetyPadSectors() const;

  std::int32_t Goal = 0;
  std::int32_t MasterDisc = 0;
  std::int32_t MinimizeSwap = 0;
  std::int32_t AddPostgap = 0;
  std::int32_t ImageOutput = 0;        // never stored
  std::int32_t SingleTrackFormat = 0;  // never stored
};

}  // namespace engine
