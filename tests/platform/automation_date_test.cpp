/*
 * Checks conversion between SYSTEMTIME fields and automation DATE values. A DATE counts days from
 * 1899-12-30 midnight, and its fraction holds the time of day. Known pairs are checked in both
 * directions, bad fields and bad dates must be refused, and the reverse conversion must round to
 * the nearest millisecond. The Unix-time and time-zone helpers run under a fixture that sets TZ
 * and restores it afterwards.
 */
#include <norva/automation_date.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace {

SYSTEMTIME Fields(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                  WORD milliseconds = 0) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wMilliseconds = milliseconds;
  return time;
}

std::string Describe(const SYSTEMTIME& t) {
  char text[64];
  // Every field is printed, the weekday included, so comparing two Describe strings checks the
  // whole SYSTEMTIME at once and shows readable values on failure.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u (weekday %u)", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return text;
}

// Each case gives the fields, the weekday the reverse conversion must fill in, and the DATE. A
// negative date keeps its time as a forward offset from that day's midnight: -1.25 is day -1
// (1899-12-29) plus 0.25 of a day, which is 06:00.
TEST(AutomationDateTest, KnownDatesInBothDirections) {
  const struct {
    SYSTEMTIME time;
    WORD dayOfWeek;
    DATE date;
  } cases[] = {
      {Fields(1899, 12, 30), 6, 0.0},
      {Fields(1900, 1, 1), 1, 2.0},
      {Fields(1900, 3, 1), 4, 61.0},
      {Fields(2000, 1, 1, 12), 6, 36526.5},
      {Fields(2000, 2, 29, 18), 2, 36585.75},
      {Fields(1899, 12, 29), 5, -1.0},
      {Fields(1899, 12, 29, 6), 5, -1.25},
      {Fields(1899, 12, 30, 6), 6, 0.25},
      {Fields(1800, 1, 1, 12), 3, -36522.5},
      {Fields(100, 1, 1), 5, -657434.0},
      {Fields(9999, 12, 31, 23, 59, 59, 999), 5, 2958465.0 + 86399999.0 / 86400000.0},
      {Fields(1970, 1, 1, 0, 0, 1, 500), 4, 25569.0 + 1.5 / 86400.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.time));
    // Preset to a value no case expects, so a call that succeeds without writing still fails.
    DATE date = -99.0;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &date));
    EXPECT_DOUBLE_EQ(date, c.date);

    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back));
    // Fields() leaves wDayOfWeek at zero, so the expected weekday comes from the case.
    SYSTEMTIME expected = c.time;
    expected.wDayOfWeek = c.dayOfWeek;
    EXPECT_EQ(Describe(back), Describe(expected));
  }
}

// Years must lie in 100..9999 and every field must be in its calendar range. 1900-02-29 fails
// because 1900 is not a leap year, while 2000-02-29 passes.
TEST(AutomationDateTest, OutOfRangeFieldsAreRejected) {
  const SYSTEMTIME invalid[] = {
      Fields(99, 12, 31),  Fields(10000, 1, 1),     Fields(2000, 0, 1),        Fields(2000, 13, 1),
      Fields(2000, 1, 0),  Fields(1900, 2, 29),     Fields(2001, 4, 31),       Fields(2000, 1, 1, 24),
      Fields(2000, 1, 1, 0, 60), Fields(2000, 1, 1, 0, 0, 60), Fields(2000, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME& time : invalid) {
    DATE date = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&time, &date)) << Describe(time);
  }
  SYSTEMTIME leapDay = Fields(2000, 2, 29);
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&leapDay, &date));
  EXPECT_FALSE(SystemTimeToVariantTime(nullptr, &date));
}

TEST(AutomationDateTest, OutOfRangeDatesAreRejected) {
  SYSTEMTIME time{};
  // -657434.0 is 0100-01-01 and 2958465 is 9999-12-31, so -657435.0 and 2958466.0 fall just
  // outside the range.
  for (DATE date : {-657435.0, -657435.5, 2958466.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(VariantTimeToSystemTime(date, &time)) << date;
  }
  EXPECT_FALSE(VariantTimeToSystemTime(0.0, nullptr));
}

// 0.4 ms before noon rounds back to noon, and 0.6 ms after rounds up to 1 ms. 1.0 - 1e-10 rounds
// into the next midnight. The last case is 0.9999999 of a day, 86399991.36 ms, which rounds to
// 23:59:59.991.
TEST(AutomationDateTest, RoundsToTheNearestMillisecondAcrossMidnight) {
  const struct {
    DATE date;
    SYSTEMTIME time;
  } cases[] = {
      {0.5 - 0.0004 / 86400.0, Fields(1899, 12, 30, 12)},
      {0.5 + 0.0006 / 86400.0, Fields(1899, 12, 30, 12, 0, 0, 1)},
      {1.0 - 1e-10, Fields(1899, 12, 31)},
      {-1.0 - (1.0 - 1e-10), Fields(1899, 12, 30)},  // day -1, 23:59:59.99999...
      {-2.5, Fields(1899, 12, 28, 12)},
      {-657434.9999999, Fields(100, 1, 1, 23, 59, 59, 991)},
  };
  for (const auto& c : cases) {
    SYSTEMTIME time{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &time)) << c.date;
    SYSTEMTIME expected = c.time;
    expected.wDayOfWeek = time.wDayOfWeek;
    EXPECT_EQ(Describe(time), Describe(expected)) << c.date;
  }
}

TEST(AutomationDateTest, FieldsRoundTripThroughDates) {
  for (WORD year : {100, 1601, 1899, 1900, 1970, 2038, 2400, 9999}) {
    for (WORD month : {1, 2, 12}) {
      for (WORD day : {1, 28}) {
        // Splits milliseconds of the day into fields: 43'200'000 is 12:00:00.000, and 86'399'999
        // is 23:59:59.999, the last millisecond before midnight.
        for (int milliseconds : {0, 1, 999, 43'200'000, 86'399'999}) {
          SYSTEMTIME time = Fields(year, month, day, static_cast<WORD>(milliseconds / 3'600'000),
                                   static_cast<WORD>(milliseconds / 60'000 % 60),
                                   static_cast<WORD>(milliseconds / 1000 % 60), static_cast<WORD>(milliseconds % 1000));
          DATE date = 0;
          ASSERT_TRUE(SystemTimeToVariantTime(&time, &date)) << Describe(time);
          SYSTEMTIME back{};
          ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
          time.wDayOfWeek = back.wDayOfWeek;
          EXPECT_EQ(Describe(back), Describe(time));
        }
      }
    }
  }
}

// Runs a test under a fixed time zone and restores the previous one.
class AutomationDateZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records TZ only when it is set, so TearDown can tell an unset variable from a set one.
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the restored TZ take effect before the next test runs.
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// 946728000 s is 10957.5 days after 1970-01-01, giving 25569 + 10957.5 = 36526.5. -2209161600 is
// -25569 days, which is the DATE epoch.
TEST_F(AutomationDateZoneTest, UnixTimesInUtc) {
  UseZone("UTC0");
  EXPECT_EQ(norva::TimeZoneBiasMinutes(), 0);
  EXPECT_DOUBLE_EQ(norva::DateFromUnixTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(norva::DateFromUnixTime(946728000), 36526.5);
  EXPECT_DOUBLE_EQ(norva::DateFromUnixTime(946728000, 1500), 36526.5 + 1.5 / 86400.0);
  EXPECT_DOUBLE_EQ(norva::DateFromUnixTime(-2209161600), 0.0);  // 1899-12-30
  std::int64_t seconds = 0;
  ASSERT_TRUE(norva::UnixTimeFromDate(36526.5, &seconds));
  EXPECT_EQ(seconds, 946728000);
  ASSERT_TRUE(norva::UnixTimeFromDate(-1.25, &seconds));
  // -1.25 is 1899-12-29 06:00, one day before the epoch plus six hours.
  EXPECT_EQ(seconds, -2209161600 - 86400 + 6 * 3600);
  EXPECT_FALSE(norva::UnixTimeFromDate(1e9, &seconds));
}

// In POSIX TZ form, "CET-1" is one hour east of UTC, so the bias (UTC minus local, in minutes) is
// -60. Unix time 0 therefore becomes 01:00 local, 1/24 of a day past 25569, and "EST5" gives +300.
TEST_F(AutomationDateZoneTest, UnixTimesInAFixedOffsetZone) {
  UseZone("CET-1");
  EXPECT_EQ(norva::TimeZoneBiasMinutes(), -60);
  EXPECT_DOUBLE_EQ(norva::DateFromUnixTime(0), 25569.0 + 1.0 / 24.0);
  std::int64_t seconds = 1;
  ASSERT_TRUE(norva::UnixTimeFromDate(25569.0 + 1.0 / 24.0, &seconds));
  EXPECT_EQ(seconds, 0);

  UseZone("EST5");
  EXPECT_EQ(norva::TimeZoneBiasMinutes(), 300);
}

TEST_F(AutomationDateZoneTest, CurrentTimeMatchesTheClock) {
  UseZone("CET-1");
  SYSTEMTIME local{};
  SYSTEMTIME utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  // The three clock reads happen at slightly different moments, hence the two-second tolerances
  // below.
  std::int64_t now = std::time(nullptr);
  DATE localDate = 0;
  DATE utcDate = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&local, &localDate));
  ASSERT_TRUE(SystemTimeToVariantTime(&utc, &utcDate));
  EXPECT_NEAR((localDate - utcDate) * 24.0, 1.0, 2.0 / 3600.0);
  EXPECT_NEAR(utcDate, 25569.0 + static_cast<double>(now) / 86400.0, 2.0 / 86400.0);
  SYSTEMTIME check{};
  ASSERT_TRUE(VariantTimeToSystemTime(utcDate, &check));
  EXPECT_EQ(check.wDayOfWeek, utc.wDayOfWeek);
}

}  // namespace
