/*
 * These tests check how the short-date and time settings turn into format strings, and how typed
 * dates and times are read back against them. Parsing is checked as an in-out operation: the time
 * value passed in supplies the part the text leaves out, and refused text must leave it unchanged.
 * The two helpers that convert between calendar fields and time values both work in local time, so
 * expected fields hold in whatever zone the tests run.
 */
#include <gtest/gtest.h>

#include <array>
#include <ctime>

#include "model/common/intl_formats.h"

using common::CIntlFormats;
using common::IntlSettings;

namespace {

IntlSettings withShortDate(const char* shortDate) {
  IntlSettings s;
  s.sShortDate = shortDate;
  return s;
}

// The year and month are given as people write them and shifted to what tm holds: 1996 becomes 96
// and May, 5, becomes 4. fields() undoes both shifts.
std::time_t localTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // With -1, mktime works out daylight saving for the date itself. A fixed 0 would put summer
  // times an hour off in zones that use it.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::array<int, 6> fields(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

// The case and number of day and month letters make no difference here, while the year letters do:
// "yy" gives %y, and both "yyy" and "yyyy" give %Y.
TEST(IntlFormats, FormatsFollowTheInjectedSettings) {
  struct Case {
    const char* shortDate;
    const char* format;
    const char* order;
  } cases[] = {
      {"m/d/yy", "%m/%d/%y", "mdy"},     {"M/d/yy", "%m/%d/%y", "mdy"},  {"dd.MM.yyyy", "%d.%m.%Y", "dmy"},
      {"yyyy-MM-dd", "%Y-%m-%d", "ymd"}, {"d/M/yyy", "%d/%m/%Y", "dmy"}, {"MMM d, yy", "%m %d, %y", "mdy"},
  };
  for (const auto& c : cases) {
    CIntlFormats f(withShortDate(c.shortDate));
    EXPECT_EQ(f.DateFormat(), c.format) << c.shortDate;
    EXPECT_EQ(f.Order(), c.order) << c.shortDate;
  }

  IntlSettings s;
  EXPECT_EQ(CIntlFormats(s).TimeFormat(), "%H:%M:%S");
  s.sTime = ".";
  EXPECT_EQ(CIntlFormats(s).TimeFormat(), "%H.%M.%S");
  s.sTime = ":";
  s.s2359 = "s2359";
  EXPECT_EQ(CIntlFormats(s).TimeFormat(), "%H:%M:%S");  // the suffix only with iTime
  s.iTime = 1;
  EXPECT_EQ(CIntlFormats(s).TimeFormat(), "%H:%M:%Ss2359");
}

// A year below three digits or written as 105 counts from 1900, so "1/1/105" is 2005 and "2/29/00"
// means 1900, which is refused. The accepted years run from 1980 to 2037, and a leap day needs a
// leap year.
TEST(IntlFormats, DatesInTheSettingsOrderKeepTheTimeOfDay) {
  const std::time_t before = localTime(2001, 7, 4, 13, 14, 15);
  std::time_t t = before;
  ASSERT_TRUE(CIntlFormats(withShortDate("yyyy-MM-dd")).ParseDate("1996-05-31", t));
  EXPECT_EQ(fields(t), (std::array<int, 6>{1996, 5, 31, 13, 14, 15}));
  t = before;
  ASSERT_TRUE(CIntlFormats(withShortDate("dd.MM.yyyy")).ParseDate("24.12.1998", t));
  EXPECT_EQ(fields(t), (std::array<int, 6>{1998, 12, 24, 13, 14, 15}));

  const CIntlFormats us(withShortDate("m/d/yy"));
  struct Case {
    const char* text;
    int year;  // 0: refused
  } cases[] = {
      {"2/29/96", 1996}, {"2/29/2000", 2000}, {"2/29/97", 0},  {"2/29/00", 0},       {"1/1/79", 0}, {"1/1/80", 1980},
      {"1/1/105", 2005}, {"1/1/2100", 0},     {"0/1/96", 0},   {"13/1/96", 0},       {"", 0},       {"2/30/98", 0},
      {"12/24", 0},      {"a/b/c", 0},        {"2/1/2038", 0}, {"12/31/2037", 2037},
  };
  for (const auto& c : cases) {
    // Each case starts from the same value again, so an earlier success cannot hide a refused text
    // that changes t.
    t = before;
    EXPECT_EQ(us.ParseDate(c.text, t), c.year != 0) << c.text;
    if (c.year) {
      EXPECT_EQ(fields(t)[0], c.year) << c.text;
      EXPECT_EQ(fields(t)[3], 13) << c.text;
    } else {
      EXPECT_EQ(t, before) << c.text;
    }
  }
}

// Missing seconds count as 0, so "7:5" is 07:05:00. With the default settings "2:30 PM" stays
// 2:30, since the suffix does not move the hour to 14.
TEST(IntlFormats, TimesKeepTheDate) {
  const CIntlFormats f{IntlSettings{}};
  const std::time_t before = localTime(1996, 5, 31, 1, 2, 3);
  struct Case {
    const char* text;
    bool valid;
    int h, m, s;
  } cases[] = {
      {"23:59:59", true, 23, 59, 59}, {"24:00", false, 0, 0, 0}, {"7:5", true, 7, 5, 0},
      {"2:30 PM", true, 2, 30, 0},    {"12:60", false, 0, 0, 0}, {"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::time_t t = before;
    EXPECT_EQ(f.ParseTime(c.text, t), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(fields(t), (std::array<int, 6>{1996, 5, 31, c.h, c.m, c.s})) << c.text;
      // Two digits for each of three fields and two separators make 8 characters.
      EXPECT_EQ(f.FormatTime(t).size(), 8u);
    } else {
      EXPECT_EQ(t, before) << c.text;
    }
  }
  std::time_t t = before;
  ASSERT_TRUE(f.ParseTime("7:5", t));
  EXPECT_EQ(f.FormatTime(t), "07:05:00");
  EXPECT_EQ(f.FormatDate(t), "05/31/96");
}

TEST(IntlFormats, LocalDateIsMidnight) {
  const CIntlFormats us{IntlSettings{}};
  // A start value of 42 seconds would show up in the seconds field if the old time of day were
  // carried over, as ParseDate does.
  std::time_t t = 42;
  ASSERT_TRUE(us.ParseLocalDate("12/24/98", t));
  EXPECT_EQ(fields(t), (std::array<int, 6>{1998, 12, 24, 0, 0, 0}));
  std::time_t untouched = 42;
  // "05" is read as 1905, below the 1980 limit.
  EXPECT_FALSE(us.ParseLocalDate("12/24/05", untouched));
  EXPECT_EQ(untouched, 42);
}

// CD Plus dates go into packets as text, so the archive's 2038 limit does not apply to them; the
// rules are otherwise those of ParseDate.
TEST(IntlFormats, CDPlusDatesStandUpTo2099) {
  const CIntlFormats us(withShortDate("mm/dd/yyyy"));
  const std::time_t before = localTime(2001, 7, 4, 13, 14, 15);
  struct Case {
    const char* text;
    int year;  // 0: refused
  } cases[] = {
      {"2/29/96", 1996}, {"2/29/97", 0},      {"2/29/2000", 2000}, {"1/1/79", 0},      {"1/1/80", 1980},
      {"1/1/120", 2020}, {"1/1/2100", 0},     {"13/1/96", 0},      {"2/1/2038", 2038}, {"12/31/2099", 2099},
      {"", 0},           {"2/29/2096", 2096},
  };
  for (const auto& c : cases) {
    std::time_t t = before;
    EXPECT_EQ(us.ParseCDPlusDate(c.text, t), c.year != 0) << c.text;
    if (c.year) {
      EXPECT_EQ(fields(t)[0], c.year) << c.text;
      EXPECT_EQ(fields(t)[3], 13) << c.text;
    } else {
      EXPECT_EQ(t, before) << c.text;
    }
  }
  std::time_t t = before;
  ASSERT_TRUE(us.ParseCDPlusDate("1/1/120", t));
  EXPECT_EQ(fields(t), (std::array<int, 6>{2020, 1, 1, 13, 14, 15}));
}

// A single d or m gives the '#' form, which prints no leading zero, while a doubled letter pads to
// two digits. "dd.M.yy" therefore shows 4 July 1996 as 04.7.96.
TEST(IntlFormats, DisplayDatesDropTheLeadingZeroOfASingleLetter) {
  struct Case {
    const char* shortDate;
    const char* format;
    const char* shown;
  } cases[] = {
      {"m/d/yyyy", "%#m/%#d/%Y", "7/4/1996"},
      {"mm/dd/yyyy", "%m/%d/%Y", "07/04/1996"},
      {"dd.M.yy", "%d.%#m.%y", "04.7.96"},
  };
  for (const auto& c : cases) {
    const CIntlFormats f(withShortDate(c.shortDate));
    EXPECT_EQ(f.DisplayDateFormat(), c.format) << c.shortDate;
    EXPECT_EQ(f.FormatDisplayDate(localTime(1996, 7, 4, 12, 0, 0)), c.shown) << c.shortDate;
  }
}

// Both "%d" and "%#d" become "dd", so the letters do not tell the padded form from the unpadded
// one. A lone '%' at the end is kept, and an unfinished "%#" comes out as "##".
TEST(IntlFormats, FormatLettersNameEachFieldForTheUser) {
  const struct {
    const char* format;
    const char* letters;
  } cases[] = {{"%m/%d/%Y", "mm/dd/yyyy"},
               {"%#d.%#m.%y", "dd.mm.yy"},
               {"%Y-%m-%d", "yyyy-mm-dd"},
               {"%d %", "dd %"},
               {"%#", "##"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(CIntlFormats::FormatLetters(c.format), c.letters) << c.format;
}
