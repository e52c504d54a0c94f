#pragma once
// Reading the table of contents and the sessions of a source CD for a disc-to-disc copy. A drive
// that cannot report multisession layouts itself is split into sessions by asking the ISO 9660
// generator whether a data track starts a new volume (BuildSessionTable).
//
// The drive's values are not trusted: at most 99 tracks, every start and end inside a disc, and
// no length that the session cuts would make negative; a disc breaking these cannot be copied.
// User-interface thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "model/cdrom/cdrom_access.h"
#include "platform/core/disc_time.h"

namespace engine {

class DiscCopyServices;
class DiscDescriptor;

// Blocks a disc can hold at most (100 minutes), in the drive's addressing.
inline constexpr std::uint32_t kMaxSourceDiscBlocks = 450000;
// Blocks between the end of a session's data and its lead-out's end, first and later sessions.
inline constexpr std::uint32_t kFirstSessionCut = platform::kFirstSessionOverhead;
inline constexpr std::uint32_t kLaterSessionCut = platform::kLaterSessionOverhead;

// One session of the table: 23 bytes packed in the stored form.
struct SourceSession {
  std::uint8_t number = 0;  // 1-based; 0 for an unused record
  std::uint32_t firstTrack = 0;
  std::uint32_t lastTrack = 0;
  std::uint32_t end = 0;    // the session's lead-out address
  std::uint32_t start = 0;  // start of its first track
};
using SessionTable = std::array<SourceSession, 99>;

// The session table of the disc in `drive` (already open), probing data tracks through `disc`'s
// ReadBlocks with the generator loaded by bare name. Writes the corrected starts and lengths back
// into the drive's table. nullptr on failure.
std::unique_ptr<SessionTable> BuildSessionTable(cdrom::CdromAccess& drive, DiscDescriptor& disc, int& first, int& last);
// Adds one session of the source with a CdTrackCopySource per track. 1, or 0 (nothing added).
// With `tableAddresses` the drive's track starts count from the lead-in (150 for the first
// track); a data track's source then starts at its logical block.
// Each source copies through `services`.
int ReadSessionTracks(cdrom::CdromAccess& drive, DiscCopyServices& services, DiscDescriptor& disc,
                      const SourceSession& record, const std::string& volume, std::uint32_t identity, int direct,
                      std::uint32_t driveAddress, bool tableAddresses = false);

// The generator library the probe loads ("isogen"); tests point it at another.
void SetSessionProbeLibrary(const std::string& bareName);

}  // namespace engine
