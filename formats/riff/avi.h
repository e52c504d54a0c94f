#pragma once
// AVI files ("RIFF" form "AVI "): the headers a reader needs before it decodes anything (the
// main header, each stream's header and format), and the one-frame file the encoding server
// takes a still picture in.
//
// AVI input is untrusted: every chunk is bounded by its parent, stream headers and formats must
// be long enough for what is read from them, and a stream whose time base is 0 is refused, so
// no later arithmetic divides by zero.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/riff/riff_file.h"

namespace riff {

inline constexpr FourCC kAviVideo = fourcc("vids");
inline constexpr FourCC kAviAudio = fourcc("auds");

struct AviStreamHeader {  // 'strh'
  FourCC type = 0;
  FourCC handler = 0;
  std::uint32_t flags = 0;
  std::uint16_t priority = 0, language = 0;
  std::uint32_t initialFrames = 0;
  std::uint32_t scale = 0, rate = 0;    // samples per second = rate / scale
  std::uint32_t start = 0, length = 0;  // in samples
  std::uint32_t suggestedBufferSize = 0, quality = 0, sampleSize = 0;
  std::int16_t frame[4] = {};
};

struct AviBitmapFormat {  // the first 40 bytes of a video stream's 'strf'
  std::int32_t width = 0, height = 0;
  std::uint16_t planes = 0, bitCount = 0;
  std::uint32_t compression = 0, sizeImage = 0;
};

struct AviWaveFormat {  // the first 14 bytes (16 with the sample size) of an audio stream's 'strf'
  std::uint16_t formatTag = 0, channels = 0;
  std::uint32_t samplesPerSec = 0, avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0, bitsPerSample = 0;
};

struct AviStream {
  AviStreamHeader header;
  std::vector<std::uint8_t> format;  // 'strf' as stored
  AviBitmapFormat bitmap;            // video streams
  AviWaveFormat wave;                // audio streams
  // Times in milliseconds of the first sample and of the end, as the AVI file library gives them.
  std::int64_t startMs() const;
  std::int64_t endMs() const;
};

struct AviHeaders {
  std::uint32_t microSecPerFrame = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<AviStream> streams;  // at most the reader's limit
  bool moreStreams = false;        // the file holds more streams than the limit
};

enum class AviReadError {
  none,
  cannotOpen,  // no file, or not an AVI file
  damaged,     // a chunk past its parent, a header or format too short, a time base of 0
  noStreams,
};

// Reads the headers; at most `maxStreams` streams are kept. `detail` tells what was wrong.
AviReadError ReadAviHeaders(const std::filesystem::path& path, AviHeaders& out, std::size_t maxStreams = 50,
                            std::string* detail = nullptr);
// The same over a file's bytes in memory.
AviReadError ParseAviHeaders(std::span<const std::uint8_t> bytes, AviHeaders& out, std::size_t maxStreams = 50,
                             std::string* detail = nullptr);

// A one-frame AVI: one 'vids' stream without a handler, scale 1, rate 30, `format` (a bitmap
// header and the colour table the frame needs) as its format, `bits` as one key frame, and the
// index. Written through a temporary file beside `path`.
bool WriteOneFrameAvi(std::span<const std::uint8_t> format, std::span<const std::uint8_t> bits,
                      const std::filesystem::path& path);

}  // namespace riff
