// The AVI and MPEG header readers on arbitrary bytes: no crash, no read outside the input, and
// what they accept keeps the promises callers divide by.
#include <cstdint>
#include <cstdlib>

#include "formats/media/mpeg_info.h"
#include "formats/riff/avi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  media::MpegInfo info;
  if (media::ParseMpegInfo(bytes, info)) {
    if (info.hasVideo() && info.frameRate == 0) std::abort();
  }
  riff::AviHeaders avi;
  if (riff::ParseAviHeaders(bytes, avi, 4) == riff::AviReadError::none) {
    if (avi.streams.empty() || avi.streams.size() > 4) std::abort();
    for (const auto& s : avi.streams) {
      if (s.header.scale == 0 || s.header.rate == 0) std::abort();
      if (s.header.type == riff::kAviVideo && s.format.size() < 40) std::abort();
      if (s.header.type == riff::kAviAudio && (s.wave.channels == 0 || s.wave.samplesPerSec == 0)) std::abort();
      (void)s.endMs();
    }
  }
  return 0;
}
