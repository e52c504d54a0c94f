// Both media detectors on arbitrary first bytes: only the codes they may answer.
#include <cstdint>
#include <cstdlib>

#include "apps/vcdforge/model/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t media = vcdforge::DetectMediaType(data, size);
  if (!(media <= 2 || (media >= 4 && media <= 6) || (media >= 10 && media <= 15))) std::abort();
  vcdforge::MPEGAudioInfo info;
  const std::uint8_t audio = vcdforge::DetectAudioType(data, size, &info);
  if (audio != 0 && audio != 20 && audio != 21) std::abort();
  if (info.channelMode > 3 || info.bitRate > 384) std::abort();
  if (size < vcdforge::kDetectBytes && (media || audio)) std::abort();
  return 0;
}
