/*
 * Checks how a FormatBuf window reads and writes numbers, raw bytes and text over memory the
 * caller supplies. Each test wraps a local buffer in a Window, writes through it, then compares
 * the raw bytes or what a getter returns.
 */
#include "plugins/isogen/format_buf.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace fsgen::isogen;

namespace {
// Exposes the protected number and text access for the tests.
class Window : public FormatBuf {
 public:
  using FormatBuf::FormatBuf;
  using FormatBuf::getBe16;
  using FormatBuf::getBe32;
  using FormatBuf::getLe16;
  using FormatBuf::getLe32;
  using FormatBuf::getText;
  using FormatBuf::setBoth16;
  using FormatBuf::setBoth32;
  using FormatBuf::setText;
};
}  // namespace

TEST(FormatBuf, BothEndianFieldsAreLittleThenBig) {
  std::array<std::uint8_t, 12> b{};
  Window w(b.data(), b.size());
  w.setBoth32(0, 0x01020304);
  w.setBoth16(8, 0x0A0B);
  EXPECT_EQ(b, (std::array<std::uint8_t, 12>{4, 3, 2, 1, 1, 2, 3, 4, 0x0B, 0x0A, 0x0A, 0x0B}));
  EXPECT_EQ(w.getLe32(0), 0x01020304u);
  EXPECT_EQ(w.getBe32(4), 0x01020304u);
  EXPECT_EQ(w.getLe16(8), 0x0A0B);
  EXPECT_EQ(w.getBe16(10), 0x0A0B);
}

TEST(FormatBuf, AccessOutsideTheWindowIsClipped) {
  std::vector<std::uint8_t> mem(8, 0xEE);
  Window w(mem.data(), 6);  // the last two bytes are not the window's
  // The field needs eight bytes from offset 2, but the window ends after offset 5: the
  // little-endian half lands whole and the big-endian half is dropped.
  w.setBoth32(2, 0xFFFFFFFF);
  EXPECT_EQ(mem[5], 0xFF);
  EXPECT_EQ(mem[6], 0xEE);
  EXPECT_EQ(mem[7], 0xEE);
  EXPECT_EQ(w.GetByte(6), 0);
  EXPECT_EQ(w.GetBytePtr(6), nullptr);
  std::uint8_t out[8] = {};
  // Of the 8 bytes asked for, 6 - 4 = 2 lie inside; the return value is the count copied.
  EXPECT_EQ(w.GetByteArray(4, out, 8), 2);
  EXPECT_EQ(w.SetByteArray(7, out, 1), 0);
  w.ZeroFill(100);
  EXPECT_EQ(mem[5], 0);
  EXPECT_EQ(mem[6], 0xEE);

  Window none;
  EXPECT_FALSE(none.IsValid());
  none.SetByte(0, 1);  // no memory: ignored
  EXPECT_EQ(none.GetByte(0), 0);
}

TEST(FormatBuf, TextFieldsArePaddedWithBlanksAndTrimmedOnReading) {
  std::array<std::uint8_t, 8> b{};
  Window w(b.data(), b.size());
  w.setText(0, 6, "ABCDEFGH");
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "ABCDEF");
  EXPECT_EQ(b[6], 0);
  w.setText(0, 6, "AB");
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "AB    ");
  EXPECT_EQ(w.getText(0, 6), "AB");

  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {{"      ", ""}, {"\0BC   ", ""}, {"A\0C   ", "A"}, {" A B  ", " A B"}};
  for (const auto& c : cases) {
    // Copied by count because some cases hold a NUL, which ends the text when read. Leading blanks
    // are kept.
    std::copy(c.bytes, c.bytes + 6, b.begin());
    EXPECT_EQ(w.getText(0, 6), c.text) << c.text;
  }
}
