#pragma once
// The sample clipboard: the 20-byte record that names a source view and a frame range, and the
// block-by-block paste (over or mixed) of that range into a document at its cursor, inside the
// destination's undo recording.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "apps/waveedit/model/audio_sequence.h"
#include "apps/waveedit/model/progress.h"

namespace waveedit {

// Offsets 0 view handle (platform/core's handle table), 4 process id, 8 reserved, 12 first frame,
// 16 last frame; little-endian.
struct ClipRecord {
  static constexpr std::size_t kSize = 20;
  std::uint32_t view = 0;
  std::uint32_t processId = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
std::array<std::uint8_t, ClipRecord::kSize> EncodeClipRecord(const ClipRecord& record);
// Anything but exactly 20 bytes is no record.
std::optional<ClipRecord> DecodeClipRecord(std::span<const std::uint8_t> bytes);

// Message numbers the paste answers besides 0.
constexpr int kPasteDiskFull = 121;
constexpr int kPasteWrongFormat = 126;

enum class PasteMode { over, mix };

// Writes (or adds) frames first..last (inclusive) of `src` at frame `cursor` of `dst`, block by
// block through both caches, with undo recording on `dst` limited to the blocks written. Both
// documents must have the same format (else 126, nothing changes). Within one document the runs go
// in the direction that never overwrites unread source, as memmove does. Mixing saturates. A
// disk-full error ends recording, deletes the undo copy and empties the cache (121). On success the
// written file is finished at the document's new length.
int PasteSamples(CAudioSequence& src, CAudioSequence& dst, std::uint32_t first, std::uint32_t last,
                 std::uint32_t cursor, PasteMode mode, ProgressService& progress);

}  // namespace waveedit
