#pragma once
// Dates of ISO 9660 records: `CDFileTime` (a directory record's 7-byte date) and `CDVdDate` (a
// volume descriptor's 17-byte digit date, which may be unset).
#include <cstdint>
#include <ctime>

#include "model/engine/isogen_export.h"

namespace fsgen::isogen {

class ISOGEN_EXPORT CDFileTime {
 public:
  CDFileTime();  // now, from the local clock, with the zone's offset
  CDFileTime(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
             std::uint8_t second, std::int16_t gmtOffset = 0);
  // From MS-DOS packed date and time; both 0 means now.
  CDFileTime(std::uint16_t packedDate, std::uint16_t packedTime, std::int16_t gmtOffset);
  CDFileTime(const CDFileTime&) = default;
  CDFileTime& operator=(const CDFileTime&) = default;
  virtual ~CDFileTime() = default;
  virtual void AssertValid() const {}

  // The local date and time of `t` with the zone's offset from GMT at that moment, so readers
  // elsewhere find the true time.
  static CDFileTime fromTime(std::time_t t);
  // The local-time seconds since 1970 of this date (the offset takes no part); -1 when unrepresentable.
  std::time_t toTime() const;
  // The moment this date names on a disc: its fields in the zone of its GMT offset (the low 8 bits,
  // signed, as recorded; readers zero-extend the byte). An offset past 13 hours either way is no
  // zone, and the fields are taken as GMT.
  std::time_t toRecordedTime() const;

  // Compare year, month, day, hour, minute, second; the GMT offset takes no part.
  bool operator==(const CDFileTime& o) const;
  bool operator<(const CDFileTime& o) const;

  std::uint16_t GetPackedDate() const;  // (year − 1980) × 512 + month × 32 + day
  std::uint16_t GetPackedTime() const;  // hour × 2048 + minute × 32 + second ÷ 2
  void SetTime(std::uint16_t packedDate, std::uint16_t packedTime, std::int16_t gmtOffset);
  void SetTime(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
               std::uint8_t second, std::int16_t gmtOffset);

  std::uint16_t year = 1980;
  std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int16_t gmtOffset = 0;  // units of 15 minutes
};

class ISOGEN_EXPORT CDVdDate : public CDFileTime {
 public:
  explicit CDVdDate(int set = 1);  // now, with the given set flag
  CDVdDate(const CDVdDate&) = default;
  CDVdDate& operator=(const CDVdDate&) = default;
  CDVdDate& operator=(const CDFileTime& t);  // takes date and time, marks the date set

  int set = 1;
};

// The 17-byte date field of a volume descriptor: 16 ASCII digits (hundredths "00"), then the GMT
// offset byte. An unset date is sixteen '0' and offset 0. Fields too wide for their digits keep
// their low digits, so the field never grows.
ISOGEN_EXPORT void encodeVdDate(std::uint8_t* field17, const CDVdDate& date);
// All six values 0 gives an unset date; no range check.
ISOGEN_EXPORT CDVdDate decodeVdDate(const std::uint8_t* field17);

}  // namespace fsgen::isogen
