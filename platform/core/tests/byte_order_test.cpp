// Little- and big-endian fields against the bytes the formats define.
#include "platform/core/byte_order.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(ByteOrder, FieldsReadAndWriteTheirBytes) {
  const std::array<std::uint8_t, 8> bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(platform::be::get16(bytes.data()), 0x1234u);
  EXPECT_EQ(platform::be::get24(bytes.data() + 1), 0x3456'78u);
  EXPECT_EQ(platform::be::get32(bytes.data()), 0x1234'5678u);
  EXPECT_EQ(platform::be::get64(bytes.data()), 0x1234'5678'9ABC'DEF0ull);
  EXPECT_EQ(platform::le::get16(bytes.data()), 0x3412u);
  EXPECT_EQ(platform::le::get32(bytes.data()), 0x7856'3412u);

  std::array<std::uint8_t, 6> out{};
  platform::be::put16(out.data(), 0xCAFE);
  platform::be::put32(out.data() + 2, 0x0102'0304u);
  EXPECT_EQ(out, (std::array<std::uint8_t, 6>{0xCA, 0xFE, 0x01, 0x02, 0x03, 0x04}));
  out = {};
  platform::be::put24(out.data() + 1, 0xFF'A1B2C3u);  // the top byte is no part of the field
  EXPECT_EQ(out, (std::array<std::uint8_t, 6>{0x00, 0xA1, 0xB2, 0xC3, 0x00, 0x00}));
}

}  // namespace
