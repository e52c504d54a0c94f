/*
 * Uses ffmpeg, ffprobe and vcdimager as outside references and turns what they write into values a
 * test can compare. A missing or failing tool is recorded as a test failure; the functions that
 * return a value then still return, often with an empty result, so callers must cope with that.
 * The Video CD helpers can be chained: a clip is made, vcdimager turns it into a disc image, and
 * the track's sectors are wrapped in a RIFF header.
 */
#include "platform/core/testing/media_oracles.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/core/byte_order.h"
#include "platform/core/testing/test_env.h"

namespace platform::testing {

std::map<std::string, std::string> probeStreams(const std::string& file, const std::string& entries) {
  std::map<std::string, std::string> facts;
  const std::string ffprobe = findTool("ffprobe");
  EXPECT_FALSE(ffprobe.empty()) << "outside tool 'ffprobe' is not installed";
  std::string out;
  EXPECT_EQ(
      runTool({ffprobe, "-v", "error", "-count_frames", "-show_entries", entries, "-of", "default=nw=1", file}, &out),
      0)
      << out;
  std::istringstream lines(out);
  std::string line, kind;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // A codec_type line sets the prefix for the keys after it: codec_type=video followed by
    // nb_read_frames=50 is stored as video.nb_read_frames. Two streams of one type share their
    // keys, and the later one overwrites the earlier.
    if (key == "codec_type")
      kind = value + ".";
    else
      facts[kind + key] = value;
  }
  return facts;
}

std::vector<std::uint8_t> ffmpegFrame(const std::string& file, std::int64_t n, const std::filesystem::path& scratch) {
  const std::string ffmpeg = findTool("ffmpeg");
  EXPECT_FALSE(ffmpeg.empty()) << "outside tool 'ffmpeg' is not installed";
  std::string out;
  // Frames count from 0. The backslash reaches ffmpeg and keeps its filter parser from taking the
  // comma inside eq() as the start of another filter.
  const int rc = runTool({ffmpeg, "-v", "error", "-y", "-i", file, "-vf", "select=eq(n\\," + std::to_string(n) + ")",
                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", scratch.string()},
                         &out);
  EXPECT_EQ(rc, 0) << out;
  return rc == 0 ? readFile(scratch) : std::vector<std::uint8_t>{};
}

// The error is averaged over every colour byte, not per pixel. If each byte is off by one, the
// mean square is 1 and the result about 48.1 dB.
double psnrBgr24(int width, int height, const std::function<const std::uint8_t*(int)>& row,
                 const std::vector<std::uint8_t>& topDown) {
  const std::size_t rowBytes = std::size_t(width) * 3;
  if (width <= 0 || height <= 0 || topDown.size() != rowBytes * std::size_t(height)) return 0;
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* a = row(y);
    const std::uint8_t* b = topDown.data() + std::size_t(y) * rowBytes;
    for (std::size_t i = 0; i < rowBytes; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  const double mse = sum / double(rowBytes * std::size_t(height));
  // Equal pictures have no error to divide by, so a fixed high value takes the place of infinity.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::uint8_t> vcdTrackSectors(const std::string& mpg, const std::string& work) {
  const std::string vcdimager = findTool("vcdimager");
  EXPECT_FALSE(vcdimager.empty()) << "outside tool 'vcdimager' is not installed";
  std::string log;
  EXPECT_EQ(runTool({vcdimager, "-t", "vcd2", "-c", work + ".cue", "-b", work + ".bin", mpg}, &log), 0) << log;
  std::ifstream cue(work + ".cue");
  std::stringstream text;
  text << cue.rdbuf();
  const std::string cueText = text.str();
  const auto track = cueText.find("TRACK 02");
  // Track 1 may have an INDEX 01 of its own, so the search begins at track 2. Without a track 2 it
  // begins at the end of the text and finds nothing.
  const auto index = cueText.find("INDEX 01 ", track == std::string::npos ? cueText.size() : track);
  unsigned mm = 0, ss = 0, ff = 0;
  if (index == std::string::npos || std::sscanf(cueText.c_str() + index, "INDEX 01 %u:%u:%u", &mm, &ss, &ff) != 3) {
    ADD_FAILURE() << "no track 2 in " << cueText;
    return {};
  }
  // The cue sheet gives minutes, seconds and frames, with 75 frames of one sector each to a
  // second: 01:02:03 is sector (60 + 2) * 75 + 3 = 4653.
  const std::size_t first = (mm * 60 + ss) * 75 + ff;
  const auto image = readFile(work + ".bin");
  // The image must reach past the fourth sector of the track. What is returned runs from the
  // track's start to the end of the image.
  if (image.size() <= (first + 4) * 2352) {
    ADD_FAILURE() << "image of " << image.size() << " bytes";
    return {};
  }
  return {image.begin() + static_cast<std::ptrdiff_t>(first * 2352), image.end()};
}

std::vector<std::uint8_t> cdxaFile(const std::vector<std::uint8_t>& sectors) {
  std::vector<std::uint8_t> file{'R', 'I', 'F', 'F'};
  // A RIFF size leaves out the first 8 bytes. The 36 are the form type (4), the fmt chunk with its
  // header (8 + 16) and the data header (8).
  le::append32(file, static_cast<std::uint32_t>(36 + sectors.size()));
  file.insert(file.end(), {'C', 'D', 'X', 'A', 'f', 'm', 't', ' '});
  le::append32(file, 16);
  file.insert(file.end(), {0, 0, 0, 0, 0x15, 0x55, 'X', 'A', 1, 0, 0, 0, 0, 0, 0, 0});
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  le::append32(file, static_cast<std::uint32_t>(sectors.size()));
  file.insert(file.end(), sectors.begin(), sectors.end());
  return file;
}

const std::vector<VcdTarget>& vcdTargets() {
  // The last number is the rate times 1000, rounded: 30000/1001 gives 29970.
  static const std::vector<VcdTarget> targets{{"ntsc-vcd", "352x240", "30000/1001", 29970},
                                              {"pal-vcd", "352x288", "25", 25000},
                                              {"film-vcd", "352x240", "24000/1001", 23976}};
  return targets;
}

// An ASSERT leaves only this function, so a caller that needs the clip has to check for a fatal
// failure itself.
void makeVcdClip(const VcdTarget& t, const std::string& out, const std::string& seconds) {
  const std::string ffmpeg = findTool("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty()) << "outside tool 'ffmpeg' is not installed";
  std::string log;
  ASSERT_EQ(runTool({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                     std::string("testsrc=size=") + t.size + ":rate=" + t.rate, "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100", "-t", seconds, "-target", t.target, out},
                    &log),
            0)
      << log;
}

}  // namespace platform::testing
