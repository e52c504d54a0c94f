// Joliet names: validity, correction and the name order, as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "plugins/joliet/joliet_file_name.h"
#include "plugins/joliet/ucs2.h"

using namespace fsgen::joliet;

namespace {
std::string repeat(char c, std::size_t n) { return std::string(n, c); }
}  // namespace

TEST(JolietNames, ValidityAndCorrection) {
  struct Case {
    std::string name;
    int fileValid, dirValid;
    std::string corrected;
  };
  const std::string euro = "\xE2\x82\xAC";       // inside UCS-2
  const std::string emoji = "\xF0\x9F\x98\x80";  // a surrogate pair on the disc
  const Case cases[] = {
      {"  Report 1996.doc  ", 0, 0, "Report 1996.doc"},
      {"Report 1996.doc", 1, 1, "Report 1996.doc"},
      {"a*b?.txt", 0, 0, "a_b_.txt"},
      {"x<y>.txt", 1, 1, "x<y>.txt"},
      {"caf\xC3\xA9 " + euro + ".txt", 1, 1, "caf\xC3\xA9 " + euro + ".txt"},  // above 127: valid
      {"smile" + emoji + ".txt", 1, 1, "smile" + emoji + ".txt"},              // above U+FFFF: kept
      {"bad\xFF.txt", 0, 0, "bad_.txt"},                                       // not UTF-8
      // A ';' is a character of the source name, forbidden here, never a version.
      {"setup.exe;2", 0, 0, "setup.exe_2"},
      {"name;1.txt", 0, 0, "name_1.txt"},
      {";", 0, 0, "_"},
      {".profile", 1, 0, ".profile"},
      {"name.", 1, 0, "name"},  // a folder would read back without its dot
      {"x..", 1, 0, "x."},
      {"x. ", 0, 0, "x"},
      {"a:b/c\\d", 0, 0, "a_b_c_d"},
      {std::string("tab\there"), 0, 0, "tab_here"},
      {"many.dots.in.name", 1, 1, "many.dots.in.name"},
      {"", 0, 0, ""},
      {repeat('n', 63), 1, 1, repeat('n', 63)},
      {repeat('n', 64), 0, 0, repeat('n', 63)},
      {repeat('b', 70) + ".txt", 0, 0, repeat('b', 60) + ".txt"},
      {repeat('b', 62) + "." + repeat('e', 10), 0, 0, repeat('b', 58) + "." + repeat('e', 5)},
      {repeat('b', 62) + ".x", 1, 1, repeat('b', 62) + ".x"},  // 64 characters with the dot
      {repeat('b', 61) + ".ee", 1, 1, repeat('b', 61) + ".ee"},
      {repeat('b', 62) + ".ee", 0, 0, repeat('b', 61) + ".ee"},
      {"del\x7F.txt", 1, 1, "del\x7F.txt"},
      // "." and ".." are a folder and its parent; readers drop final dots, so "..." reads as "..".
      {".", 0, 0, "_"},
      {"..", 0, 0, "_"},
      {"...", 0, 0, "__"},
      {"  ....  ", 0, 0, "___"},
      {"..a", 1, 1, "..a"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(isJolietFileNameValid(name), c.fileValid) << c.name;
    EXPECT_EQ(isJolietDirNameValid(name), c.dirValid) << c.name;
    makeJolietNameValid(name);
    EXPECT_EQ(name, c.corrected) << c.name;
    EXPECT_LE(ucs2Length(name), 64u) << c.name;
  }
}

// Whatever a source name holds, its correction is a name the rules take, so "Change" in the rename
// box always closes it: names from every corner of the alphabet (blanks and dots at every place,
// ';', forbidden and control characters, characters of two to four bytes, stray bytes), long ones
// cut, files and folders.
TEST(JolietNames, EveryCorrectionIsValid) {
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "0",
                                           "_",
                                           "-",
                                           ".",
                                           " ",
                                           "~",
                                           ";",
                                           "*",
                                           ":",
                                           "?",
                                           "\\",
                                           "\t",
                                           "/",
                                           "<",
                                           "\x7F",
                                           "\xFF",
                                           "\xC3\xA9",
                                           "\xE2\x82\xAC",
                                           "\xF0\x9F\x98\x80"};
  std::mt19937 rng(131);
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    for (std::size_t n = 1 + rng() % 90; n; --n) name += pieces[rng() % pieces.size()];
    std::string f = name, d = name;
    makeJolietNameValid(f);
    makeJolietDirNameValid(d);
    EXPECT_EQ(isJolietFileNameValid(f), 1) << "'" << name << "' -> '" << f << "'";
    EXPECT_EQ(isJolietDirNameValid(d), 1) << "'" << name << "' -> '" << d << "'";
    if (HasFailure()) return;
  }
}

TEST(JolietNames, LongMultiByteNamesKeepEveryCharacter) {
  // 63 characters of three bytes each: 189 bytes, still a valid Joliet name, kept whole.
  std::string name;
  for (int i = 0; i < 63; ++i) name += "\xE2\x82\xAC";
  EXPECT_EQ(isJolietFileNameValid(name), 1);
  std::string corrected = name;
  makeJolietNameValid(corrected);
  EXPECT_EQ(corrected, name);
  // One more: cut to 63 characters, never inside one.
  std::string longer = name + "\xC3\xA9";
  makeJolietNameValid(longer);
  EXPECT_EQ(longer, name);
}

TEST(JolietNames, ParsedNameVersionAndErrors) {
  struct Case {
    std::string name;
    std::int16_t version;
    std::uint16_t flags;
    int result;
    int errorBits;
    std::string full;
    std::uint16_t length;
  };
  const Case cases[] = {
      {"Readme.txt", 0, kJolietVersionOk, 1, 0, "Readme.txt", 10},
      {"Readme.txt;1", 0, kJolietVersionOk, 1, 0, "Readme.txt;1", 12},
      {"Readme.txt;1", 12, kJolietVersionOk, 1, 0, "Readme.txt;12", 13},  // the argument replaces it
      {"Readme.txt", -1, kJolietVersionOk, 0, CDFnameErrors::kVersionInvalid, "Readme.txt", 10},
      {"Readme.txt;1", 0, 0, 0, CDFnameErrors::kVersionInvalid, "Readme.txt", 10},
      {"Readme.txt", 3, 0, 0, CDFnameErrors::kVersionInvalid, "Readme.txt", 10},
      {"a?b", 0, 0, 1, 0, "a?b", 3},  // characters are only replaced on request
      {"a?b", 0, kJolietReplaceChars, 0, CDFnameErrors::kCharsReplaced, "a_b", 3},
      {"?" + repeat('x', 64), 0, kJolietReplaceChars, 0, CDFnameErrors::kNameTooLong | CDFnameErrors::kCharsReplaced,
       "_" + repeat('x', 62), 63},
  };
  for (const Case& c : cases) {
    CDJolietFileName n(c.name, c.version, c.flags);
    EXPECT_EQ(n.NewFileName(c.name, c.version, c.flags), c.result) << c.name;
    EXPECT_EQ(n.errors().flags(), c.errorBits) << c.name;
    std::string full;
    EXPECT_EQ(n.GetFileName(full), c.full) << c.name;
    EXPECT_EQ(n.GetLength(), c.length) << c.name;
  }
}

TEST(JolietNames, Order) {
  struct Case {
    std::string a, b;
    int want;
  };
  const Case cases[] = {
      {"A.B", "A-C", -1},                    // base 'A' is a prefix of base 'A-C'
      {"ABCDEFGH.DOC", "ABCDEFGH.TXT", -1},  // dot as the ninth character: whole names compared
      {"abc", "ABD", 1},                     // case-sensitive bytes
      {"same.txt", "same.txt", 0},
      {"a", "a.txt", -1},          // no extension first
      {"a.b.c", "a.b", 1},         // extension from the first dot on
      {"caf\xC3\xA9", "cafe", 1},  // unsigned bytes: UTF-8 after ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareJolietNames(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(CompareJolietNames(c.b, c.a), -c.want) << c.b << " / " << c.a;
  }
  std::vector<std::string> names = {"b", "a.txt", "A", "a", "ABCDEFGH.TXT", "ABCDEFGH.DOC", "a-b"};
  std::sort(names.begin(), names.end(), [](const auto& x, const auto& y) { return CompareJolietNames(x, y) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"A", "ABCDEFGH.DOC", "ABCDEFGH.TXT", "a", "a.txt", "a-b", "b"}));
}
