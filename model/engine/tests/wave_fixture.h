#pragma once
// WAV files built byte by byte for the converter's tests, and the samples of a converted file.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"

namespace engine::testing {

using WaveBytes = std::vector<std::uint8_t>;

inline void put16(WaveBytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(WaveBytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void putTag(WaveBytes& b, const char* t) {
  // Byte by byte: GCC 12 takes the inlined range insert for an overflow.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}

struct WaveSpec {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 22050;
  std::uint16_t bits = 16;
  std::uint16_t blockAlign = 0;  // 0: channels x bits / 8
  WaveBytes fmtExtra;            // after the 16 bytes of the format
  WaveBytes data;
  bool withData = true;
  std::uint32_t dataSizeOverride = 0;  // a size field that lies
  std::uint32_t fmtSize = 0;           // 0: 16 + extra
};

inline WaveBytes buildWave(const WaveSpec& s) {
  WaveBytes fmt;
  put16(fmt, s.tag), put16(fmt, s.channels), put32(fmt, s.rate);
  const std::uint16_t align = s.blockAlign ? s.blockAlign : static_cast<std::uint16_t>(s.channels * s.bits / 8);
  put32(fmt, s.rate * align), put16(fmt, align), put16(fmt, s.bits);
  fmt.insert(fmt.end(), s.fmtExtra.begin(), s.fmtExtra.end());
  if (s.fmtSize) fmt.resize(s.fmtSize);
  WaveBytes body;
  putTag(body, "WAVE");
  putTag(body, "fmt "), put32(body, static_cast<std::uint32_t>(fmt.size()));
  body.insert(body.end(), fmt.begin(), fmt.end());
  if (fmt.size() & 1) body.push_back(0);
  if (s.withData) {
    putTag(body, "data"),
        put32(body, s.dataSizeOverride ? s.dataSizeOverride : static_cast<std::uint32_t>(s.data.size()));
    body.insert(body.end(), s.data.begin(), s.data.end());
    if (s.data.size() & 1) body.push_back(0);
  }
  WaveBytes file;
  putTag(file, "RIFF"), put32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

inline WaveBytes samples16(std::initializer_list<int> values) {
  WaveBytes b;
  for (int v : values) put16(b, static_cast<std::uint32_t>(v) & 0xFFFF);
  return b;
}

// The 16-bit samples after a canonical 44-byte header.
inline std::vector<std::int16_t> cdSamples(const std::filesystem::path& p) {
  const WaveBytes b = platform::testing::readFile(p);
  std::vector<std::int16_t> out;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) out.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
  return out;
}

inline std::vector<std::int16_t> asSamples(const WaveBytes& b, std::size_t from = 0) {
  std::vector<std::int16_t> out;
  for (std::size_t i = from; i + 1 < b.size(); i += 2) out.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
  return out;
}

// A minimal Microsoft ADPCM format extension: cbSize, samples per block, the coefficient table.
inline WaveBytes adpcmExtra(std::uint16_t perBlock, std::uint16_t coefCount, std::uint16_t coefsPresent) {
  static const int kCoefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  WaveBytes b;
  put16(b, static_cast<std::uint16_t>(4 + 4 * coefsPresent));
  put16(b, perBlock), put16(b, coefCount);
  for (int i = 0; i < coefsPresent; ++i) put16(b, kCoefs[i % 7][0] & 0xFFFF), put16(b, kCoefs[i % 7][1] & 0xFFFF);
  return b;
}

}  // namespace engine::testing
