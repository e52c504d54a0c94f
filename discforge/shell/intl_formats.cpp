/*
 * Turns the C library's locale patterns into "intl" style settings, then turns settings into
 * strftime patterns for display and a day, month and year order for reading dates. fromLocale goes
 * from strftime codes to letters such as "dd.MM.yyyy" and shortDateToFormat goes back again, so
 * settings from the locale and from a caller take the same path through Load. Load derives the
 * order from the finished date pattern, and ParseLocalDate assigns its three numbers by that
 * order.
 */
#include "discforge/shell/intl_formats.h"

#include <langinfo.h>

#include <cctype>
#include <vector>

namespace discforge::shell {

namespace {

// A strftime-style pattern of the C library back into the letters of a short-date setting.
std::string lettersFromStrftime(const std::string& fmt, bool& ok) {
  std::string out;
  ok = true;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%' || i + 1 >= fmt.size()) {
      out += fmt[i];
      continue;
    }
    char c = fmt[++i];
    if (c == 'd' || c == 'e') out += "dd";
    else if (c == 'm') out += "MM";
    else if (c == 'y') out += "yy";
    else if (c == 'Y') out += "yyyy";
    else if (c == 'D') out += "MM/dd/yy";
    else if (c == 'F') out += "yyyy-MM-dd";
    else ok = false;
  }
  return out;
}

}  // namespace

IntlSettings IntlSettings::fromLocale() {
  IntlSettings s;
  bool ok = false;
  std::string letters = lettersFromStrftime(nl_langinfo(D_FMT), ok);
  // A code outside the handled set, such as "%b" or "%-d", clears ok, and the default "m/d/yy"
  // stays whole instead of mixing with half a translation.
  if (ok && !letters.empty()) s.sShortDate = letters;
  std::string t = nl_langinfo(T_FMT);  // e.g. "%H:%M:%S"
  // "%H.%M.%S" yields "."; a pattern such as "%T" has no "%H" with a separator after it, so the
  // default ":" stays.
  for (std::size_t i = 0; i + 2 < t.size(); ++i)
    if (t[i] == '%' && t[i + 1] == 'H' && !std::isalnum(static_cast<unsigned char>(t[i + 2])) && t[i + 2] != '%') {
      s.sTime = std::string(1, t[i + 2]);
      break;
    }
  const char* radix = nl_langinfo(RADIXCHAR);
  if (radix && *radix) s.sDecimal = radix;
  return s;
}

std::string shortDateToFormat(const std::string& sShortDate) {
  std::string in;
  for (char c : sShortDate) in += char(std::tolower(static_cast<unsigned char>(c)));
  std::string out;
  // A run of one letter becomes one code: "dd.MM.yyyy" gives "%d.%m.%Y", and "m/d/yy" gives
  // "%m/%d/%y".
  for (std::size_t i = 0; i < in.size();) {
    char c = in[i];
    if (c == 'd' || c == 'm' || c == 'y') {
      std::size_t run = 0;
      while (i + run < in.size() && in[i + run] == c) ++run;
      if (c == 'd') out += "%d";
      else if (c == 'm') out += "%m";
      else out += run > 2 ? "%Y" : "%y";
      i += run;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string timeFormatOf(const IntlSettings& s) {
  std::string sep = s.sTime.empty() ? std::string(":") : s.sTime;
  std::string f = "%H" + sep + "%M" + sep + "%S";
  if (s.iTime) f += s.s2359;
  return f;
}

CIntlFormats::CIntlFormats(const IntlSettings& settings) { Load(settings); }

void CIntlFormats::Load(const IntlSettings& settings) {
  dateFormat_ = shortDateToFormat(settings.sShortDate);
  timeFormat_ = timeFormatOf(settings);
  order_.clear();
  for (std::size_t i = 0; i + 1 < dateFormat_.size(); ++i) {
    if (dateFormat_[i] != '%') continue;
    char c = char(std::tolower(static_cast<unsigned char>(dateFormat_[i + 1])));
    // The first mention of a part fixes its place, so "%Y-%m-%d" gives "ymd" and a repeated part
    // changes nothing.
    if ((c == 'd' || c == 'm' || c == 'y') && order_.find(c) == std::string::npos) order_ += c;
  }
  // ParseLocalDate reads order_[0] to order_[2], so a date pattern that lacks a part must not
  // leave a shorter string here.
  if (order_.size() != 3) order_ = "mdy";
}

bool CIntlFormats::ParseLocalDate(const std::string& text, std::time_t& out) const {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      cur += c;
    } else if (!cur.empty()) {
      parts.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.size() != 3) return false;
  int day = 0, month = 0, year = 0;
  std::size_t yearDigits = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // Four digits at most also keeps std::stoi within int, so long input cannot make it throw.
    if (parts[i].size() > 4) return false;
    int v = std::stoi(parts[i]);
    switch (order_[i]) {
      case 'd': day = v; break;
      case 'm': month = v; break;
      default: year = v; yearDigits = parts[i].size(); break;
    }
  }
  if (yearDigits == 4) {
    if (year < 1980 || year > 2099) return false;
  } else if (year >= 80 && year <= 199) {
    // The number counts years from 1900: 99 gives 1999 and 101 gives 2001, while 05 is refused.
    year += 1900;
  } else {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // mktime normalises impossible dates instead of failing: 30 February comes back as a day in
  // March, so a changed day or month exposes it.
  if (t == std::time_t(-1) || tm.tm_mday != day || tm.tm_mon != month - 1) return false;
  out = t;
  return true;
}

}  // namespace discforge::shell
