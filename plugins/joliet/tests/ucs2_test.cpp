// UTF-8 inside, UCS-2 big-endian on the disc.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/joliet/ucs2.h"

using namespace fsgen::joliet;

TEST(JolietUcs2, ConversionTable) {
  struct Case {
    std::string utf8;
    std::u16string units;
    bool replaced;
  };
  const Case cases[] = {
      {"", u"", false},
      {"Readme.txt;1", u"Readme.txt;1", false},
      {"caf\xC3\xA9", u"caf\u00E9", false},    // two-byte character
      {"\xE2\x82\xAC 5", u"\u20AC 5", false},  // euro sign, three bytes
      {"\xEF\xBF\xBF", u"\uFFFF", false},      // last UCS-2 character
      {"a\xF0\x9F\x98\x80"
       "b",
       u"a\xD83D\xDE00"
       "b",
       false},  // above U+FFFF: a surrogate pair
      {"a\xFF"
       "b",
       u"a_b", true},                  // not UTF-8
      {"a\xC3", u"a_", true},          // cut inside a character
      {"\xED\xA0\x80", u"___", true},  // an encoded surrogate is not UTF-8
  };
  for (const Case& c : cases) {
    bool replaced = !c.replaced;
    EXPECT_EQ(toUcs2(c.utf8, &replaced), c.units) << c.utf8;
    EXPECT_EQ(replaced, c.replaced) << c.utf8;
    EXPECT_EQ(ucs2Length(c.utf8), c.units.size()) << c.utf8;
    if (!c.replaced) {
      EXPECT_EQ(fromUcs2(c.units), c.utf8);
    }
  }
}

TEST(JolietUcs2, ReadingOtherWritersSurrogates) {
  EXPECT_EQ(fromUcs2(u"a\xD83D\xDE00"
                     "b"),
            "a\xF0\x9F\x98\x80"
            "b");                                                              // a pair gives its character
  EXPECT_EQ(fromUcs2(std::u16string(u"a") + char16_t(0xD83D) + u"b"), "a_b");  // a lone surrogate
}

TEST(JolietUcs2, BigEndianBytes) {
  std::vector<std::uint8_t> bytes(12);
  putUcs2Be(bytes.data(), u"Photos");
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x50, 0x00, 0x68, 0x00, 0x6F, 0x00, 0x74, 0x00, 0x6F, 0x00, 0x73}));
  EXPECT_EQ(getUcs2Be(bytes.data(), 12), u"Photos");
  EXPECT_EQ(getUcs2Be(bytes.data(), 3), u"P");  // an odd last byte is ignored
}

TEST(JolietUcs2, CutsCountCharactersNotBytes) {
  std::string s = "\xC3\xA9\xC3\xA9\xC3\xA9";  // three two-byte characters
  cutToUnits(s, 2);
  EXPECT_EQ(s, "\xC3\xA9\xC3\xA9");
  cutToUnits(s, 5);
  EXPECT_EQ(s, "\xC3\xA9\xC3\xA9");
  std::string bad = "\xFF\xFF\xFF";  // each malformed byte is one character
  cutToUnits(bad, 2);
  EXPECT_EQ(bad, "\xFF\xFF");
  std::string pair = "a\xF0\x9F\x98\x80";  // one unit, then a pair
  cutToUnits(pair, 2);
  EXPECT_EQ(pair, "a");
  cutToUnits(pair = "a\xF0\x9F\x98\x80", 3);
  EXPECT_EQ(pair, "a\xF0\x9F\x98\x80");
}
