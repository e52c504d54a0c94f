/*
 * Packs tracks into an archive in memory and unpacks them again, and formats lengths and names as
 * text. Writer and reader must keep the same order: signatures first, then a count and the tracks.
 * The reader gathers everything in local lists and touches the caller's list and the signature
 * table only after the last object has passed.
 */
#include "apps/discforge/audioview/track_transfer.h"

#include <cstdio>

#include "model/engine/audio_resource.h"
#include "model/engine/disc_signatures.h"
#include "model/engine/track_descriptor.h"
#include "platform/core/archive.h"
#include "platform/core/disc_time.h"

namespace discforge::audioview {

using platform::CArchive;

std::vector<std::uint8_t> WriteTrackTransfer(const std::vector<engine::TrackDescriptor*>& tracks) {
  platform::MemoryArchiveStream stream;
  {
    // The inner block destroys the archive before the stream's bytes are taken.
    CArchive ar(stream, CArchive::store);
    engine::SerializeDiscSignatures(ar);
    ar.WriteCount(std::uint32_t(tracks.size()));
    for (const engine::TrackDescriptor* t : tracks) ar.WriteObject(t);
  }
  return stream.take();
}

bool ReadTrackTransfer(std::span<const std::uint8_t> bytes,
                       std::vector<std::unique_ptr<engine::TrackDescriptor>>& tracks) {
  tracks.clear();
  std::vector<std::unique_ptr<engine::CDSig>> sigs;
  std::vector<std::unique_ptr<engine::TrackDescriptor>> read;
  try {
    platform::MemoryArchiveStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    CArchive ar(stream, CArchive::load);
    // A class tag at least per element.
    for (std::uint32_t n = ar.ReadCount(2); n > 0; --n) {
      auto sig = ar.ReadOwned<engine::CDSig>();
      if (!sig) return false;
      sigs.push_back(std::move(sig));
    }
    for (std::uint32_t n = ar.ReadCount(2); n > 0; --n) {
      auto track = ar.ReadOwned<engine::TrackDescriptor>();
      // One track of another type, or one source that is not audio, rejects the whole transfer.
      if (!track || track->trackType() != 0) return false;
      for (int i = 0; i < track->GetSourceCount(); ++i)
        if (!dynamic_cast<engine::AudioResource*>(track->GetSourceAt(i))) return false;
      read.push_back(std::move(track));
    }
  } catch (const std::exception&) {
    return false;
  }
  // Nothing can return false from here on, so a rejected transfer registers no signature.
  for (const auto& s : sigs)
    if (!engine::FindDiscSignature(s->signature)) engine::RegisterDiscSignature(s->signature, s->artist, s->title);
  tracks = std::move(read);
  return true;
}

std::string TrackTimeText(std::uint32_t blocks) {
  const platform::Msf m = platform::Msf::fromBlocks(blocks);
  char buf[40];
  // Nine and a half seconds give "00:09.50", while ten seconds give "00:10".
  if (m.minute == 0 && m.second < 10)
    std::snprintf(buf, sizeof buf, "%2.2u:%2.2u.%2.2u", m.minute, m.second, m.hundredths());
  else
    std::snprintf(buf, sizeof buf, "%2.2u:%2.2u", m.minute, m.second);
  return buf;
}

std::string TrackListText(const std::vector<engine::TrackDescriptor*>& tracks) {
  std::string text;
  for (const engine::TrackDescriptor* t : tracks) text += t->GetName() + "\t" + TrackTimeText(t->GetLength()) + "\n";
  return text;
}

}  // namespace discforge::audioview
