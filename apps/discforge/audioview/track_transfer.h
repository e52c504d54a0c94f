#pragma once
// The track-list transfer data of the clipboard and of drag and drop ("application/x-discforge-
// tracklist"): one archive holding the table of audio-disc signatures, then the tracks as an object
// list with their sources. Other processes write it too, so reading trusts nothing: only the
// signature, track and audio source classes are taken, every count is bounded by the bytes left,
// and any fault gives no data. Also the plain-text form of the clipboard. No Qt; UI thread (the
// signature table is process-wide).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {
class TrackDescriptor;
}

namespace discforge::audioview {

std::vector<std::uint8_t> WriteTrackTransfer(const std::vector<engine::TrackDescriptor*>& tracks);
// New tracks the caller owns, with the signatures merged into the table (known ones dropped);
// false, with nothing merged and `tracks` empty, when the bytes are not valid transfer data.
bool ReadTrackTransfer(std::span<const std::uint8_t> bytes,
                       std::vector<std::unique_ptr<engine::TrackDescriptor>>& tracks);

// "name\tmm:ss\n" per track, "\tmm:ss.hh\n" under ten seconds.
std::string TrackListText(const std::vector<engine::TrackDescriptor*>& tracks);
// A length in blocks as the track list shows it: "mm:ss", or "mm:ss.hh" under ten seconds.
std::string TrackTimeText(std::uint32_t blocks);

}  // namespace discforge::audioview
