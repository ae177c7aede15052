// Automation dates (DATE: days since 1899-12-30 midnight as a double, the
// fraction being the time of day) and their conversion to and from calendar
// fields, Unix time and the current clock.
//
// For a date before 1899-12-30 the integer part counts days backwards while the
// fraction still adds the time of day: -1.25 is 1899-12-29 06:00. Valid dates
// run from the year 100 to 9999.
#pragma once

#include <norva/types.h>

#include <cstdint>

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Builds a DATE from calendar fields, milliseconds included; wDayOfWeek is
// ignored. FALSE for a null argument or a field out of range.
NORVA_API INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);

// Splits a DATE into calendar fields, rounded to the nearest millisecond, with
// the day of the week. FALSE for a null argument or a date out of range.
NORVA_API INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);

// The current time, local and UTC.
NORVA_API void GetLocalTime(SYSTEMTIME* time);
NORVA_API void GetSystemTime(SYSTEMTIME* time);

namespace norva {

// The local time of a Unix time as a DATE; 0.0 when it falls outside the
// years 100 to 9999.
NORVA_API DATE DateFromUnixTime(std::int64_t seconds, int milliseconds = 0);

// The Unix time (whole seconds, fraction dropped) of a DATE read as local time;
// false when the date is invalid or outside the system's time range.
NORVA_API bool UnixTimeFromDate(DATE date, std::int64_t* seconds);

// UTC minus local time in minutes at the current moment (-60 for Central
// European winter time).
NORVA_API LONG TimeZoneBiasMinutes();

}  // namespace norva
