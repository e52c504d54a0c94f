#pragma once
// Applying effects to a document's samples: the in-place runner that hands the selected blocks to
// a processor inside an undo recording, the three format converters and the block-walking
// conversion that writes the work copy in the new format (last block first when the data grows,
// so output never overwrites input not yet read).
#include <cstdint>
#include <string>

#include "apps/waveedit/model/audio_sequence.h"
#include "apps/waveedit/model/fx_processor.h"
#include "apps/waveedit/model/progress.h"

namespace waveedit {

struct FxSelection {
  bool has = false;
  std::uint32_t first = 0, end = 0;  // frames, end exclusive
};

// The message shown when a write fails during an effect or a conversion.
constexpr int kFxDiskFull = 121;

// Reads, processes and writes each block of the selection (or of the whole sound) once, in
// ascending order, with undo. Stop ends it at the next block. 0, or kFxDiskFull when a write
// failed (the undo recording is closed; the storage has dropped the work copy).
int RunEffectBlocks(CAudioSequence& seq, CFxProcessor& processor, const FxSelection& selection,
                    ProgressService& progress);

// The rate converter's routines over whole frames: `in` holds `frames` frames of `frameSize`
// bytes at `oldRate`; the result is the count of frames written to `out` (at most `capacity`).
std::uint32_t LowerRate(std::uint8_t* out, const std::uint8_t* in, std::uint32_t frames, std::uint32_t capacity,
                        std::uint32_t oldRate, std::uint32_t newRate, std::uint32_t frameSize);
std::uint32_t RaiseRate(std::uint8_t* out, const std::uint8_t* in, std::uint32_t frames, std::uint32_t oldRate,
                        std::uint32_t newRate, std::uint32_t frameSize, bool eightBit);
// 16 <-> 8 bits and mono <-> stereo of one run of samples; answers the output bytes.
std::uint32_t ConvertSamples(std::uint8_t* out, const std::uint8_t* in, std::uint32_t bytes, bool channels, bool grow,
                             std::uint16_t bytesPerSample);

// The front processor of the format conversion: the current and the new format.
struct FxTargetFormat {
  std::uint32_t rate = 0;
  std::uint16_t bits = 0, channels = 0;
};

// Converts the whole sound to `target` in the work copy (made at `workCopyPath` when there is
// none). Conversion cannot be stopped; the undo copy is deleted. 0 when done (or nothing to do),
// kFxDiskFull when a write failed: the cache and the presence tables are emptied and the format
// re-read, so the document is its source file again. Rates of 0 are refused (no change).
int ConvertSequenceFormat(CAudioSequence& seq, const FxTargetFormat& target, ProgressService& progress,
                          const std::string& workCopyPath);

}  // namespace waveedit
