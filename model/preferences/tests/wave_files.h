#pragma once
// WAV files of a given length for the music cache's tests: PCM with silent samples.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace discforge::preferences::testing {

// `blocks` of 1/75 s at the given format (CD audio unless told otherwise).
inline void writeCdWave(const std::filesystem::path& p, std::uint32_t blocks, std::uint32_t rate = 44100,
                        std::uint16_t channels = 2, std::uint16_t bits = 16) {
  const std::uint32_t blockAlign = channels * bits / 8u;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(std::uint64_t{blocks} * rate / 75u * blockAlign);
  std::vector<std::uint8_t> h;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(std::uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) { h.push_back(std::uint8_t(v)), h.push_back(std::uint8_t(v >> 8)); };
  auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
  tag("RIFF"), u32(36 + dataBytes), tag("WAVE");
  tag("fmt "), u32(16), u16(1), u16(channels), u32(rate), u32(rate * blockAlign), u16(std::uint16_t(blockAlign)),
      u16(bits);
  tag("data"), u32(dataBytes);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
  const std::vector<char> zeros(dataBytes);
  out.write(zeros.data(), std::streamsize(zeros.size()));
}

}  // namespace discforge::preferences::testing
