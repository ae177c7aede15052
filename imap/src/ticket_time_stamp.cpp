// Writing and reading the time stamp of a ticket.
#include "ticket_time_stamp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace norva::imap {
namespace {

// Only year to second are read; the milliseconds part that FormatTimeStamp writes is the seventh
// and never reaches a field.
constexpr std::size_t kDateParts = 6;
constexpr char16_t kPartSeparator = u'-';

// The C library's white space in its default locale: space plus the characters from tab to
// carriage return (tab, newline, vertical tab, form feed, carriage return).
bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// A part read as the C library's conversion to long reads it. Values beyond
// what a calendar field can hold are clamped, which keeps them invalid.
std::int64_t ReadDecimal(std::u16string_view part) {
  // Clamping each step at the int32 maximum keeps value * 10 + 9 far inside int64, so a long run
  // of digits never overflows; a clamped value is far above what FitsCalendarField accepts.
  constexpr std::int64_t kClamp = std::numeric_limits<std::int32_t>::max();
  std::size_t i = 0;
  while (i < part.size() && IsCSpace(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) {
    negative = part[i] == u'-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i)
    value = std::min(kClamp, value * 10 + (part[i] - u'0'));
  // "-5" gives -5, which the range check refuses; "-0" gives 0 and passes.
  return negative ? -value : value;
}

std::array<std::int64_t, kDateParts> SplitDateParts(std::u16string_view text) {
  std::array<std::int64_t, kDateParts> parts{};
  for (std::size_t index = 0; index < kDateParts; ++index) {
    // When no separator is left, this part takes the rest of the text and the loop ends, so later
    // parts stay 0: "2024-05-06" gives {2024, 5, 6, 0, 0, 0}.
    const std::size_t separator = text.find(kPartSeparator);
    parts[index] = ReadDecimal(text.substr(0, separator));
    if (separator == std::u16string_view::npos) break;
    text.remove_prefix(separator + 1);
  }
  return parts;
}

// Within the range a WORD holds, so the casts in ReadTimeStamp keep each value unchanged.
bool FitsCalendarField(std::int64_t value) { return value >= 0 && value <= std::numeric_limits<WORD>::max(); }

}  // namespace

std::u16string FormatTimeStamp(const SYSTEMTIME& time) {
  char text[64];  // room for every value the fields can hold
  const int length = std::snprintf(text, sizeof text, "{%04d-%02d-%02d-%02d-%02d-%02d-%04d}", time.wYear, time.wMonth,
                                   time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
  if (length <= 0) return {};
  // The formatted text is ASCII, so widening each byte gives the same characters.
  return std::u16string(text, text + length);
}

std::optional<DATE> ReadTimeStamp(std::u16string_view text) {
  const std::array<std::int64_t, kDateParts> parts = SplitDateParts(text);
  // One part out of range refuses the whole stamp before any cast.
  for (std::int64_t part : parts)
    if (!FitsCalendarField(part)) return std::nullopt;
  // Zero-initialised, so milliseconds and day of week stay 0.
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(parts[0]);
  time.wMonth = static_cast<WORD>(parts[1]);
  time.wDay = static_cast<WORD>(parts[2]);
  time.wHour = static_cast<WORD>(parts[3]);
  time.wMinute = static_cast<WORD>(parts[4]);
  time.wSecond = static_cast<WORD>(parts[5]);
  DATE date = 0;
  // Fields in WORD range can still fail to form a date (month 13, for one); that refusal leaves
  // the stamp absent.
  if (!SystemTimeToVariantTime(&time, &date)) return std::nullopt;
  return date;
}

}  // namespace norva::imap
