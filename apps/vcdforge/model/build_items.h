#pragma once
// Build items: one per distinct (media resource, video format) pair the layout's lists use, with
// what must still be encoded before it can go onto the disc; and the encoding server as the
// document drives it. The document's operations on them are in document.h (build_items.cpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcdforge {

class CVideoResource;

enum BuildFlags : std::uint8_t {
  kBuildVideo = 0x01,    // video encoding needed
  kBuildAudio = 0x02,    // audio encoding needed
  kBuildSystem = 0x04,   // a system stream must be made from video and audio
  kBuildStill = 0x08,    // still picture
  kBuildSegment = 0x10,  // segment play item (else MPEG track)
};

struct BuildItem {
  std::uint8_t flags = 0;
  std::uint8_t number = 0;             // track number from 1, or the segment's sequence number
  std::uint8_t videoFormat = 0;        // 1 NTSC, 2 PAL, 3 film, 4 and 5 NTSC and PAL high-resolution still
  std::uint8_t audioMode = 0;          // 0 none, 1 single channel, 2 stereo, 3 dual channel
  CVideoResource* resource = nullptr;  // not owned
  std::string encodedVideo;
  std::string encodedAudio;
  std::string dataFile;
};
using BuildItemList = std::vector<std::unique_ptr<BuildItem>>;

// The MPEG encoding server ("Clipserve.Document"). Every member raises an exception when the
// server cannot be talked to; job number 0 means refused.
class EncodingServer {
 public:
  virtual ~EncodingServer() = default;
  virtual std::int32_t SubmitSystemStreamJob(const std::string& video, const std::string& audio,
                                             const std::string& output, std::int32_t form) = 0;
  virtual std::string GetJobStatus(std::int32_t job) = 0;
  virtual std::int32_t SubmitVideoJob(std::int32_t kind, const std::string& source, const std::string& video,
                                      const std::string& audio) = 0;
  virtual std::int32_t SubmitAudioJob(const std::string& source, const std::string& output, std::int32_t kbits,
                                      std::int32_t channels, std::int32_t bits) = 0;
  virtual std::int32_t RemoveJob(std::int32_t job) = 0;
  virtual std::int32_t SubmitStillJob(const std::string& script, const std::string& audio,
                                      const std::string& output) = 0;
};

// What the disc's fields can hold. The list-id counter's table, (counter + 1) words, must fit
// LOT.VCD's 16-bit byte count; a disc track number must fit one BCD byte (the data track and 98
// MPEG tracks); a play list's item count and a segment's slot count are single bytes.
constexpr int kMaxListIdCounter = 32766;
constexpr int kMaxMpegTracks = 98;
constexpr int kMaxPlayListItems = 255;
constexpr int kMaxSlotsPerSegment = 255;

// 150-sector slots a segment play item of `dataBytes` converted bytes (2,332 per sector) takes.
std::uint64_t SegmentSlotCount(std::uint64_t dataBytes);

// The validation dialog's reports: a list line (null for a stage report) and a percentage.
using ReportTarget = std::function<void(const std::string* line, int percent)>;

// Error numbers of the preparation steps.
enum BuildError : int {
  kBuildOk = 0,
  kVideoSourceMissing = 8,
  kAudioSourceMissing = 9,
  kNoTempFile = 10,
  kJobRefused = 11,
  kStillMissing = 12,
  kStillNotWritten = 13,
  kScriptNotCreated = 18,
  kServerFailed = 300,
};

// The server's progress in a status text, read within the text's bounds. `lastPercent` is the
// last reported percentage. Answers the percentage (0 when the text holds no number) for the
// "com" form; for the "go ... end" form also the remaining seconds.
struct EncodingProgress {
  bool completedForm = false;  // "encoding" followed by "com"
  int percent = 0;
  std::int64_t remainingSeconds = 0;
};
EncodingProgress ReadEncodingProgress(const std::string& text);

}  // namespace vcdforge
