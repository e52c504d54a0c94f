/*
 * Builds small BMP files in memory and checks what the header parser and the plain-layout test
 * make of them. A helper lays out a valid file; the tables of cases then change one field, or
 * shorten the length reported, and compare the outcome. The geometry test reads the parsed fields
 * of a top-down 24-bit file, and a hand-built core-header file ends the layout test. Parsing has
 * to succeed before a layout verdict means anything, hence the ASSERT in front of those checks.
 */
#include "formats/bmp/bmp_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace bmp {
namespace {

// Little-endian, as BMP fields are stored; at + 1 must lie inside b.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// A plain 40-byte-header file: width x height at `bits`, full colour table, pixels behind it.
std::vector<std::uint8_t> plainFile(std::int32_t width, std::int32_t height, std::uint16_t bits) {
  const std::uint32_t entries = bits == 24 ? 0 : 1u << bits;
  // Rows are padded to 32 bits: width 5 at 8 bits is 40 bits, and (40 + 31) & ~31 gives 64 bits,
  // or 8 bytes.
  const std::uint32_t row = ((std::uint32_t(width) * bits + 31) & ~31u) / 8;
  const std::uint32_t begin = 54 + 4 * entries;
  // A negative height marks a top-down file, so its magnitude gives the size. The vector starts
  // zeroed, which leaves compression and the colour count at 0.
  std::vector<std::uint8_t> b(begin + row * static_cast<std::uint32_t>(height < 0 ? -height : height));
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  put32(b, 10, begin);
  put32(b, 14, 40);
  put32(b, 18, static_cast<std::uint32_t>(width));
  put32(b, 22, static_cast<std::uint32_t>(height));
  put16(b, 26, 1);
  put16(b, 28, bits);
  return b;
}

TEST(BmpHeader, AcceptsWhatTheReadersTakeAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::size_t at;  // field to change; 0: none
    std::uint32_t value;
    std::size_t size;  // bytes at hand; 0: the whole file
    HeaderStatus expect;
  };
  // put32 replaces four bytes, so the planes case carries the depth of 8 in its upper half to keep
  // bits per pixel unchanged.
  const Case cases[] = {
      {"plain 8-bit", 0, 0, 0, HeaderStatus::ok},
      {"13 bytes", 0, 0, 13, HeaderStatus::shortFile},
      {"no signature", 0, 'X', 0, HeaderStatus::badField},
      {"header size cut", 0, 0, 16, HeaderStatus::truncated},
      {"header size 11", 14, 11, 0, HeaderStatus::badField},
      {"header size 65", 14, 65, 0, HeaderStatus::badField},
      {"header size 52", 14, 52, 0, HeaderStatus::badField},
      {"information header cut", 0, 0, 40, HeaderStatus::truncated},
      {"two planes", 26, 2 | 8u << 16, 0, HeaderStatus::badField},
      {"16 bits", 28, 16, 0, HeaderStatus::badField},
      {"width 0", 18, 0, 0, HeaderStatus::badField},
      {"width negative", 18, 0xFFFFFFF0u, 0, HeaderStatus::badField},
      {"height 0", 22, 0, 0, HeaderStatus::badField},
      {"width above the limit", 18, 70000, 0, HeaderStatus::badField},
      {"compression 3", 30, 3, 0, HeaderStatus::badField},
      {"RLE8 at 8 bits", 30, 1, 0, HeaderStatus::ok},
      {"RLE4 at 8 bits", 30, 2, 0, HeaderStatus::badField},
      {"300 colours", 46, 300, 0, HeaderStatus::badField},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> f = plainFile(5, 3, 8);
    if (c.at == 0 && c.value == 'X')
      f[0] = 'X';
    else if (c.at)
      put32(f, c.at, c.value);
    const std::span<const std::uint8_t> view(f.data(), c.size ? c.size : f.size());
    BmpHeader h;
    EXPECT_EQ(parseHeader(view, 65535, h), c.expect) << c.what;
  }
}

TEST(BmpHeader, TopDownAndGeometry) {
  std::vector<std::uint8_t> f = plainFile(7, -3, 24);
  BmpHeader h;
  ASSERT_EQ(parseHeader(f, 65535, h), HeaderStatus::ok);
  EXPECT_TRUE(h.topDown);
  EXPECT_EQ(h.height, 3u);
  // 7 pixels of 3 bytes make 21, padded to 24.
  EXPECT_EQ(h.rowBytes(), 24u);
  EXPECT_EQ(h.colours, 0u);
  EXPECT_FALSE(isPlainLayout(h, f.size()));  // scan files are bottom-up
}

TEST(BmpHeader, PlainLayoutChecksOffsetsAndSizeAgainstTheFile) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    long sizeDelta;
    bool expect;
  };
  // With 256 entries the table ends at 54 + 1024 = 1078, so an offset of 1074 falls in its last
  // entry.
  const Case cases[] = {
      {"as written", 0, 0, 0, true},
      {"one byte short", 0, 0, -1, false},
      {"offset inside the colour table", 10, 54 + 1020, 0, false},
      {"offset beyond the file", 10, 0xFFFFFFF0u, 0, false},
      {"RLE8", 30, 1, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> f = plainFile(9, 4, 8);
    if (c.at) put32(f, c.at, c.value);
    BmpHeader h;
    ASSERT_EQ(parseHeader(f, 65535, h), HeaderStatus::ok) << c.what;
    EXPECT_EQ(isPlainLayout(h, static_cast<std::uint64_t>(static_cast<long>(f.size()) + c.sizeDelta)), c.expect)
        << c.what;
  }
  // A core header is never a scan file.
  std::vector<std::uint8_t> core(14 + 12 + 6 + 4, 0);
  core[0] = 'B';
  core[1] = 'M';
  // 32 is 14 + 12 header bytes plus two 3-byte colour entries; the last 4 bytes are one padded
  // row.
  put32(core, 10, 32);
  put32(core, 14, 12);
  put16(core, 18, 1);
  put16(core, 20, 1);
  put16(core, 22, 1);
  put16(core, 24, 1);
  BmpHeader h;
  ASSERT_EQ(parseHeader(core, 65535, h), HeaderStatus::ok);
  EXPECT_FALSE(isPlainLayout(h, core.size()));
}

}  // namespace
}  // namespace bmp
