/*
 * Turns byte counts into short size texts and a locale's date and time patterns into
 * strftime-style formats. FormatsFromLocale picks the separator and the 12-hour choice out of Qt's
 * short patterns, then hands them to the two Build functions. Sizes take their unit words from the
 * string table, with built-in words when an entry is empty.
 */
#include "apps/pcdforge/app/formats.h"

#include <QLocale>

#include <cctype>
#include <cstdio>

#include "apps/pcdforge/app/app_strings.h"

namespace photocd::app {

namespace {

// Sixteenths of a unit, rounded down to what two digits show.
constexpr const char* kFractions[16] = {"",   "",   "?12", "?2", "?25", "?3", "?4", "?4",
                                        "?5", "?6", "?6",  "?7", "?75", "?8", "?9", "?9"};

// Only the low four bits of the index count, so callers may pass the whole size in sixteenths of
// the unit.
std::string suffix(int index, char decimal) {
  std::string s = kFractions[index & 15];
  for (char& c : s)
    if (c == '?') c = decimal;
  return s;
}

std::string unitText(unsigned id, const char* fallback) {
  const std::string s = AppString(id);
  return s.empty() ? fallback : s;
}

}  // namespace

std::string FormatSize(std::int64_t bytes, char decimal) {
  if (bytes < 1024) return std::to_string(bytes) + " " + unitText(7, "bytes");
  // A sixteenth of 1024 is 64, hence the shift by 6: 1536 bytes give 1 and 24 & 15 = 8, so "1.5
  // kb".
  if (bytes < 0x100000) return std::to_string(bytes >> 10) + suffix(int(bytes >> 6), decimal) + " " + unitText(8, "kb");
  return std::to_string(bytes >> 20) + suffix(int(bytes >> 16), decimal) + " " + unitText(9, "Mb");
}

std::string FormatSize(std::int64_t bytes, const QLocale& locale) {
  const QString point = locale.decimalPoint();
  // The result must fit one char, so an empty or non-ASCII decimal point falls back to '.'.
  const char decimal = !point.isEmpty() && point[0].unicode() < 0x80 ? char(point[0].unicode()) : '.';
  return FormatSize(bytes, decimal);
}

std::string BuildDateFormat(const std::string& shortDate) {
  std::string out;
  for (std::size_t i = 0; i < shortDate.size();) {
    const char c = char(std::tolower(static_cast<unsigned char>(shortDate[i])));
    if (c != 'd' && c != 'm' && c != 'y') {
      out += shortDate[i++];
      continue;
    }
    std::size_t run = 0;
    while (i < shortDate.size() && std::tolower(static_cast<unsigned char>(shortDate[i])) == c) ++i, ++run;
    // Run length matters only for the year: "d.M.yy" gives "%d.%m.%y", "dd/MM/yyyy" gives
    // "%d/%m/%Y".
    out += c == 'y' ? (run > 2 ? "%Y" : "%y") : std::string("%") + c;
  }
  return out;
}

std::string BuildTimeFormat(const std::string& separator, bool twelveHour, const std::string& suffixText) {
  // A 12-hour clock counts its hours so: "%H" beside "PM" would read "15:04:00 PM".
  std::string f = (twelveHour ? "%I" : "%H") + separator + "%M" + separator + "%S";
  if (twelveHour) f += suffixText;
  return f;
}

DateTimeFormats FormatsFromLocale(const QLocale& locale) {
  DateTimeFormats f;
  f.date = BuildDateFormat(locale.dateFormat(QLocale::ShortFormat).toStdString());
  const std::string time = locale.timeFormat(QLocale::ShortFormat).toStdString();
  std::string sep = ":";
  // The separator is the text between the first run of hour letters and the next 'm': "HH.mm"
  // gives ".". Without an hour, or with nothing between, ":" stays.
  for (std::size_t i = 0; i < time.size(); ++i)
    if (time[i] == 'h' || time[i] == 'H') {
      std::size_t j = i;
      while (j < time.size() && (time[j] == 'h' || time[j] == 'H')) ++j;
      std::size_t k = j;
      while (k < time.size() && time[k] != 'm') ++k;
      if (k > j) sep = time.substr(j, k - j);
      break;
    }
  const bool twelve = time.find('a') != std::string::npos || time.find('A') != std::string::npos;
  f.time = BuildTimeFormat(sep, twelve, twelve ? " %p" : "");
  return f;
}

}  // namespace photocd::app
