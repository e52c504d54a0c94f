#pragma once
// What the media tests ask ffmpeg, ffprobe and vcdimager, and how they compare pictures.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::testing {

// ffprobe's answer for `entries` (for example "stream=codec_type,nb_read_frames,bit_rate"), frames
// counted, as "video.nb_read_frames" and the like: the stream's codec_type before each key (no
// prefix when codec_type is not asked for). Fails the test when ffprobe is missing or fails.
std::map<std::string, std::string> probeStreams(const std::string& file, const std::string& entries);

// ffmpeg's frame n of a file as top-down blue-green-red rows (empty on failure, which fails the
// test); `scratch` is a file the picture passes through.
std::vector<std::uint8_t> ffmpegFrame(const std::string& file, std::int64_t n, const std::filesystem::path& scratch);

// Peak signal-to-noise ratio of a 24-bit picture (`row(y)` gives row y from the top, without
// padding beyond width * 3) against top-down rows; 0 when the sizes differ, 99 when equal.
double psnrBgr24(int width, int height, const std::function<const std::uint8_t*(int)>& row,
                 const std::vector<std::uint8_t>& topDown);

// The raw sectors of track 2 of a Video CD vcdimager makes of `mpg` (files `work`.cue/.bin).
std::vector<std::uint8_t> vcdTrackSectors(const std::string& mpg, const std::string& work);
// A data file as the system hands out a Video CD track: RIFF "CDXA", the XA attributes, the sectors.
std::vector<std::uint8_t> cdxaFile(const std::vector<std::uint8_t>& sectors);

// ffmpeg's three Video CD targets: a test pattern and a tone of `seconds` through each.
struct VcdTarget {
  const char* target;  // "ntsc-vcd", "pal-vcd", "film-vcd"
  const char* size;
  const char* rate;
  std::uint32_t frameRate;  // frames per 1000 seconds
};
const std::vector<VcdTarget>& vcdTargets();
void makeVcdClip(const VcdTarget& target, const std::string& out, const std::string& seconds = "2");

}  // namespace platform::testing
