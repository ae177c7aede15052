// Conversions between automation dates and calendar fields. Calendar days are
// counted in the proleptic Gregorian calendar relative to 1899-12-30.
#include <norva/automation_date.h>

#include <cmath>

namespace {

// Scales the fractional part of a DATE to the milliseconds of the day and back.
constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// Dates lie strictly between these: day -657434 is 0100-01-01, whose times of
// day run towards -657435; day 2958466 would be 10000-01-01.
constexpr DATE kBeforeFirstDate = -657435.0;
constexpr DATE kAfterLastDate = 2958466.0;

// Days from 1970-01-01 to the given date (negative before it).
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Counting years from March puts February, and any leap day, at the end of the year, so January
  // and February belong to the previous year here.
  year -= month <= 2;
  // An era is a 400-year cycle of 146097 days; subtracting 399 first makes the division round
  // negative years down.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Counts from March 1: March gives (153*0+2)/5 = 0 and January gives (153*10+2)/5 = 306.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the day count of 1970-01-01 from 0000-03-01: tracing 1970-01-01 gives era 4,
  // yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4*146097+135080 = 719468, so the result
  // is 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Inverts DaysFromCivil using the same March-based years and 400-year eras.
CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // Adding one when the month is January or February returns those months to their calendar year.
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

// Evaluates to -25569, so subtracting it makes 1899-12-30 day 0 of an automation date.
constexpr std::int64_t kDateEpochDays = DaysFromCivil(1899, 12, 30);

// 1900 is not a leap year, 2000 is.
bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValid(const SYSTEMTIME& time) {
  if (time.wYear < 100 || time.wYear > 9999) return false;
  if (time.wMonth < 1 || time.wMonth > 12) return false;
  if (time.wDay < 1 || time.wDay > DaysInMonth(time.wYear, time.wMonth)) return false;
  return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date) {
  if (time == nullptr || date == nullptr || !IsValid(*time)) return FALSE;
  const std::int64_t days = DaysFromCivil(time->wYear, time->wMonth, time->wDay) - kDateEpochDays;
  const std::int64_t milliseconds =
      ((time->wHour * 60 + time->wMinute) * 60 + time->wSecond) * 1000 + time->wMilliseconds;
  // 12:00 gives 43200000 / 86400000 = 0.5.
  const double fraction = static_cast<double>(milliseconds) / kMillisecondsPerDay;
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return TRUE;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
  if (time == nullptr || !(date > kBeforeFirstDate && date < kAfterLastDate)) return FALSE;
  const double wholeDays = std::trunc(date);
  std::int64_t days = static_cast<std::int64_t>(wholeDays);
  // fabs reads the time back the same way on either side of the epoch: -1.25 gives day -1 and 6
  // hours.
  std::int64_t milliseconds = std::llround(std::fabs(date - wholeDays) * kMillisecondsPerDay);
  if (milliseconds == kMillisecondsPerDay) {
    // Rounded up to midnight: the next calendar day, whichever side of the epoch.
    ++days;
    milliseconds = 0;
  }
  const CivilDate civil = CivilFromDays(days + kDateEpochDays);
  // Rounding up at the very end of 9999-12-31 can reach 10000-01-01, which lies past the accepted
  // range.
  if (civil.year > 9999) return FALSE;
  time->wYear = static_cast<WORD>(civil.year);
  time->wMonth = static_cast<WORD>(civil.month);
  time->wDay = static_cast<WORD>(civil.day);
  // 1899-12-30 was a Saturday.
  time->wDayOfWeek = static_cast<WORD>(((days + 6) % 7 + 7) % 7);
  time->wHour = static_cast<WORD>(milliseconds / 3'600'000);
  time->wMinute = static_cast<WORD>(milliseconds / 60'000 % 60);
  time->wSecond = static_cast<WORD>(milliseconds / 1000 % 60);
  time->wMilliseconds = static_cast<WORD>(milliseconds % 1000);
  return TRUE;
}
