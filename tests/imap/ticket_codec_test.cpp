// Issuing, refreshing and validating tickets: their form, their session id,
// their time-out against a fixed clock and the local clock, and every way a
// ticket can fail.
#include "ticket_codec.h"

#include "imap_errors.h"
#include "ticket_time_stamp.h"

#include <norva/clock.h>
#include <norva/error_info.h>
#include <norva/guid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace norva::imap {
namespace {

// Sixteen characters long; the wrong-length test below shows that a key of another length makes
// every operation of a codec fail.
constexpr std::u16string_view kKey = u"0123456789abcdef";
// Thirty-eight characters, the same upper-case braced GUID form whose length Issue's session ids
// are checked against.
constexpr std::u16string_view kSessionId = u"{01234567-89AB-CDEF-0123-456789ABCDEF}";
// Compared verbatim with the description an expired validation leaves for the thread.
constexpr std::u16string_view kTimeoutDescription = u"Session is timeout. Please log in again.";

// Fields not set here, such as wDayOfWeek, stay zero. Milliseconds default to 0, so most stamps
// fall on whole seconds.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds = 0) {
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

// The clock of the codecs under test; each test sets it.
SYSTEMTIME fakeNow = At(2024, 2, 29, 23, 59, 58, 123);
// The codec reads the global at each call, so changing fakeNow between calls also affects a codec
// that is already built.
void ReadFakeClock(SYSTEMTIME* time) { *time = fakeNow; }

// Empty text passes. Upper-case A to F fails, which is how the issued ticket is shown to be
// written in lower case only.
bool IsLowerHex(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// Only ASCII letters change; digits stay as they are. The text is taken by value, so the caller's
// copy is untouched.
std::u16string ToUpper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// Enciphers any plaintext the way a ticket is enciphered.
std::u16string Seal(std::u16string_view plaintext, std::u16string_view key = kKey) {
  // If Encipher fails, the test is marked failed but goes on, and the caller gets an empty ticket.
  std::u16string ticket;
  EXPECT_EQ(TicketCipher(key).Encipher(plaintext, &ticket), S_OK);
  return ticket;
}

std::u16string Plaintext(std::u16string_view sessionId, const SYSTEMTIME& stamp) {
  // Marker, session id and stamp are joined with no separator, the same plaintext Issue writes
  // (see the check in the first test).
  return std::u16string(kTicketMarker) + std::u16string(sessionId) + FormatTimeStamp(stamp);
}

std::u16string TicketFor(std::u16string_view sessionId, const SYSTEMTIME& stamp) {
  return Seal(Plaintext(sessionId, stamp));
}

std::u16string ThreadErrorDescription() {
  ErrorTexts texts;
  // Returns empty when no error is pending, so a check for "" cannot tell no error apart from an
  // error with an empty description.
  if (!TakeThreadError(&texts)) return {};
  return texts.description;
}

class TicketCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // fakeNow is shared by every test and most of them change it, so each test starts again from
    // the same instant.
    fakeNow = At(2024, 2, 29, 23, 59, 58, 123);
    // Clears any error info left behind, so ThreadErrorDescription only sees what this test's
    // calls leave.
    SetErrorInfo(0, nullptr);
  }

  TicketCodec Codec(DWORD timeoutSeconds = 900) const {
    // Default time-out of 900 seconds, with the same key and fake clock that TicketFor and Seal
    // use, so those tickets decipher here.
    return TicketCodec(timeoutSeconds, TicketCipher(kKey), ReadFakeClock);
  }

  // The result of Validate, checking that a failure hands out nothing.
  static HRESULT Validate(const TicketCodec& codec, std::u16string_view ticket, std::u16string* sessionId = nullptr) {
    Bstr id;
    // On success id holds the session id. On failure it must stay empty, and the caller then gets
    // an empty string.
    const HRESULT hr = codec.Validate(ticket, id.Out());
    if (FAILED(hr)) {
      EXPECT_FALSE(id) << "a failed validation handed out a session id";
    }
    if (sessionId) *sessionId = std::u16string(id.View());
    return hr;
  }

  static HRESULT Refresh(const TicketCodec& codec, std::u16string_view ticket, std::u16string* newTicket = nullptr) {
    Bstr fresh;
    // Mirrors Validate: a failed refresh must leave the output empty, and the caller then receives
    // an empty string.
    const HRESULT hr = codec.Refresh(ticket, fresh.Out());
    if (FAILED(hr)) {
      EXPECT_FALSE(fresh) << "a failed refresh handed out a ticket";
    }
    if (newTicket) *newTicket = std::u16string(fresh.View());
    return hr;
  }
};

TEST_F(TicketCodecTest, IssueGivesAHexTicketNamingANewSession) {
  const TicketCodec codec = Codec();
  Bstr ticket, sessionId;
  ASSERT_EQ(codec.Issue(ticket.Out(), sessionId.Out()), S_OK);

  // 160 digits for this plaintext. Other tests cut tickets to 144 and 80 digits or add an odd
  // digit to probe how length is handled.
  EXPECT_EQ(ticket.Length(), 160u);
  EXPECT_TRUE(IsLowerHex(ticket.View()));
  // The session id is a GUID in its upper-case registry form.
  ASSERT_EQ(sessionId.Length(), 38u);
  const std::optional<GUID> guid = ParseGuid(sessionId.View());
  ASSERT_TRUE(guid);
  EXPECT_EQ(FormatGuid(*guid), sessionId.View());
  // The plaintext is marker, session id and the clock's time stamp.
  std::u16string plaintext;
  ASSERT_EQ(TicketCipher(kKey).Decipher(ticket.View(), &plaintext), S_OK);
  EXPECT_EQ(plaintext, Plaintext(sessionId.View(), fakeNow));
  // The stamp is the fake clock's 23:59:58.123 in braces, dash-separated, with the milliseconds
  // written as four digits: 123 becomes 0123.
  EXPECT_TRUE(plaintext.ends_with(u"{2024-02-29-23-59-58-0123}"));

  std::u16string validated;
  EXPECT_EQ(Validate(codec, ticket.View(), &validated), S_OK);
  EXPECT_EQ(validated, sessionId.View());

  // Every issue is a new session, even within the same millisecond.
  Bstr second, secondId;
  // Same codec and same fake instant, so the stamp is identical. Only the new session id can make
  // the second ticket differ.
  ASSERT_EQ(codec.Issue(second.Out(), secondId.Out()), S_OK);
  EXPECT_NE(secondId.View(), sessionId.View());
  EXPECT_NE(second.View(), ticket.View());
}

TEST_F(TicketCodecTest, IssueWithoutSessionIdOutput) {
  Bstr ticket;
  // A null session id output is allowed; the ticket still validates in another codec built the
  // same way.
  ASSERT_EQ(Codec().Issue(ticket.Out(), nullptr), S_OK);
  EXPECT_EQ(Validate(Codec(), ticket.View()), S_OK);
}

// The text of a ticket is fixed by key, session id and time; scripts and
// peers may rely on its form. Computed with an independent implementation.
TEST_F(TicketCodecTest, RefreshWritesTheKnownTicketText) {
  std::u16string ticket;
  // The 2001 stamp is replaced. The expected text depends on kKey, kSessionId and SetUp's fakeNow,
  // not on the old ticket's time.
  ASSERT_EQ(Refresh(Codec(), TicketFor(kSessionId, At(2001, 1, 1, 0, 0, 0)), &ticket), S_OK);
  EXPECT_EQ(ticket,
            u"49e76369cf8bf5b1c2d4c04091ddb6fd9420a9e191b779ed8bed0d38bbdd9d63"
            u"0b0fd5c8251ae8e1cc7fc2645a6e7d9b4b0ca9736fe2a98a9cbb9511ddfb8ca6"
            u"521dbc338c8e16b2b7ebf8a91cb2cb49");
}

TEST_F(TicketCodecTest, RefreshKeepsTheSessionAndRestampsEvenAnExpiredTicket) {
  const TicketCodec codec = Codec(900);
  const std::u16string old = TicketFor(kSessionId, At(2024, 2, 29, 23, 0, 0));
  // Stamped 23:00:00 and read at 23:59:58, so it is 3598 seconds old against a limit of 900.
  ASSERT_EQ(Validate(codec, old), E_SESSION_TIMEOUT);

  std::u16string fresh;
  ASSERT_EQ(Refresh(codec, old, &fresh), S_OK);
  EXPECT_EQ(fresh.size(), 160u);
  std::u16string sessionId;
  EXPECT_EQ(Validate(codec, fresh, &sessionId), S_OK);
  EXPECT_EQ(sessionId, kSessionId);

  // No random part: a refresh within the same millisecond gives the same
  // ticket, one a millisecond later another one.
  std::u16string again;
  ASSERT_EQ(Refresh(codec, old, &again), S_OK);
  EXPECT_EQ(again, fresh);
  // The milliseconds go from 123 to 124. Refresh writes them into the stamp even though expiry
  // ignores them (see the cases below), so the text changes.
  fakeNow.wMilliseconds += 1;
  ASSERT_EQ(Refresh(codec, old, &again), S_OK);
  EXPECT_NE(again, fresh);
}

TEST_F(TicketCodecTest, TicketExpiresWhenItsTimeOutHasPassed) {
  struct Case {
    const char* name;
    DWORD timeout;
    SYSTEMTIME stamp;
    SYSTEMTIME now;
    HRESULT expected;
  };
  // Worked ages: across the year's end, 23:59:30 to 00:00:29 is 59 seconds and to 00:00:31 is 61.
  // Across the leap day, noon to 11:59:59 the next day is 86399 seconds. With a time-out of 0, an
  // age of 0 stays valid. Together with the "exactly T" case, this means a ticket is out only when
  // its age is greater than the limit. A clock turned back gives a negative age, which is valid.
  // 0xFFFFFFFF seconds is more than the 100 years from 2000 to 2100.
  const Case cases[] = {
      {"T - 1 seconds", 900, At(2024, 5, 6, 12, 0, 0), At(2024, 5, 6, 12, 14, 59), S_OK},
      // One second counts as the single-precision 1.1574074e-05 days, a little
      // short of 1/86400: at exactly T seconds the ticket is just out.
      {"exactly T", 900, At(2024, 5, 6, 12, 0, 0), At(2024, 5, 6, 12, 15, 0), E_SESSION_TIMEOUT},
      {"T + 1 seconds", 900, At(2024, 5, 6, 12, 0, 0), At(2024, 5, 6, 12, 15, 1), E_SESSION_TIMEOUT},
      {"T and a half second", 900, At(2024, 5, 6, 12, 0, 0), At(2024, 5, 6, 12, 15, 0, 500), E_SESSION_TIMEOUT},
      // The stamp's milliseconds play no part: counted, they would keep this valid.
      {"stamp milliseconds ignored", 900, At(2024, 5, 6, 12, 0, 0, 999), At(2024, 5, 6, 12, 15, 0, 500),
       E_SESSION_TIMEOUT},
      {"across the year's end, T - 1", 60, At(2023, 12, 31, 23, 59, 30), At(2024, 1, 1, 0, 0, 29), S_OK},
      {"across the year's end, T + 1", 60, At(2023, 12, 31, 23, 59, 30), At(2024, 1, 1, 0, 0, 31), E_SESSION_TIMEOUT},
      {"across a leap day, T - 1", 86400, At(2024, 2, 28, 12, 0, 0), At(2024, 2, 29, 11, 59, 59), S_OK},
      {"across a leap day, T + 1", 86400, At(2024, 2, 28, 12, 0, 0), At(2024, 2, 29, 12, 0, 1), E_SESSION_TIMEOUT},
      {"time-out 0, same second", 0, At(2024, 5, 6, 12, 0, 0), At(2024, 5, 6, 12, 0, 0), S_OK},
      {"time-out 0, next second", 0, At(2024, 5, 6, 12, 0, 0), At(2024, 5, 6, 12, 0, 1), E_SESSION_TIMEOUT},
      // The time-out is unsigned: 0xFFFFFFFF seconds is about 136 years.
      {"largest time-out", 0xFFFFFFFF, At(2000, 1, 1, 0, 0, 0), At(2100, 1, 1, 0, 0, 0), S_OK},
      {"clock turned back", 900, At(2024, 5, 6, 12, 0, 0), At(2024, 5, 6, 11, 0, 0), S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the codec is built and the ticket is sealed, so every case is judged at its own
    // now.
    fakeNow = c.now;
    std::u16string sessionId;
    EXPECT_EQ(Validate(Codec(c.timeout), TicketFor(kSessionId, c.stamp), &sessionId), c.expected);
    // A failed validation hands out no session id (the wrapper checks this), so the id is only
    // compared on success.
    if (c.expected == S_OK) {
      EXPECT_EQ(sessionId, kSessionId);
    }
  }
}

TEST_F(TicketCodecTest, ExpiryLeavesItsDescriptionAndOtherFailuresNone) {
  fakeNow = At(2024, 5, 6, 13, 0, 0);
  // Stamped 12:00:00 and read at 13:00:00: 3600 seconds against the default 900.
  EXPECT_EQ(Validate(Codec(), TicketFor(kSessionId, At(2024, 5, 6, 12, 0, 0))), E_SESSION_TIMEOUT);
  EXPECT_EQ(ThreadErrorDescription(), kTimeoutDescription);

  EXPECT_EQ(Validate(Codec(), Seal(u"not a ticket at all")), E_TICKET_MALFORMED);
  EXPECT_EQ(Validate(Codec(), u""), E_INVALIDARG);
  EXPECT_EQ(Refresh(Codec(), TicketFor(kSessionId, At(2024, 5, 6, 12, 0, 0))), S_OK);
  // Read after the malformed, empty and successful calls: none of them leaves a description
  // behind.
  EXPECT_EQ(ThreadErrorDescription(), u"");
}

// A manager's codec and an object's codec with another time-out judge the
// same ticket differently, either way round.
TEST_F(TicketCodecTest, CodecsWithDifferentTimeOutsDisagree) {
  // At 12:02 the ticket is 120 seconds old: valid for 900 and 3600, expired for 60. At 12:20 it is
  // 1200 seconds old, past 900 but within 3600.
  fakeNow = At(2024, 5, 6, 12, 2, 0);
  const std::u16string twoMinutesOld = TicketFor(kSessionId, At(2024, 5, 6, 12, 0, 0));
  EXPECT_EQ(Validate(Codec(900), twoMinutesOld), S_OK);
  EXPECT_EQ(Validate(Codec(60), twoMinutesOld), E_SESSION_TIMEOUT);
  EXPECT_EQ(Validate(Codec(3600), twoMinutesOld), S_OK);
  fakeNow = At(2024, 5, 6, 12, 20, 0);
  EXPECT_EQ(Validate(Codec(900), twoMinutesOld), E_SESSION_TIMEOUT);
  EXPECT_EQ(Validate(Codec(3600), twoMinutesOld), S_OK);
}

TEST_F(TicketCodecTest, TicketsThatAreNotTicketsFail) {
  const std::u16string stamp = FormatTimeStamp(fakeNow);
  const std::u16string marker(kTicketMarker);
  const std::u16string good = TicketFor(kSessionId, fakeNow);
  struct Case {
    const char* name;
    std::u16string ticket;
    HRESULT expected;
  };
  // A first character that deciphers to zero is treated like an empty ticket (E_INVALIDARG, not
  // E_TICKET_MALFORMED). The 63-character session id, 61 letters plus braces, is one more than the
  // 62 accepted in the spelling cases. A ticket made with the wrong key counts as malformed, not
  // as an invalid argument. The changed digit is set to 1 if it was 0 and to 0 otherwise, so it
  // always differs.
  const Case cases[] = {
      {"empty", u"", E_INVALIDARG},
      {"one character", u"4", E_INVALIDARG},
      {"first byte deciphers to zero", Seal(std::u16string(1, u'\0') + marker + std::u16string(kSessionId) + stamp),
       E_INVALIDARG},
      {"no marker", Seal(u"{NorvaTkx}" + std::u16string(kSessionId) + stamp), E_TICKET_MALFORMED},
      {"plain text", Seal(u"hello, this is no ticket"), E_TICKET_MALFORMED},
      {"marker only", Seal(marker), E_TICKET_MALFORMED},
      {"no second brace", Seal(marker + u"01234567-89AB-CDEF}"), E_TICKET_MALFORMED},
      {"no closing brace", Seal(marker + u"{01234567-89AB-CDEF-0123"), E_TICKET_MALFORMED},
      {"session id of 63 characters", Seal(marker + u"{" + std::u16string(61, u'A') + u"}" + stamp),
       E_TICKET_MALFORMED},
      {"cut to 80 characters", good.substr(0, 80), E_TICKET_MALFORMED},
      {"enciphered with another key", Seal(Plaintext(kSessionId, fakeNow), u"fedcba9876543210"), E_TICKET_MALFORMED},
      // The second block holds the end of the marker.
      {"one changed digit", good.substr(0, 20) + (good[20] == u'0' ? u'1' : u'0') + good.substr(21),
       E_TICKET_MALFORMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Validate(Codec(), c.ticket), c.expected);
    // Refresh must reject each input with the same code as Validate, since it also reads the old
    // ticket before restamping.
    EXPECT_EQ(Refresh(Codec(), c.ticket), c.expected);
  }
}

TEST_F(TicketCodecTest, NonHexadecimalTextReadsAsZeroWords) {
  // The failure code is not fixed here. What matters is that letters such as g, and non-ASCII
  // characters, fail exactly as zeros do, because they read as zero.
  const HRESULT zeros = Validate(Codec(), std::u16string(160, u'0'));
  EXPECT_TRUE(FAILED(zeros));
  EXPECT_EQ(Validate(Codec(), std::u16string(160, u'g')), zeros);
  EXPECT_EQ(Validate(Codec(), std::u16string(160, u'\u00e9')), zeros);
}

TEST_F(TicketCodecTest, TicketsInOtherSpellingsStillValidate) {
  const std::u16string stamp = FormatTimeStamp(fakeNow);
  const std::u16string good = TicketFor(kSessionId, fakeNow);
  const std::u16string longestId = u"{" + std::u16string(60, u'A') + u"}";
  struct Case {
    const char* name;
    std::u16string ticket;
    std::u16string sessionId;
  };
  // The hex digits and the marker are read without regard to case. A trailing odd digit is
  // ignored. A session id of 62 characters, braces included, is the longest accepted, and it need
  // not be a GUID.
  const Case cases[] = {
      {"upper-case digits", ToUpper(good), std::u16string(kSessionId)},
      {"marker in another case", Seal(u"{NORVATKT}" + std::u16string(kSessionId) + stamp), std::u16string(kSessionId)},
      // The last two characters of the time stamp are lost; the six parts read are intact.
      {"cut to 144 characters", good.substr(0, 144), std::u16string(kSessionId)},
      {"an odd character more", good + u"7", std::u16string(kSessionId)},
      {"session id of 62 characters", Seal(std::u16string(kTicketMarker) + longestId + stamp), longestId},
      {"session id that is no GUID", Seal(std::u16string(kTicketMarker) + u"{x}" + stamp), u"{x}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string sessionId;
    EXPECT_EQ(Validate(Codec(), c.ticket, &sessionId), S_OK);
    EXPECT_EQ(sessionId, c.sessionId);
    std::u16string refreshed;
    // Refreshing must carry the same session id into a ticket that validates again, whatever
    // spelling the input had.
    ASSERT_EQ(Refresh(Codec(), c.ticket, &refreshed), S_OK);
    EXPECT_EQ(Validate(Codec(), refreshed, &sessionId), S_OK);
    EXPECT_EQ(sessionId, c.sessionId);
  }
}

// A time stamp that names no valid date counts as expired.
TEST_F(TicketCodecTest, TimeStampsThatAreNoDateHaveExpired) {
  const std::u16string marker(kTicketMarker);
  const std::u16string id(kSessionId);
  const std::u16string_view stamps[] = {
      u"{2024-13-01-00-00-00-0000}", u"{2024-02-30-00-00-00-0000}", u"{2024-02-29-24-00-00-0000}",
      u"{99999999999-01-01-00-00-00-0000}", u"{}", u"", u"{x-y-z}",
  };
  for (std::u16string_view stamp : stamps) {
    SCOPED_TRACE(std::string(stamp.begin(), stamp.end()));
    // The largest time-out rules out age as the cause, so only the date that cannot be read makes
    // these fail.
    EXPECT_EQ(Validate(Codec(0xFFFFFFFF), Seal(marker + id + std::u16string(stamp))), E_SESSION_TIMEOUT);
  }
  // Missing parts count as 0; white space and a plus sign are read the way
  // the C library reads numbers, and reading a part stops at a foreign character.
  fakeNow = At(2024, 2, 29, 0, 1, 30);
  EXPECT_EQ(Validate(Codec(60), Seal(marker + id + u"{2024-02-29}")), E_SESSION_TIMEOUT);
  EXPECT_EQ(Validate(Codec(60), Seal(marker + id + u"{2024-2-29-0-1}")), S_OK);
  EXPECT_EQ(Validate(Codec(60), Seal(marker + id + u"{ 2024-+2-29-00-01-01xyz-9}")), S_OK);
}

TEST_F(TicketCodecTest, KeyOfTheWrongLengthFailsEveryOperation) {
  const TicketCodec codec(900, TicketCipher(u"too short"), ReadFakeClock);
  Bstr ticket, sessionId;
  // Issue fails with E_OUTOFMEMORY, and neither output is filled.
  EXPECT_EQ(codec.Issue(ticket.Out(), sessionId.Out()), E_OUTOFMEMORY);
  EXPECT_FALSE(ticket);
  EXPECT_FALSE(sessionId);
  const std::u16string good = TicketFor(kSessionId, fakeNow);
  // Even a ticket enciphered with the proper key gets E_INVALIDARG from this codec, not
  // E_TICKET_MALFORMED.
  EXPECT_EQ(Validate(codec, good), E_INVALIDARG);
  EXPECT_EQ(Refresh(codec, good), E_INVALIDARG);
}

TEST_F(TicketCodecTest, OutputsMustArriveEmpty) {
  const TicketCodec codec = Codec();
  const std::u16string good = TicketFor(kSessionId, fakeNow);
  EXPECT_EQ(codec.Issue(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(codec.Refresh(good, nullptr), E_POINTER);
  EXPECT_EQ(codec.Validate(good, nullptr), E_POINTER);

  const Bstr held(u"held");
  // A raw copy of held's pointer. held keeps ownership, so the codec must neither free nor
  // overwrite it.
  BSTR occupied = held.Get();
  EXPECT_EQ(codec.Issue(&occupied, nullptr), E_INVALIDARG);
  Bstr ticket;
  // An occupied second output fails the whole call, and the first output, though empty, is left
  // unfilled.
  EXPECT_EQ(codec.Issue(ticket.Out(), &occupied), E_INVALIDARG);
  EXPECT_FALSE(ticket);
  EXPECT_EQ(codec.Refresh(good, &occupied), E_INVALIDARG);
  EXPECT_EQ(codec.Validate(good, &occupied), E_INVALIDARG);
  EXPECT_EQ(occupied, held.Get());  // neither freed nor replaced
}

// With the local clock: a ticket stamped T - 1 seconds ago is valid, one
// stamped T + 1 seconds ago has expired, whatever the tick counter does.
TEST(TicketLocalClock, AgeComesFromTheClockNotFromTheTickCounter) {
  const DWORD timeout = 60;
  const TicketCodec codec(timeout, TicketCipher(kKey), GetLocalTime);
  const auto stampedAgo = [](std::int64_t seconds) {
    SYSTEMTIME stamp{};
    // The stamp is the current time minus the given seconds, passed through DateFromUnixTime and
    // VariantTimeToSystemTime.
    EXPECT_TRUE(VariantTimeToSystemTime(DateFromUnixTime(std::time(nullptr) - seconds), &stamp));
    return TicketFor(kSessionId, stamp);
  };
  // Only the low 32 bits are kept, so that counter - tick wraps modulo 2^32 just as a 32-bit tick
  // counter does.
  const DWORD tick = static_cast<DWORD>(GetTickCount64());
  // The counter just before its wrap-around, then just after it.
  for (DWORD counter : {0xFFFFFFFFu - 50u, 25u}) {
    SCOPED_TRACE(counter);
    // The offset is the difference that takes the current tick to the chosen counter value.
    SetTickCountOffsetForTesting(counter - tick);
    Bstr sessionId;
    // 59 seconds old is valid and 61 seconds old has expired, at both counter positions.
    EXPECT_EQ(codec.Validate(stampedAgo(timeout - 1), sessionId.Out()), S_OK);
    EXPECT_EQ(sessionId.View(), kSessionId);
    EXPECT_EQ(codec.Validate(stampedAgo(timeout + 1), sessionId.Out()), E_SESSION_TIMEOUT);
  }
  // Reset, so that tests run afterwards see the real tick counter.
  SetTickCountOffsetForTesting(0);
}

TEST(TicketConcurrency, OneCodecServesManyThreads) {
  const TicketCodec codec(900, TicketCipher(kKey), GetLocalTime);
  std::mutex lock;
  std::set<std::u16string> sessionIds;
  std::vector<std::thread> threads;
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;
  for (int t = 0; t < kThreads; ++t) {
    // Every thread uses the one codec without a lock. A failed ASSERT returns only from this
    // lambda, ending that thread's rounds early, and the final count then falls short.
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        Bstr ticket, issuedId, refreshed, validatedId;
        ASSERT_EQ(codec.Issue(ticket.Out(), issuedId.Out()), S_OK);
        ASSERT_EQ(codec.Refresh(ticket.View(), refreshed.Out()), S_OK);
        ASSERT_EQ(codec.Validate(refreshed.View(), validatedId.Out()), S_OK);
        ASSERT_EQ(validatedId.View(), issuedId.View());
        // The lock guards only the shared set of ids.
        std::lock_guard<std::mutex> guard(lock);
        sessionIds.emplace(issuedId.View());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads times 100 rounds gives 800 issues. 800 distinct ids means no two issues shared a
  // session.
  EXPECT_EQ(sessionIds.size(), static_cast<std::size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace norva::imap
