#pragma once
// The sample work of the WAV converter: the Microsoft ADPCM format extension and block decoder,
// and the up-sampler to 44100 Hz stereo by straight-line interpolation.
#include <cstdint>
#include <span>
#include <vector>

namespace engine::wave {

struct AdpcmFormat {
  std::uint16_t channels = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t samplesPerBlock = 0;
  std::vector<std::int16_t> coefs;  // pairs: coef1, coef2
  std::uint32_t coefCount() const { return static_cast<std::uint32_t>(coefs.size() / 2); }
};

// Reads the whole "fmt " chunk of an ADPCM file and checks it against itself: one or two
// channels, a block larger than its headers, samples per block that fit the block, and a
// coefficient table inside the chunk. 0 or 296.
int ParseAdpcmFormat(std::span<const std::uint8_t> fmtChunk, AdpcmFormat& out);

// Decodes one whole block into samplesPerBlock interleaved frames (`out` holds
// samplesPerBlock x channels). 0, or 261 for a predictor index outside the table.
int DecodeAdpcmBlock(const AdpcmFormat& format, std::span<const std::uint8_t> block, std::int16_t* out);

// Writes each input frame as k output frames (k = 44100 / rate) on the line from the previous
// frame, in 32-bit arithmetic so a full-scale jump cannot wrap. The previous frame starts at 0.
class Upsampler {
 public:
  explicit Upsampler(int k) : k_(k) {}
  int k() const { return k_; }
  // Appends 4 x k bytes at `out` and returns the end.
  std::uint8_t* Push(std::int32_t left, std::int32_t right, std::uint8_t* out) {
    const std::int32_t dl = (left - prevL_) / k_;
    const std::int32_t dr = (right - prevR_) / k_;
    for (int i = 1; i <= k_; ++i) {
      put(out, prevL_ + i * dl);
      put(out + 2, prevR_ + i * dr);
      out += 4;
    }
    prevL_ = left;
    prevR_ = right;
    return out;
  }

 private:
  static void put(std::uint8_t* p, std::int32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
  int k_;
  std::int32_t prevL_ = 0;
  std::int32_t prevR_ = 0;
};

}  // namespace engine::wave
