// The current time as calendar fields, and automation dates read as local time
// against Unix time, through the C library's time zone handling.
#include <norva/automation_date.h>

#include <algorithm>
#include <ctime>

#include <time.h>

namespace {

SYSTEMTIME SystemTimeFromTm(const std::tm& fields, long milliseconds) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(fields.tm_year + 1900);
  time.wMonth = static_cast<WORD>(fields.tm_mon + 1);
  time.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
  time.wDay = static_cast<WORD>(fields.tm_mday);
  time.wHour = static_cast<WORD>(fields.tm_hour);
  time.wMinute = static_cast<WORD>(fields.tm_min);
  time.wSecond = static_cast<WORD>(std::min(fields.tm_sec, 59));  // a leap second has no place here
  time.wMilliseconds = static_cast<WORD>(milliseconds);
  return time;
}

timespec RealTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  timespec now = RealTimeNow();
  std::tm fields{};
  localtime_r(&now.tv_sec, &fields);
  *time = SystemTimeFromTm(fields, now.tv_nsec / 1'000'000);
}

void GetSystemTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  timespec now = RealTimeNow();
  std::tm fields{};
  gmtime_r(&now.tv_sec, &fields);
  *time = SystemTimeFromTm(fields, now.tv_nsec / 1'000'000);
}

namespace norva {

DATE DateFromUnixTime(std::int64_t seconds, int milliseconds) {
  // Carry whole seconds out of the millisecond part, keeping it in 0..999.
  seconds += milliseconds / 1000;
  milliseconds %= 1000;
  if (milliseconds < 0) {
    milliseconds += 1000;
    --seconds;
  }
  const auto when = static_cast<time_t>(seconds);
  std::tm fields{};
  if (localtime_r(&when, &fields) == nullptr) return 0.0;
  const SYSTEMTIME time = SystemTimeFromTm(fields, milliseconds);
  DATE date = 0.0;
  if (!SystemTimeToVariantTime(&time, &date)) return 0.0;
  return date;
}

bool UnixTimeFromDate(DATE date, std::int64_t* seconds) {
  SYSTEMTIME time{};
  if (seconds == nullptr || !VariantTimeToSystemTime(date, &time)) return false;
  std::tm fields{};
  fields.tm_year = time.wYear - 1900;
  fields.tm_mon = time.wMonth - 1;
  fields.tm_mday = time.wDay;
  fields.tm_hour = time.wHour;
  fields.tm_min = time.wMinute;
  fields.tm_sec = time.wSecond;
  fields.tm_isdst = -1;  // let the time zone rules decide
  fields.tm_wday = -1;   // mktime fills it in on success; -1 is also a valid result
  const time_t result = mktime(&fields);
  if (fields.tm_wday == -1) return false;
  *seconds = static_cast<std::int64_t>(result);
  return true;
}

LONG TimeZoneBiasMinutes() {
  const time_t now = time(nullptr);
  std::tm fields{};
  if (localtime_r(&now, &fields) == nullptr) return 0;
  return static_cast<LONG>(-fields.tm_gmtoff / 60);
}

}  // namespace norva
