/*
 * Pins down the text helpers for case-blind comparison, ASCII upper-casing, UTF-8 decoding,
 * message formatting and sentence joining. Where many inputs share one check, a local table pairs
 * them with the expected result and a loop streams the input into the failure message. Bytes that
 * are not valid UTF-8 get rows of their own, because the helpers must carry them through
 * unchanged.
 */
#include <gtest/gtest.h>

#include "platform/core/text.h"
#include "platform/core/utf8.h"

using namespace platform;

TEST(Text, CaseBlindCompare) {
  struct Case {
    const char* a;
    const char* b;
    bool ascii;  // equal under the ASCII rule
    // The two flags differ once a non-ASCII letter changes case: "Grüße" and "GRÜßE" fail the
    // ASCII rule because the bytes of ü and Ü differ, yet match under the UTF-8 rule.
    bool utf8;   // equal under the UTF-8 rule
  } cases[] = {
      {"bUseLogFile", "bUseLogfile", true, true},
      {"SETTINGS", "settings", true, true},
      {"Grüße", "GRÜSSE", false, false},  // simple folding: ü=Ü, but ß is not "SS"
      {"Grüße", "GRÜßE", false, true},
      {"ÀÉÎÕÜ", "àéîõü", false, true},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", false, true},
      {"ς", "Σ", false, true},
      {"МОСКВА", "москва", false, true},
      {"Ёж", "ёЖ", false, true},
      {"ＡＢＣ", "ａｂｃ", false, true},
      {"a", "b", false, false},
      {"a", "a\xff", false, false},
      {"\xff", "\xfe", false, false},
      {"x\xc3", "X\xc3", true, true},  // truncated sequence compares as its byte
      {"", "", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsNoCaseAscii(c.a, c.b), c.ascii) << c.a << " / " << c.b;
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.utf8) << c.a << " / " << c.b;
    // Folded strings must be equal exactly when equalsNoCase says so, or the two ways of comparing
    // would disagree.
    EXPECT_EQ(foldCase(c.a) == foldCase(c.b), c.utf8) << c.a << " / " << c.b;
  }
  // Plain byte order would fail the first two checks, since 'B' and 'Z' sort before 'a'; in the
  // next two, the shorter string sorts first.
  EXPECT_LT(compareNoCase("alpha", "BETA"), 0);
  EXPECT_GT(compareNoCase("Zed", "apple"), 0);
  EXPECT_LT(compareNoCase("ab", "ABC"), 0);
  EXPECT_LT(compareNoCaseAscii("ab", "ABC"), 0);
  EXPECT_EQ(foldCase("Invalid \xff bytes"), "invalid \xff bytes");  // kept, not lost
}

// Only ASCII letters are raised: UTF-8 bytes of other letters, ';' and '\' stay as they are.
TEST(Text, UpperAsciiRaisesOnlyAsciiLetters) {
  EXPECT_EQ(platform::upperAscii("track01.wav;1"), "TRACK01.WAV;1");
  EXPECT_EQ(platform::upperAscii("grüße\\x"), "GRüßE\\X");
  EXPECT_EQ(platform::upperAscii(""), "");
}

TEST(Text, Utf8DecodesAndRefusesBadForms) {
  EXPECT_TRUE(isValidUtf8("Grüße σ 😀"));
  // In order: two overlong forms, a surrogate (U+D800), a value past U+10FFFF (U+110000), a lone
  // continuation byte and a lead byte with nothing after it.
  for (const char* bad : {"\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xc3"})
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  std::string round;
  const std::string s = "a\xffü😀\xc3";
  // decodeUtf8 moves i forward itself, so it must advance on a bad byte too or this loop would
  // never end.
  for (std::size_t i = 0; i < s.size();) appendUtf8(decodeUtf8(s, i), round);
  EXPECT_EQ(round, s);
}

TEST(Text, FormatMessage) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Cannot open %1.", "Cannot open disc.cif."},
      {"%2 before %1", "second before disc.cif"},
      {"%1%2", "disc.cifsecond"},
      {"100%% done", "100% done"},
      {"%%1 is literal", "%1 is literal"},
      {"%3 is missing", "%3 is missing"},
      {"%0 and %x stay", "%0 and %x stay"},
      {"trailing %", "trailing %"},
      {"%10 takes two digits", "ten takes two digits"},
      {"%1%1", "disc.cifdisc.cif"},
  };
  std::vector<std::string> args = {"disc.cif", "second", "", "", "", "", "", "", "", "ten"};
  args[2].clear();
  // Holds just the first two arguments, so "%3" has nothing to refer to and stays as written.
  std::vector<std::string> three(args.begin(), args.begin() + 2);
  for (const Case& c : cases) {
    // Only the "%10" row gets all ten arguments; given to every row, they would supply an empty
    // third one for "%3".
    std::vector<std::string> use = std::string(c.text).find("%10") != std::string::npos ? args : three;
    EXPECT_EQ(formatMessage(c.text, use), c.want) << c.text;
  }
  EXPECT_EQ(formatMessage("%1: %2", {"E:", "not ready"}), "E:: not ready");
  EXPECT_EQ(formatMessage("%1", {"%2 stays"}), "%2 stays");  // arguments are not re-read
}

// Two string-table texts shown as one message read as two sentences.
TEST(Text, JoinedSentencesKeepASpaceBetweenThem) {
  // A space is added only when both texts are non-empty and no white space already separates them.
  struct Case {
    const char *first, *second, *want;
  } cases[] = {
      {"There is no disc in the CD Recorder.", "Please insert a blank disc.",
       "There is no disc in the CD Recorder. Please insert a blank disc."},
      {"The disc is not blank. ", "Please insert one.", "The disc is not blank. Please insert one."},
      {"First line", "\nSecond line", "First line\nSecond line"},
      {"", "Alone.", "Alone."},
      {"Alone.", "", "Alone."},
  };
  for (const Case& c : cases) EXPECT_EQ(joinSentences(c.first, c.second), c.want) << c.first;
}
