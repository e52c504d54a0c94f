#pragma once
// The texts of the status panes, from the document's format and the view's state, in the
// original's printf formats. Any thread.
#include <cstdint>
#include <string>

#include "apps/waveedit/model/riff_wave_file.h"

namespace waveedit {

std::string RatePaneText(const WaveFormat& f);                             // "% 5lu Hz"
std::string SampleSizePaneText(const WaveFormat& f);                       // "% 2hu BIT"
std::string ChannelsPaneText(const WaveFormat& f);                         // "STEREO" or "  MONO"
std::string SizePaneText(std::uint64_t bytes);                             // "%6lf B", "%7.03lf kB", "%7.03lf MB"
std::string LengthPaneText(std::uint32_t frames, const WaveFormat& f);     // "%7.02lf s"
std::string SelectionStartText(std::uint32_t first, const WaveFormat& f);  // "Start %6.2lfs"
// The absolute difference, so a selection dragged right to left has a positive size.
std::string SelectionSizeText(std::uint32_t first, std::uint32_t end, const WaveFormat& f);  // "Size %6.2lfs"
std::string CursorPaneText(std::uint32_t frame, const WaveFormat& f);                        // "Cursor %6.2lfs"
std::string ZoomPaneText(std::uint32_t zoom);                                                // "1:%lu"

// The file dialog's information lines (after their captions): digit groups of three with ","
// (0 is "0"); a duration rounded to hundredths with no digit before the point under a second.
std::string DigitGroups(std::uint64_t n);
std::string InfoRateText(const WaveFormat& f);                            // "44,100 Hz"
std::string InfoSizeText(const WaveFormat& f);                            // "16 bits "
std::string InfoChannelsText(const WaveFormat& f);                        // "Mono" or "Stereo"
std::string InfoDataText(std::uint64_t bytes);                            // "1,000,000 bytes"
std::string InfoDurationText(std::uint64_t frames, const WaveFormat& f);  // ".50 sec"

}  // namespace waveedit
