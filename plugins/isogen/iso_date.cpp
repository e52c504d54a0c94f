/*
 * Converts dates between clock seconds, calendar fields, MS-DOS packed words and a 17-byte digit
 * field. The calendar fields with their quarter-hour offset are the common form: constructors and
 * decoder fill them through `SetTime`, while comparisons, packing and encoding read them. Two ways
 * lead back to seconds, `toTime` by the machine's zone and `toRecordedTime` by the stored offset.
 * Month, day and time of day are stored unchecked.
 */
#include "plugins/isogen/iso_date.h"

namespace fsgen::isogen {

CDFileTime::CDFileTime() { *this = fromTime(std::time(nullptr)); }

CDFileTime::CDFileTime(std::uint16_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h, std::uint8_t mi,
                       std::uint8_t s, std::int16_t off) {
  SetTime(y, mo, d, h, mi, s, off);
}

CDFileTime::CDFileTime(std::uint16_t packedDate, std::uint16_t packedTime, std::int16_t off) {
  SetTime(packedDate, packedTime, off);
}

// `tm_gmtoff` is in seconds, so dividing by 900 gives quarter hours: one hour east is 3600 / 900 =
// 4, three and a half hours west is -14. A failed conversion gives 1980-01-01 with offset 0.
CDFileTime CDFileTime::fromTime(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return CDFileTime(1980, 1, 1, 0, 0, 0, 0);
  return CDFileTime(static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint8_t>(tm.tm_mon + 1),
                    static_cast<std::uint8_t>(tm.tm_mday), static_cast<std::uint8_t>(tm.tm_hour),
                    static_cast<std::uint8_t>(tm.tm_min), static_cast<std::uint8_t>(tm.tm_sec),
                    static_cast<std::int16_t>(tm.tm_gmtoff / 900));
}

namespace {
// The date's fields, in no zone yet.
std::tm calendarFields(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                       std::uint8_t second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}
}  // namespace

std::time_t CDFileTime::toTime() const {
  std::tm tm = calendarFields(year, month, day, hour, minute, second);
  // -1 lets `mktime` find out whether summer time held on that date; the 0 left by
  // `calendarFields` would claim standard time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::time_t CDFileTime::toRecordedTime() const {
  std::tm tm = calendarFields(year, month, day, hour, minute, second);
  // Going through int8 restores the sign of a zero-extended byte: 242 becomes -14.
  const int offset = static_cast<std::int8_t>(gmtOffset & 0xFF);
  const std::time_t fields = timegm(&tm);
  if (offset < -52 || offset > 52) return fields;
  // East of GMT is positive, so the offset is subtracted: 12:00 at offset 4 is 11:00 GMT.
  return fields - static_cast<std::time_t>(offset) * 15 * 60;
}

bool CDFileTime::operator==(const CDFileTime& o) const {
  return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
         second == o.second;
}

bool CDFileTime::operator<(const CDFileTime& o) const {
  if (year != o.year) return year < o.year;
  if (month != o.month) return month < o.month;
  if (day != o.day) return day < o.day;
  if (hour != o.hour) return hour < o.hour;
  if (minute != o.minute) return minute < o.minute;
  return second < o.second;
}

std::uint16_t CDFileTime::GetPackedDate() const {
  return static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day);
}

// Five bits hold the seconds halved, so an odd second is lost: 13:45:31 packs to 26624 + 1440 + 15
// = 28079 and unpacks as 13:45:30.
std::uint16_t CDFileTime::GetPackedTime() const {
  return static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

void CDFileTime::SetTime(std::uint16_t packedDate, std::uint16_t packedTime, std::int16_t off) {
  if (packedDate == 0 && packedTime == 0) {
    *this = fromTime(std::time(nullptr));
    // The caller's offset replaces the local zone's; the clock fields just taken are not converted
    // to it.
    gmtOffset = off;
    return;
  }
  year = static_cast<std::uint16_t>(1980 + packedDate / 512);
  month = static_cast<std::uint8_t>((packedDate >> 5) & 0x0F);
  day = static_cast<std::uint8_t>(packedDate & 0x1F);
  hour = static_cast<std::uint8_t>(packedTime / 2048);
  minute = static_cast<std::uint8_t>((packedTime >> 5) & 0x3F);
  second = static_cast<std::uint8_t>(2 * (packedTime & 0x1F));
  gmtOffset = off;
}

void CDFileTime::SetTime(std::uint16_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h, std::uint8_t mi,
                         std::uint8_t s, std::int16_t off) {
  year = y;
  month = mo;
  day = d;
  hour = h;
  minute = mi;
  second = s;
  gmtOffset = off;
}

CDVdDate::CDVdDate(int isSet) : set(isSet) {}

CDVdDate& CDVdDate::operator=(const CDFileTime& t) {
  CDFileTime::operator=(t);
  set = 1;
  return *this;
}

namespace {
// Fills from the right, so a short value gets leading zeros: 7 in width 2 is "07", and 12345 in
// width 4 is "2345".
void putDigits(std::uint8_t* p, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
}
int digits(const std::uint8_t* p, int width) {
  int v = 0;
  for (int i = 0; i < width; ++i) v = v * 10 + (p[i] - '0');
  return v;
}
}  // namespace

void encodeVdDate(std::uint8_t* f, const CDVdDate& d) {
  if (!d.set) {
    for (int i = 0; i < 16; ++i) f[i] = '0';
    // The offset byte is binary, so it is 0 here and not the digit '0'.
    f[16] = 0;
    return;
  }
  putDigits(f, d.year, 4);
  putDigits(f + 4, d.month, 2);
  putDigits(f + 6, d.day, 2);
  putDigits(f + 8, d.hour, 2);
  putDigits(f + 10, d.minute, 2);
  putDigits(f + 12, d.second, 2);
  f[14] = f[15] = '0';
  f[16] = static_cast<std::uint8_t>(d.gmtOffset & 0xFF);
}

CDVdDate decodeVdDate(const std::uint8_t* f) {
  const int y = digits(f, 4), mo = digits(f + 4, 2), d = digits(f + 6, 2);
  const int h = digits(f + 8, 2), mi = digits(f + 10, 2), s = digits(f + 12, 2);
  CDVdDate date(0);
  if (y == 0 && mo == 0 && d == 0 && h == 0 && mi == 0 && s == 0) {
    // The constructor filled in the current time, so the fields are cleared here. The seven-value
    // `SetTime` stores zeros as they are, where the packed one would read them as now.
    date.SetTime(0, 0, 0, 0, 0, 0, 0);
    return date;
  }
  // The offset byte is sign-extended, undoing the `& 0xFF` of `encodeVdDate`; the hundredths are
  // not read.
  date.SetTime(static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
               static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s),
               static_cast<std::int8_t>(f[16]));
  date.set = 1;
  return date;
}

}  // namespace fsgen::isogen
