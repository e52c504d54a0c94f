/*
 * Checks a Microsoft ADPCM format chunk and turns compressed blocks into interleaved 16-bit
 * samples. ParseAdpcmFormat has to succeed first, because DecodeAdpcmBlock relies on its result
 * for the block size, the frame count and the coefficient table. Each block restarts from its own
 * header, so no decoder state passes from one call to the next.
 */
#include "model/engine/wave_codec.h"

#include <algorithm>

namespace engine::wave {
namespace {

constexpr int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Keeps the step (and code x step) inside 32 bits on hostile data; real streams stay far below.
constexpr std::int64_t kMaxStep = 0x7FFFFFFF / 8;

std::int16_t s16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

int ParseAdpcmFormat(std::span<const std::uint8_t> fmt, AdpcmFormat& out) {
  constexpr int kInvalid = 296;
  if (fmt.size() < 22) return kInvalid;
  const std::uint16_t channels = u16(&fmt[2]);
  const std::uint16_t blockAlign = u16(&fmt[12]);
  const std::uint16_t perBlock = u16(&fmt[18]);
  const std::uint16_t coefCount = u16(&fmt[20]);
  if (channels != 1 && channels != 2) return kInvalid;
  if (blockAlign <= 7 * channels) return kInvalid;
  // A channel's header takes 7 bytes and yields 2 samples; each byte after it yields 2 more. A
  // mono block of 256 bytes holds at most 2 + 249 * 2 = 500 frames, a stereo one 2 + 242 * 2 / 2 =
  // 244.
  const std::uint32_t maxPerBlock = 2 + (blockAlign - 7u * channels) * 2u / channels;
  if (perBlock < 2 || perBlock > maxPerBlock) return kInvalid;
  if (coefCount == 0 || 22u + 4u * coefCount > fmt.size()) return kInvalid;
  out.channels = channels;
  out.blockAlign = blockAlign;
  out.samplesPerBlock = perBlock;
  out.coefs.resize(2u * coefCount);
  for (std::size_t i = 0; i < out.coefs.size(); ++i) out.coefs[i] = s16(&fmt[22 + 2 * i]);
  return 0;
}

int DecodeAdpcmBlock(const AdpcmFormat& f, std::span<const std::uint8_t> block, std::int16_t* out) {
  const int ch = f.channels;
  if (block.size() < f.blockAlign) return 261;
  const std::uint8_t* p = block.data();
  std::int32_t c1[2], c2[2];
  std::int64_t step[2];
  for (int c = 0; c < ch; ++c) {
    const unsigned index = *p++;
    if (index >= f.coefCount()) return 261;
    c1[c] = f.coefs[2 * index];
    c2[c] = f.coefs[2 * index + 1];
  }
  for (int c = 0; c < ch; ++c, p += 2) step[c] = s16(p);
  // The header holds sample 1 (the later one) before sample 2; frame 0 is sample 2.
  for (int c = 0; c < ch; ++c, p += 2) out[ch + c] = s16(p);
  for (int c = 0; c < ch; ++c, p += 2) out[c] = s16(p);
  const std::size_t total = std::size_t{f.samplesPerBlock} * ch;
  std::int16_t* o = out + 2 * ch;
  for (std::size_t n = 2 * ch; n < total; ++n, ++o) {
    const std::size_t nibbleIndex = n - 2 * ch;
    const std::uint8_t byte = p[nibbleIndex / 2];
    // The high nibble comes first; in stereo it belongs to the left channel.
    const int code = (nibbleIndex & 1) ? byte & 0x0F : byte >> 4;
    const int c = ch == 2 ? static_cast<int>(n & 1) : 0;
    const std::int64_t predicted = (std::int64_t{o[-ch]} * c1[c] + std::int64_t{o[-2 * ch]} * c2[c]) >> 8;
    // Codes are 4-bit two's complement: 15 becomes 15 - 16 = -1, while 7 stays 7.
    const std::int64_t s = predicted + (code - ((code & 8) << 1)) * step[c];
    *o = static_cast<std::int16_t>(std::clamp<std::int64_t>(s, -32768, 32767));
    // kAdapt counts in 1/256: code 0 takes a step of 100 to 230 * 100 >> 8 = 89, code 8 triples
    // it.
    step[c] = std::clamp<std::int64_t>((kAdapt[code] * step[c]) >> 8, 16, kMaxStep);
  }
  return 0;
}

}  // namespace engine::wave
