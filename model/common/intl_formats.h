#pragma once
// The user's regional date and time texts: the strftime patterns a sheet shows a date and a time
// in, and the parsers that read a typed date and time back. The settings are the classic "intl"
// values; on this system they come from the C library's locale (IntlSettings::fromLocale) unless a
// caller gives its own. No user-interface dependency: the shell and the property sheets share it.
#include <ctime>
#include <string>

namespace common {

struct IntlSettings {
  std::string sShortDate = "m/d/yy";
  std::string sTime = ":";
  int iTime = 0;  // nonzero: the suffix s2359 follows the seconds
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
  // The short date as the CD Plus pages show it: like DateFormat, but a single d or m of the
  // setting gives a day or month without its leading zero ("%#d", "%#m"), as the user wrote it.
  const std::string& DisplayDateFormat() const { return displayDateFormat_; }
  const std::string& TimeFormat() const { return timeFormat_; }
  // Which value the first, second and third number of a typed date is ('d', 'm', 'y'), in the
  // order the short date names them; shorter when the setting names fewer.
  const std::string& Order() const { return order_; }

  // The local date or time of day of `t` in the two formats.
  std::string FormatDate(std::time_t t) const;
  std::string FormatTime(std::time_t t) const;
  // `t` in DisplayDateFormat.
  std::string FormatDisplayDate(std::time_t t) const;
  // A date format ("%d/%#m/%Y") as the letters a caption shows the user ("dd/mm/yyyy").
  static std::string FormatLetters(const std::string& format);

  // A typed date in the setting's order (any non-digit separates); years 80 to 99 and 100 to 199
  // count from 1900, four-digit years must be 1980 to 2099. On success `t` holds that date with the
  // time of day it held before. A date the 32-bit seconds count of an archive cannot hold (after
  // January 2038) is refused too. Refused: false, `t` unchanged.
  bool ParseDate(const std::string& text, std::time_t& t) const;
  // The same rules for a CD Plus packet date, which is kept as YYYYMMDD text rather than a
  // 32-bit seconds count: every year up to 2099 stands.
  bool ParseCDPlusDate(const std::string& text, std::time_t& t) const;
  // A typed time of day, hours 0 to 23, minutes and seconds 0 to 59 (missing ones 0; text after
  // the third number ignored). On success `t` holds that time on the date it held before.
  bool ParseTime(const std::string& text, std::time_t& t) const;
  // ParseDate at midnight.
  bool ParseLocalDate(const std::string& text, std::time_t& out) const;

 private:
  bool parseDate(const std::string& text, std::time_t& t, bool archiveLimit) const;

  std::string order_;
  std::string dateFormat_;
  std::string displayDateFormat_;
  std::string timeFormat_;
};

// The short-date letters made into a strftime pattern: runs of d -> %d, m -> %m, y -> %Y when
// longer than two, else %y; other characters copied (the setting is compared lower-cased).
std::string shortDateToFormat(const std::string& sShortDate);
std::string timeFormatOf(const IntlSettings& settings);
// The display form of the short date: as shortDateToFormat, a single d or m giving "%#d", "%#m".
std::string shortDateToDisplayFormat(const std::string& sShortDate);

}  // namespace common
