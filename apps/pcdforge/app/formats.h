#pragma once
// The application's shared texts: byte counts for the disc information bar and the strftime forms
// of the locale's short date and time. Plain functions; any thread.
#include <cstdint>
#include <string>

class QLocale;

namespace photocd::app {

// "1023 bytes", "1 kb", "1.5 Mb", "12.25 kb": whole units and a fraction suffix of sixteenths,
// the point being `decimal`.
std::string FormatSize(std::int64_t bytes, char decimal = '.');
// With the locale's decimal separator (its first character when it is plain ASCII, else ".").
std::string FormatSize(std::int64_t bytes, const QLocale& locale);

// A short date pattern ("m/d/yy", "dd.MM.yyyy") as a strftime form: runs of d, m and y, whatever
// their case, become %d, %m and %y (%Y for more than two y).
std::string BuildDateFormat(const std::string& shortDate);
// "%H" sep "%M" sep "%S"; for a 12-hour clock "%I" and `suffix` appended.
std::string BuildTimeFormat(const std::string& separator, bool twelveHour, const std::string& suffix);

struct DateTimeFormats {
  std::string date, time;
};
// The two forms from the locale's short date and time patterns.
DateTimeFormats FormatsFromLocale(const QLocale& locale);

}  // namespace photocd::app
