/*
 * Derives a disc's two identifying numbers from its track addresses, and lays out such addresses
 * from a list of lengths.
 */
#include "formats/audiodb/title_disc.h"

#include "platform/core/disc_time.h"

namespace audiodb {

void PlainTitleDisc::setTrackCount(unsigned n) {
  tracks.resize(n);
  resetTrackNames();
}

void PlainTitleDisc::resetTrackNames() {
  for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i].name = "Track " + std::to_string(i + 1);
}

// The track count goes in from bit 25, the low 13 bits of the summed start seconds from bit 12,
// and the end in units of 150 blocks at the bottom. The parts are added, so an end part above 4095
// carries into the sum.
std::uint32_t PlainTitleDisc::computeSignature() const {
  std::uint32_t sum = 0;
  for (const Track& t : tracks) sum += t.start / platform::kBlocksPerSecond;
  const auto n = static_cast<std::uint32_t>(tracks.size());
  return (n << 25) + ((sum & 0x1FFF) << 12) + endAddress / 150;
}

std::uint32_t PlainTitleDisc::musicBoxId() const {
  if (tracks.empty()) return 0;
  auto packed = [](std::uint32_t frames) {
    const platform::Msf m = platform::Msf::fromBlocks(frames);
    return (m.minute << 16) + (m.second << 8) + m.frame;
  };
  std::uint32_t id = 0;
  for (const Track& t : tracks) id += packed(t.start);
  // endAddress is the last block, so + 1 is the first block after the disc.
  if (tracks.size() < 3) id += packed(endAddress + 1);
  return id;
}

void PlainTitleDisc::setTrackAddresses(unsigned n, std::uint32_t start, std::uint32_t length, bool data) {
  if (n < 1 || n > tracks.size()) return;
  tracks[n - 1].start = start;
  tracks[n - 1].length = length;
  tracks[n - 1].data = data;
}

PlainTitleDisc PlainTitleDisc::withTracks(const std::vector<std::uint32_t>& lengths) {
  PlainTitleDisc d;
  d.setTrackCount(static_cast<unsigned>(lengths.size()));
  std::uint32_t at = platform::kMsfOffset;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    d.tracks[i].start = at;
    d.tracks[i].length = lengths[i];
    at += lengths[i];
  }
  d.endAddress = at - 1;
  return d;
}

}  // namespace audiodb
