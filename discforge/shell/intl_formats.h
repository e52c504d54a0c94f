#pragma once
// The locale's date and time formats, as strftime patterns, and the date parser that reads dates in
// the locale's day, month and year order. The settings are the classic "intl" values; on this
// system they come from the C library's locale (IntlSettings::fromLocale) unless a caller gives
// its own.
#include <ctime>
#include <string>

namespace discforge::shell {

struct IntlSettings {
  std::string sShortDate = "m/d/yy";
  std::string sTime = ":";
  int iTime = 0;       // nonzero: 24-hour clock with the suffix s2359
  std::string s2359;
  std::string sDecimal = ".";

  // The settings of the current LC_TIME / LC_NUMERIC locale.
  static IntlSettings fromLocale();
};

class CIntlFormats {
 public:
  explicit CIntlFormats(const IntlSettings& settings = IntlSettings::fromLocale());
  void Load(const IntlSettings& settings);

  const std::string& DateFormat() const { return dateFormat_; }
  const std::string& TimeFormat() const { return timeFormat_; }
  // "dmy", "mdy" or "ymd": the order in which the short date names its parts.
  const std::string& Order() const { return order_; }

  // Reads "d/m/y" style text in the locale's order (any non-digit separates). Two-digit years 80 to
  // 99 and three-digit 100 to 199 are 19xx (1900 + n); four-digit years must be 1980 to 2099.
  // Answers false, leaving `out` alone, for anything else or an impossible date.
  bool ParseLocalDate(const std::string& text, std::time_t& out) const;

 private:
  std::string order_ = "mdy";
  std::string dateFormat_;
  std::string timeFormat_;
};

// The short-date letters made into a strftime pattern: runs of d -> %d, m -> %m, y -> %Y when
// longer than two, else %y; other characters copied (the setting is compared lower-cased).
std::string shortDateToFormat(const std::string& sShortDate);
std::string timeFormatOf(const IntlSettings& settings);

}  // namespace discforge::shell
