#pragma once
// CUE sheets: the subset that describes one disc of raw or cooked tracks in BINARY files.
// Sheets are outside data: at most kMaxCueBytes, 99 tracks, 99 indexes a track, times checked.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace scsi {

inline constexpr std::size_t kMaxCueBytes = 1 << 20;

struct CueTrack {
  std::uint8_t number = 0;
  std::string mode;  // "AUDIO", "MODE1/2048", "MODE1/2352", "MODE2/2336", "MODE2/2352"
  std::uint32_t sectorSize = 0;
  std::uint8_t flags = 0;    // the control bits FLAGS adds (DCP 2, 4CH 8, PRE 1)
  std::int64_t index0 = -1;  // frames into the file, -1 when absent
  std::int64_t index1 = -1;
  std::uint32_t pregap = 0;  // PREGAP frames, not in the file
  std::size_t file = 0;      // into CueSheet::files
};

struct CueSheet {
  std::vector<std::string> files;  // as written in FILE, BINARY only
  std::vector<CueTrack> tracks;
};

platform::Result parseCue(std::string_view text, CueSheet& out);

}  // namespace scsi
