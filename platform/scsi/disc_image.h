#pragma once
// Discs to and from the files outside tools use: an ISO 9660 image becomes a Mode 1 track (a new
// disc, or a further session of an open one); a BIN/CUE pair becomes a disc; a disc is exported as
// one BIN of raw 2352-byte sectors with its CUE sheet. Any thread, one disc file at a time.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/scsi/disc_file.h"

namespace scsi {

// Makes `disc` a new one-session disc holding the ISO image as track 1 (Mode 1).
Result loadIso(const std::filesystem::path& iso, const std::filesystem::path& disc,
               std::uint32_t capacity = DiscDescription{}.capacity);
// Adds the ISO image as a new session of one Mode 1 track at the disc's next writable address.
Result appendIsoSession(const std::filesystem::path& disc, const std::filesystem::path& iso);
// Makes `disc` a new one-session disc from a CUE sheet and its BINARY files (names relative to
// the sheet's folder).
Result loadCue(const std::filesystem::path& cue, const std::filesystem::path& disc,
               std::uint32_t capacity = DiscDescription{}.capacity);
// Writes every track as raw sectors into `bin` and the sheet naming it into `cue`. Later sessions
// follow in the same file, each marked "REM SESSION nn".
Result exportBinCue(const DiscFile& disc, const std::filesystem::path& bin, const std::filesystem::path& cue);
// Writes the ISO image as the BIN/CUE of a one-track Mode 1 disc, as loadIso then exportBinCue
// would, in one pass and without a disc file.
Result exportIsoAsBinCue(const std::filesystem::path& iso, const std::filesystem::path& bin,
                         const std::filesystem::path& cue);

// genisoimage's "-C" pair for the next session: the last session's first block and the next
// writable address ("0,11702"); empty for a blank or finalized disc.
std::string multisessionInfo(const DiscDescription& d);
// The table of contents as text, one line per session, track and lead-out.
std::string formatToc(const DiscDescription& d);

}  // namespace scsi
