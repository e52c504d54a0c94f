#pragma once
// The one place that runs ffmpeg: an argument vector (posix_spawnp, no shell), paths given as
// "file:" URLs so no name is taken for an option or a protocol.
//
// Conversion kinds (MPEG-1 video stills, one picture, 30 frames a second):
//   6  352 x 240   8  704 x 480   4  352 x 288
// A script job reads a script file (at most 4096 bytes, one absolute path of an MPEG-1 video
// file on its first line) and writes an MPEG-1 program stream of 2324-byte packs, ready for
// Form 2 sectors.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mpegserver {

struct StillSize {
  int width, height;
};
std::optional<StillSize> SizeOfKind(int kind);

// Video CD jobs (the client's "Clipserve.Document" methods):
//   video kinds: 1 NTSC 352 x 240 at 29.97 frames a second, 2 PAL 352 x 288 at 25, 3 film
//     352 x 240 at 23.976, all MPEG-1 video at 1150 kbit/s; stills (one picture): 4 NTSC 704 x 480,
//     5 PAL 704 x 576, 8 NTSC 352 x 240, 9 PAL 352 x 288. An audio output path also gets the
//     source's sound as 16-bit PCM WAV.
//   audio: MPEG-1 Layer II at 44.1 kHz; the client's numbers are the bit rate per channel in
//     kbit/s (112), the channels (2, stereo) and the PCM sample bits the source is read at (16);
//     112 x 2 gives the Video CD's 224 kbit/s.
//   system stream: video (and audio) muxed as a Video CD program stream: 2324-byte packs, the
//     Form 2 sector's payload, at mux rate 3528 (x 50 bytes a second: 75 sectors of 2352 bytes);
//     the job's last number must be 0 (no other stream form is offered).
//   still: the job script's picture (its HI-RES picture when one is named) with the audio, if any.
struct VideoKind {
  int width, height;
  const char* rate;  // frames a second, as ffmpeg reads it
  bool still;
};
std::optional<VideoKind> VideoKindOf(int kind);
std::vector<std::string> VideoJobArguments(int kind, const std::string& source, const std::string& video,
                                           const std::string& audio);
std::vector<std::string> AudioJobArguments(const std::string& source, const std::string& output, int kbitsPerChannel,
                                           int channels, int sampleBits);
std::vector<std::string> SystemStreamArguments(const std::string& video, const std::string& audio,
                                               const std::string& output, int form);
// The still job's arguments from its script's text; empty when the script is refused.
std::vector<std::string> StillJobArguments(const std::string& scriptText, const std::string& audio,
                                           const std::string& output);
// A script file's text, at most the script limit; nullopt when unreadable or too long.
std::optional<std::string> ReadScriptText(const std::string& script);

// The argument vectors (without running anything); empty when the request is refused.
std::vector<std::string> ConversionArguments(int kind, const std::string& input, const std::string& output);
std::vector<std::string> ScriptArguments(const std::string& stream, const std::string& output);
// The stream named by a script file; "" when the file is unreadable, too long or names no
// absolute path.
std::string ReadScript(const std::string& script);

// Whether each input of the arguments ("-i file:PATH") is a regular file, so ffmpeg cannot wait in
// open() on a FIFO or a device while every caller's job waits behind it. With `missingAllowed` an
// input not there yet passes (an earlier job of the queue writes it); no file is opened.
bool InputsAreRegularFiles(const std::vector<std::string>& argv, bool missingAllowed);

// Runs the program with the arguments; true when it exits with 0 within `timeoutSeconds`. With
// `progress`, the arguments ask ffmpeg for its progress lines, and the percentage goes there as
// it moves.
bool Run(const std::vector<std::string>& argv, int timeoutSeconds = 300, const std::function<void(int)>& progress = {});

}  // namespace mpegserver
