// The time stamp inside a ticket: the local time of issue or of the last
// refresh, "{yyyy-mm-dd-hh-mm-ss-mmmm}".
#pragma once

#include <norva/automation_date.h>

#include <optional>
#include <string>
#include <string_view>

namespace norva::imap {

// The time formatted as "{%04d-%02d-%02d-%02d-%02d-%02d-%04d}" (year, month,
// day, hour, minute, second, milliseconds); empty when formatting fails.
std::u16string FormatTimeStamp(const SYSTEMTIME& time);

// The date a time stamp names, read from the text after its opening brace:
// the text is split at "-" and the first six parts are read as decimal
// numbers (leading white space and a sign accepted, reading stops at the
// first other character, a part without digits or a missing part counts as
// 0) into year, month, day, hour, minute and second. Milliseconds and any
// further parts play no part. Absent when the fields do not form a valid
// date.
std::optional<DATE> ReadTimeStamp(std::u16string_view text);

}  // namespace norva::imap
