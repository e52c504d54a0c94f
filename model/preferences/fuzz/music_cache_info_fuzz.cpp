// A music-cache information file as the cache reads it: it decodes in full or is refused; a
// decoded one stores back to the bytes it came from, less anything after its end.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "model/preferences/music_cache.h"

using namespace discforge::preferences;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  discforge::preferences::MusicCacheInfo info;
  if (!discforge::preferences::DecodeMusicCacheInfo(std::span<const std::uint8_t>(data, size), info)) return 0;
  const std::vector<std::uint8_t> again = discforge::preferences::EncodeMusicCacheInfo(info);
  MusicCacheInfo back;
  if (!discforge::preferences::DecodeMusicCacheInfo(again, back)) std::abort();
  if (back.artist != info.artist || back.discTitle != info.discTitle || back.trackName != info.trackName ||
      back.discSignature != info.discSignature || back.trackNumber != info.trackNumber || back.locked != info.locked ||
      back.lastUse != info.lastUse)
    std::abort();
  return 0;
}
