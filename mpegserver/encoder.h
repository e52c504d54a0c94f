#pragma once
// The one place that runs ffmpeg: an argument vector (posix_spawnp, no shell), paths given as
// "file:" URLs so no name is taken for an option or a protocol.
//
// Conversion kinds (MPEG-1 video stills, one picture, 30 frames a second):
//   6  352 x 240   8  704 x 480   4  352 x 288
// A script job reads a script file (at most 4096 bytes, one absolute path of an MPEG-1 video
// file on its first line) and writes an MPEG-1 program stream of 2324-byte packs, ready for
// Form 2 sectors.
#include <optional>
#include <string>
#include <vector>

namespace mpegserver {

struct StillSize {
  int width, height;
};
std::optional<StillSize> SizeOfKind(int kind);

// The argument vectors (without running anything); empty when the request is refused.
std::vector<std::string> ConversionArguments(int kind, const std::string& input, const std::string& output);
std::vector<std::string> ScriptArguments(const std::string& stream, const std::string& output);
// The stream named by a script file; "" when the file is unreadable, too long or names no
// absolute path.
std::string ReadScript(const std::string& script);

// Runs the program with the arguments, output to /dev/null; true when it exits with 0 within
// `timeoutSeconds`.
bool Run(const std::vector<std::string>& argv, int timeoutSeconds = 300);

}  // namespace mpegserver
