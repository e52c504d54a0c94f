#pragma once
// What a player needs to know of an MPEG-1 stream before it plays it, read from the headers
// alone: pack and system headers, the video sequence and picture headers and the first Layer II
// audio frame. Program streams, video elementary streams and Video CD data files (RIFF "CDXA":
// a 44-byte header, then raw 2352-byte sectors whose payload is the program stream) are read.
//
// The reader keeps only a few bytes per stream, so a file of any length reads in constant memory.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace media {

struct MpegInfo {
  bool system = false;      // packs met (a program stream)
  bool cdxa = false;        // read through raw sectors
  std::uint16_t width = 0;  // from the first sequence header
  std::uint16_t height = 0;
  std::uint32_t frameRate = 0;     // frames per 1000 seconds (29970, 25000, 23976 ...)
  std::uint32_t pictures = 0;      // picture headers counted: the frame count
  std::uint32_t durationMs = 0;    // pictures at the nominal rate
  std::uint32_t videoBitRate = 0;  // bit/s from the sequence header; 0 when variable or unknown
  std::uint32_t audioBitRate = 0;  // bit/s of the first Layer I/II/III frame; 0 without audio
  std::uint32_t audioSampleRate = 0;
  std::uint8_t audioChannelMode = 0;  // 1 single channel, 2 stereo or joint stereo, 3 dual channel
  std::uint16_t streamCount = 0;      // distinct audio and video streams
  bool hasVideo() const { return width != 0 && height != 0; }
};

// Reads a file; false (with a reason) when it holds no MPEG-1 video or audio at all.
bool ReadMpegInfo(const std::filesystem::path& path, MpegInfo& info, std::string* error = nullptr);
// The same over bytes in memory (a whole file).
bool ParseMpegInfo(std::span<const std::uint8_t> bytes, MpegInfo& info, std::string* error = nullptr);

// The picture rate of a sequence header's four-bit code, in frames per 1000 seconds; 0 for a
// forbidden or reserved code.
std::uint32_t MpegPictureRate(int code);

}  // namespace media
