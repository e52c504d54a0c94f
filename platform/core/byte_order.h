#pragma once
// Little- and big-endian fields of the byte-exact records drivers, discs and files exchange.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::le {

inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace platform::le

namespace platform::le {

// Appends a field to a record being built.
inline void append16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace platform::le

// Big-endian fields: drive commands and answers, ISO 9660's big-endian halves, image formats,
// the layout database's records. Whole-word copies, swapped on a little-endian host: one load or
// store and one swap instead of a shift per byte.
namespace platform::be {

inline std::uint16_t get16(const std::uint8_t* p) {
  std::uint16_t u;
  std::memcpy(&u, p, 2);
  if constexpr (std::endian::native == std::endian::little) u = __builtin_bswap16(u);
  return u;
}
inline std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t u;
  std::memcpy(&u, p, 4);
  if constexpr (std::endian::native == std::endian::little) u = __builtin_bswap32(u);
  return u;
}
inline std::uint32_t get24(const std::uint8_t* p) { return std::uint32_t{p[0]} << 16 | get16(p + 1); }
inline std::uint64_t get64(const std::uint8_t* p) { return std::uint64_t{get32(p)} << 32 | get32(p + 4); }
inline void put16(std::uint8_t* p, std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void put24(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 16);
  put16(p + 1, static_cast<std::uint16_t>(v));
}

}  // namespace platform::be
