// The track-list transfer reader on arbitrary bytes: it answers data or no data, never crashes,
// never leaks, and what it answers are audio tracks that write back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "apps/discforge/audioview/track_transfer.h"
#include "model/engine/disc_signatures.h"
#include "model/engine/track_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::unique_ptr<engine::TrackDescriptor>> tracks;
  const bool ok = discforge::audioview::ReadTrackTransfer(std::span<const std::uint8_t>(data, size), tracks);
  if (!ok && !tracks.empty()) std::abort();
  std::vector<engine::TrackDescriptor*> raw;
  for (const auto& t : tracks) {
    if (t->trackType() != 0) std::abort();
    raw.push_back(t.get());
  }
  if (ok) (void)discforge::audioview::WriteTrackTransfer(raw);
  engine::ClearDiscSignatures();
  return 0;
}
