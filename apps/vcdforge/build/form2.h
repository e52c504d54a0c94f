#pragma once
// MPEG-1 system streams to the 2,332-byte Mode 2 Form 2 sectors a Video CD stores (the CD-ROM XA
// subheader written twice, then 2,324 bytes of data): one pack per sector, the pack's clock and
// rates made to fit 75 sectors a second.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stop_token>

#include "platform/core/result.h"

namespace vcdforge {

constexpr std::size_t kForm2SectorSize = 2332;
constexpr std::size_t kForm2DataSize = 2324;
// Empty sectors an MPEG track begins and ends with (the last of the ending ones closes the file).
constexpr int kTrackLeadSectors = 30;
constexpr int kTrackTailSectors = 45;

struct Form2Target {
  bool segment = false;         // a segment play item, else an MPEG track
  std::uint8_t fileNumber = 1;  // a track's sectors carry its build item's number
};

// Holds a conversion between two sectors while the user is asked whether to stop it.
class ConversionPause {
 public:
  void Pause();
  void Resume();
  // Waits while paused; false once `stop` asks the conversion to end.
  bool Proceed(std::stop_token stop);
  // True while a conversion is held in Proceed: it has stopped between two sectors.
  bool Holding() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any resumed_;
  bool paused_ = false;
  int waiting_ = 0;  // conversions in Proceed
};

// How a conversion on a worker is followed and ended: `percent` (when given) follows the work,
// never above 100; a stop requested through `stop` ends it between sectors as canceled.
struct ConversionRun {
  std::atomic<int>* percent = nullptr;
  ConversionPause* pause = nullptr;
  std::stop_token stop{};
};

enum class PackKind { other, audio, video };
// Sets the subheader of a sector holding `n` bytes of a pack from offset 8, and the pack's clock
// (1,200 ticks a sector from sector `index`) and rates (3,528 units of 50 bytes a second).
PackKind ClassifyPack(std::uint8_t* sector, std::size_t n, std::uint32_t index);

// Converts `in` into a new file `out`. Any failure, a failed write or a stop among them, removes
// `out` and answers the error.
platform::Result ConvertMpegToForm2(const std::filesystem::path& in, const std::filesystem::path& out,
                                    const Form2Target& target, const ConversionRun& run = {});

namespace detail {
// ConvertMpegToForm2 reading the input in chunks of `chunkSize` bytes, so tests can cut packs
// anywhere, on reading and writing threads of its own or not (it picks by how busy the machine is).
platform::Result ConvertMpegToForm2(const std::filesystem::path& in, const std::filesystem::path& out,
                                    const Form2Target& target, std::size_t chunkSize, bool threaded,
                                    const ConversionRun& run = {});
}  // namespace detail

// A RIFF CDXA file of raw 2,352-byte sectors into 2,332-byte ones (subheader and data); a track's
// sectors take its file number, a segment's keep theirs. Failures as above.
platform::Result ConvertCdxaFile(const std::filesystem::path& in, const std::filesystem::path& out,
                                 const Form2Target& target, const ConversionRun& run = {});

}  // namespace vcdforge
