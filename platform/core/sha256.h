#pragma once
// SHA-256 of bytes, as the standard (FIPS 180-4) defines it: what a registration records of a
// file it wrote, so that its removal can tell the file is still the one written. Any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t n);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string hex();

 private:
  void block(const std::uint8_t* p);
  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buf_{};
  std::size_t used_ = 0;
  std::uint64_t bits_ = 0;
};

std::string sha256Hex(std::string_view bytes);

}  // namespace platform
