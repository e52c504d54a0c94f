/*
 * Turns regional date and time settings into strftime patterns, formats local times with them and
 * reads typed dates and times back. Load derives the patterns and the order of day, month and year
 * from one short-date setting, so what is shown and what is parsed agree. Parsing pulls three
 * numbers out of the text, assigns them by that order, checks them and lets mktime build the
 * result. The time passed in is also an input: a date parse keeps its time of day, and a time
 * parse keeps its date.
 */
#include "model/common/intl_formats.h"

#include <langinfo.h>

#include <cctype>
#include <cstdint>

namespace common {

namespace {

// A strftime-style pattern of the C library back into the letters of a short-date setting.
std::string lettersFromStrftime(const std::string& fmt, bool& ok) {
  std::string out;
  ok = true;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    // A percent sign at the very end has no letter to go with it and is copied as an ordinary
    // character.
    if (fmt[i] != '%' || i + 1 >= fmt.size()) {
      out += fmt[i];
      continue;
    }
    // For example "%d.%m.%Y" becomes "dd.MM.yyyy". A conversion not listed here clears ok, and
    // fromLocale then drops the letters and keeps its default short date.
    char c = fmt[++i];
    if (c == 'd' || c == 'e')
      out += "dd";
    else if (c == 'm')
      out += "MM";
    else if (c == 'y')
      out += "yy";
    else if (c == 'Y')
      out += "yyyy";
    else if (c == 'D')
      out += "MM/dd/yy";
    else if (c == 'F')
      out += "yyyy-MM-dd";
    else
      ok = false;
  }
  return out;
}

std::string lower(const std::string& s) {
  std::string out;
  for (char c : s) out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first three numbers of a typed text: each the next run of digits after whatever is not a
// digit; a missing one is 0. Runs too long for any valid value saturate (they are refused later).
void readNumbers(const std::string& text, int (&n)[3]) {
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    n[k] = 0;
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // The last multiplication starts from at most 99999, so a value stops at 999999 or below and
      // int cannot overflow. Digits beyond that are still consumed, so they do not spill into the
      // next number.
      if (n[k] < 100000) n[k] = n[k] * 10 + (text[i] - '0');
      ++i;
    }
  }
}

// Archives keep the date in 32 bits.
bool fitsArchive(std::time_t t) { return t >= 0 && t <= std::time_t(INT32_MAX); }

std::string format(const std::string& pattern, std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[256];
  // strftime returns 0 when the text does not fit the buffer, and the result is then an empty
  // string.
  std::size_t n = std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
  return std::string(buf, n);
}

}  // namespace

std::string CIntlFormats::FormatLetters(const std::string& format) {
  std::string letters;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      letters += format[i];
      continue;
    }
    if (format[i + 1] == '#' && i + 2 < format.size()) ++i;  // "%#m" reads as "%m"
    const char c = format[++i];
    // The two-letter string repeats the conversion letter, so "%d/%#m/%Y" gives "dd/mm/yyyy".
    letters += c == 'Y' ? std::string("yyyy") : std::string(2, c);
  }
  return letters;
}

IntlSettings IntlSettings::fromLocale() {
  IntlSettings s;
  bool ok = false;
  std::string letters = lettersFromStrftime(nl_langinfo(D_FMT), ok);
  if (ok && !letters.empty()) s.sShortDate = letters;
  std::string t = nl_langinfo(T_FMT);  // e.g. "%H:%M:%S"
  // Takes the character right after %H as the separator, ":" from "%H:%M:%S". A format without a
  // plain %H, such as "%T" or "%r", finds none and leaves the default.
  for (std::size_t i = 0; i + 2 < t.size(); ++i)
    if (t[i] == '%' && t[i + 1] == 'H' && !std::isalnum(static_cast<unsigned char>(t[i + 2])) && t[i + 2] != '%') {
      s.sTime = std::string(1, t[i + 2]);
      break;
    }
  const char* radix = nl_langinfo(RADIXCHAR);
  if (radix && *radix) s.sDecimal = radix;
  return s;
}

namespace {
std::string toFormat(const std::string& sShortDate, bool display) {
  // Lower-casing lets "MM" and "mm" both mean the month.
  std::string in = lower(sShortDate);
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    char c = in[i];
    if (c == 'd' || c == 'm' || c == 'y') {
      std::size_t run = 0;
      while (i + run < in.size() && in[i + run] == c) ++run;
      // The flag depends on the length of the run: for display "m/d/yy" becomes "%#m/%#d/%y",
      // while "mm/dd/yyyy" becomes "%m/%d/%Y" in both forms.
      const char* flag = display && run == 1 ? "%#" : "%";
      if (c == 'd')
        out += std::string(flag) + "d";
      else if (c == 'm')
        out += std::string(flag) + "m";
      else
        out += run > 2 ? "%Y" : "%y";
      i += run;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}
}  // namespace

std::string shortDateToFormat(const std::string& sShortDate) { return toFormat(sShortDate, false); }
std::string shortDateToDisplayFormat(const std::string& sShortDate) { return toFormat(sShortDate, true); }

std::string timeFormatOf(const IntlSettings& s) {
  std::string sep = s.sTime.empty() ? std::string(":") : s.sTime;
  std::string f = "%H" + sep + "%M" + sep + "%S";
  if (s.iTime) f += s.s2359;
  return f;
}

CIntlFormats::CIntlFormats(const IntlSettings& settings) { Load(settings); }

void CIntlFormats::Load(const IntlSettings& settings) {
  dateFormat_ = shortDateToFormat(settings.sShortDate);
  displayDateFormat_ = shortDateToDisplayFormat(settings.sShortDate);
  timeFormat_ = timeFormatOf(settings);
  // The first three letter runs, in the order they stand.
  order_.clear();
  // Uses the same lower-casing and run rule as toFormat, so "m/d/yy" gives "mdy" and the numbers
  // of a typed date follow the pattern's order.
  std::string in = lower(settings.sShortDate);
  for (std::size_t i = 0; i < in.size() && order_.size() < 3;) {
    char c = in[i];
    if (c == 'd' || c == 'm' || c == 'y') {
      order_ += c;
      while (i < in.size() && in[i] == c) ++i;
    } else {
      ++i;
    }
  }
}

std::string CIntlFormats::FormatDate(std::time_t t) const { return format(dateFormat_, t); }
std::string CIntlFormats::FormatTime(std::time_t t) const { return format(timeFormat_, t); }

std::string CIntlFormats::FormatDisplayDate(std::time_t t) const {
  // "%#x" is the class library's spelling of the C library's "%-x".
  std::string pattern = displayDateFormat_;
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i)
    if (pattern[i] == '%' && pattern[i + 1] == '#') pattern[i + 1] = '-';
  return format(pattern, t);
}

bool CIntlFormats::ParseDate(const std::string& text, std::time_t& t) const { return parseDate(text, t, true); }

bool CIntlFormats::ParseCDPlusDate(const std::string& text, std::time_t& t) const { return parseDate(text, t, false); }

bool CIntlFormats::parseDate(const std::string& text, std::time_t& t, bool archiveLimit) const {
  if (text.empty()) return false;
  int n[3];
  readNumbers(text, n);
  int day = 0, month = 0, year = 0;
  // A part the setting does not name stays 0, and the zero test below then refuses the date.
  for (std::size_t k = 0; k < 3 && k < order_.size(); ++k) {
    if (order_[k] == 'd')
      day = n[k];
    else if (order_[k] == 'm')
      month = n[k];
    else
      year = n[k] < 100 ? n[k] + 1900 : n[k];
  }
  if (day == 0 || month == 0 || year == 0) return false;
  // Numbers below 100 have already gained 1900, so 85 arrives as 1985 and 26 as 1926, which is
  // refused. A typed 126 becomes 2026 here.
  if (year >= 80 && year <= 199)
    year += 1900;
  else if (year < 1980 || year > 2099)
    return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table lookup, which uses month - 1 as its index.
  if (month > 12) return false;
  // Division by four is enough for leap years between 1980 and 2099, because 2000 was one and 2100
  // lies outside the range.
  if (day > kDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0)) return false;

  std::tm tm{};
  // Fills in the time of day from the caller's t, so t must hold a valid time before the call.
  localtime_r(&t, &tm);
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // The new date may fall on the other side of a daylight saving change, so mktime has to work out
  // the offset again.
  tm.tm_isdst = -1;
  std::time_t r = std::mktime(&tm);
  // mktime reports failure as -1, which both tests refuse.
  if (archiveLimit ? !fitsArchive(r) : r < 0) return false;
  t = r;
  return true;
}

bool CIntlFormats::ParseTime(const std::string& text, std::time_t& t) const {
  if (text.empty()) return false;
  int n[3];
  readNumbers(text, n);
  // Zeros are valid here, unlike in a date, so "8" gives 08:00:00.
  if (n[0] > 23 || n[1] > 59 || n[2] > 59) return false;
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = n[0];
  tm.tm_min = n[1];
  tm.tm_sec = n[2];
  tm.tm_isdst = -1;
  std::time_t r = std::mktime(&tm);
  if (!fitsArchive(r)) return false;
  t = r;
  return true;
}

bool CIntlFormats::ParseLocalDate(const std::string& text, std::time_t& out) const {
  // Both parsers work on a local copy, so out changes only when both succeed.
  std::time_t t = std::time(nullptr);
  if (!ParseDate(text, t) || !ParseTime("0:00:00", t)) return false;
  out = t;
  return true;
}

}  // namespace common
