/*
 * Builds every display string from the numbers passed in and keeps no state, so the calls are
 * independent. Pane texts share one snprintf wrapper and one frames-to-seconds division; most of
 * the information lines join strings around DigitGroups.
 */
#include "apps/waveedit/model/status_texts.h"

#include <cstdio>

namespace waveedit {

namespace {
// The arguments reach snprintf as they are, so each caller must pass the type its conversion
// names. Text beyond 63 characters is cut.
template <typename... A>
std::string format(const char* f, A... a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a...);
  return buf;
}
double seconds(std::uint64_t frames, const WaveFormat& f) {
  // A zero rate gives 0 seconds instead of a division by zero.
  return f.samplesPerSec ? static_cast<double>(frames) / f.samplesPerSec : 0.0;
}
}  // namespace

std::string RatePaneText(const WaveFormat& f) {
  return format("% 5lu Hz", static_cast<unsigned long>(f.samplesPerSec));
}

std::string SampleSizePaneText(const WaveFormat& f) {
  return format("% 2hu BIT", static_cast<unsigned short>(f.bitsPerSample));
}

std::string ChannelsPaneText(const WaveFormat& f) { return f.channels == 2 ? "STEREO" : "  MONO"; }

std::string SizePaneText(std::uint64_t bytes) {
  // The units are decimal: 1500000 bytes read as 1.500 MB.
  if (bytes >= 1000000) return format("%7.03lf MB", static_cast<double>(bytes) * 0.000001);
  if (bytes >= 1000) return format("%7.03lf kB", static_cast<double>(bytes) * 0.001);
  // Without a precision, lf prints six decimals, so 500 bytes give "500.000000 B".
  return format("%6lf B", static_cast<double>(bytes));
}

std::string LengthPaneText(std::uint32_t frames, const WaveFormat& f) {
  return format("%7.02lf s", seconds(frames, f));
}

std::string SelectionStartText(std::uint32_t first, const WaveFormat& f) {
  return format("Start %6.2lfs", seconds(first, f));
}

std::string SelectionSizeText(std::uint32_t first, std::uint32_t end, const WaveFormat& f) {
  // The operands are unsigned, so the smaller is always taken from the larger to avoid wrapping.
  return format("Size %6.2lfs", seconds(end > first ? end - first : first - end, f));
}

std::string CursorPaneText(std::uint32_t frame, const WaveFormat& f) {
  return format("Cursor %6.2lfs", seconds(frame, f));
}

std::string ZoomPaneText(std::uint32_t zoom) { return format("1:%lu", static_cast<unsigned long>(zoom)); }

std::string DigitGroups(std::uint64_t n) {
  std::string out = std::to_string(n);
  // Works from the right, so earlier insertions do not shift later positions: 1234567 gets a comma
  // at 4, then at 1. The index is signed so that it can fall below 0 and end the loop.
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(out.size()) - 3; i > 0; i -= 3)
    out.insert(static_cast<std::size_t>(i), ",");
  return out;
}

std::string InfoRateText(const WaveFormat& f) { return DigitGroups(f.samplesPerSec) + " Hz"; }
std::string InfoSizeText(const WaveFormat& f) { return DigitGroups(f.bitsPerSample) + " bits "; }
std::string InfoChannelsText(const WaveFormat& f) { return f.channels == 1 ? "Mono" : "Stereo"; }
std::string InfoDataText(std::uint64_t bytes) { return DigitGroups(bytes) + " bytes"; }

std::string InfoDurationText(std::uint64_t frames, const WaveFormat& f) {
  const std::uint64_t rate = f.samplesPerSec ? f.samplesPerSec : 1;
  // Adding half the rate rounds to the nearest hundredth: 22050 frames at 44100 give 2227050 /
  // 44100 = 50, shown as ".50 sec".
  const std::uint64_t hundredths = (frames * 100 + rate / 2) / rate;
  const std::uint64_t whole = hundredths / 100, part = hundredths % 100;
  return (whole ? std::to_string(whole) : std::string()) + "." + (part < 10 ? "0" : "") + std::to_string(part) + " sec";
}

}  // namespace waveedit
