// VariantChangeType: the coercions between numbers, strings, booleans,
// currency, dates and objects that scripts rely on. Numbers are parsed and
// formatted the invariant way; rounding to integers is to the nearest, ties
// to even, and a value that does not fit fails with DISP_E_OVERFLOW.
#include <norva/automation_date.h>
#include <norva/com_ptr.h>
#include <norva/interfaces.h>
#include <norva/safearray.h>
#include <norva/variant.h>

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A number on its way between two types.
struct Number {
  // Selects which of i, u or d holds the value; the default is integer zero, which is what an
  // empty variant converts from.
  enum class Kind { kInt, kUInt, kDouble, kCurrency } kind = Kind::kInt;
  LONGLONG i = 0;   // kInt, or the scaled value for kCurrency
  ULONGLONG u = 0;  // kUInt
  double d = 0;     // kDouble
};

// Currency keeps four decimal places in an integer, so 1.5 is stored as 15000.
constexpr LONGLONG kCurrencyScale = 10000;
constexpr double kMinDate = -657434.0;            // 0100-01-01
constexpr double kMaxDate = 2958465.9999999884;   // 9999-12-31 23:59:59.999

// Dates and booleans count as numbers: a date is its day count, and a boolean is -1 or 0.
bool IsNumericType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

double AsDouble(const Number& n) {
  switch (n.kind) {
    case Number::Kind::kInt: return static_cast<double>(n.i);
    case Number::Kind::kUInt: return static_cast<double>(n.u);
    case Number::Kind::kCurrency: return static_cast<double>(n.i) / kCurrencyScale;
    case Number::Kind::kDouble: break;
  }
  return n.d;
}

bool IsZero(const Number& n) {
  switch (n.kind) {
    case Number::Kind::kInt:
    case Number::Kind::kCurrency: return n.i == 0;
    case Number::Kind::kUInt: return n.u == 0;
    case Number::Kind::kDouble: break;
  }
  return n.d == 0;
}

// Forces round-to-nearest, whose ties go to even, for this one call and then restores the caller's
// mode: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
double RoundHalfEven(double value) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return rounded;
}

// Rounds to a whole number: ties to even.
HRESULT ToInteger(const Number& n, bool* negative, ULONGLONG* magnitude) {
  // Splits the value into sign and magnitude so one unsigned check serves every target range. The
  // negation is done in unsigned arithmetic, so the lowest LONGLONG yields 2^63 without overflow.
  switch (n.kind) {
    case Number::Kind::kInt:
      *negative = n.i < 0;
      *magnitude = n.i < 0 ? 0 - static_cast<ULONGLONG>(n.i) : static_cast<ULONGLONG>(n.i);
      return S_OK;
    case Number::Kind::kUInt:
      *negative = false;
      *magnitude = n.u;
      return S_OK;
    case Number::Kind::kCurrency: {
      // Division truncates toward zero, so rest keeps the sign of n.i. For 2.5 (25000), whole is 2
      // and rest is 5000, and since whole is even it stays 2; 3.5 gives 4. For -3.5 (-35000),
      // whole is -3, which is odd, so it becomes -4.
      LONGLONG whole = n.i / kCurrencyScale;
      const LONGLONG rest = n.i % kCurrencyScale;
      const LONGLONG half = kCurrencyScale / 2;
      if (rest > half || (rest == half && (whole & 1))) ++whole;
      if (rest < -half || (rest == -half && (whole & 1))) --whole;
      *negative = whole < 0;
      *magnitude = whole < 0 ? 0 - static_cast<ULONGLONG>(whole) : static_cast<ULONGLONG>(whole);
      return S_OK;
    }
    case Number::Kind::kDouble:
      break;
  }
  if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
  const double rounded = RoundHalfEven(n.d);
  // 2^64: a rounded magnitude at or above it cannot fit in ULONGLONG.
  if (std::fabs(rounded) >= 18446744073709551616.0) return DISP_E_OVERFLOW;
  *negative = rounded < 0;
  *magnitude = static_cast<ULONGLONG>(std::fabs(rounded));
  return S_OK;
}

HRESULT ToSigned(const Number& n, LONGLONG low, LONGLONG high, LONGLONG* out) {
  bool negative = false;
  ULONGLONG magnitude = 0;
  HRESULT hr = ToInteger(n, &negative, &magnitude);
  if (FAILED(hr)) return hr;
  if (negative) {
    // Computes the lowest value's magnitude without overflowing: for low = -128 it is 127 + 1 =
    // 128, so -128 passes and -129 fails.
    if (magnitude > static_cast<ULONGLONG>(-(low + 1)) + 1) return DISP_E_OVERFLOW;
    *out = static_cast<LONGLONG>(0 - magnitude);
  } else {
    if (magnitude > static_cast<ULONGLONG>(high)) return DISP_E_OVERFLOW;
    *out = static_cast<LONGLONG>(magnitude);
  }
  return S_OK;
}

HRESULT ToUnsigned(const Number& n, ULONGLONG high, ULONGLONG* out) {
  bool negative = false;
  ULONGLONG magnitude = 0;
  HRESULT hr = ToInteger(n, &negative, &magnitude);
  if (FAILED(hr)) return hr;
  // A negative zero from rounding, such as -0.4, is allowed; any other negative value overflows.
  if ((negative && magnitude != 0) || magnitude > high) return DISP_E_OVERFLOW;
  *out = magnitude;
  return S_OK;
}

HRESULT ToCurrency(const Number& n, LONGLONG* scaled) {
  switch (n.kind) {
    case Number::Kind::kCurrency:
      *scaled = n.i;
      return S_OK;
    case Number::Kind::kInt:
      // Integer inputs are checked before multiplying, so the scaled value cannot overflow.
      if (n.i > std::numeric_limits<LONGLONG>::max() / kCurrencyScale ||
          n.i < std::numeric_limits<LONGLONG>::min() / kCurrencyScale)
        return DISP_E_OVERFLOW;
      *scaled = n.i * kCurrencyScale;
      return S_OK;
    case Number::Kind::kUInt:
      if (n.u > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max() / kCurrencyScale)) return DISP_E_OVERFLOW;
      *scaled = static_cast<LONGLONG>(n.u) * kCurrencyScale;
      return S_OK;
    case Number::Kind::kDouble:
      break;
  }
  // Example: 1.23456 gives 12345.6, which rounds to 12346 and reads back as 1.2346.
  const double value = RoundHalfEven(n.d * kCurrencyScale);
  // The upper test uses >= because 2^63 - 1 is not representable as a double and becomes 2^63.
  if (!std::isfinite(value) || value >= 9223372036854775807.0 || value < -9223372036854775808.0) return DISP_E_OVERFLOW;
  *scaled = static_cast<LONGLONG>(value);
  return S_OK;
}

// Unsigned sources of up to 32 bits fit in LONGLONG and so become kInt; only VT_UI8 needs kUInt. A
// date reads as its day count.
HRESULT NumberOf(const VARIANT& v, Number* n) {
  using K = Number::Kind;
  switch (v.vt) {
    case VT_EMPTY: *n = {}; return S_OK;
    case VT_I1: n->kind = K::kInt; n->i = static_cast<signed char>(v.cVal); return S_OK;
    case VT_UI1: n->kind = K::kInt; n->i = v.bVal; return S_OK;
    case VT_I2: n->kind = K::kInt; n->i = v.iVal; return S_OK;
    case VT_UI2: n->kind = K::kInt; n->i = v.uiVal; return S_OK;
    case VT_I4: case VT_INT: n->kind = K::kInt; n->i = v.lVal; return S_OK;
    case VT_UI4: case VT_UINT: n->kind = K::kInt; n->i = v.ulVal; return S_OK;
    case VT_I8: n->kind = K::kInt; n->i = v.llVal; return S_OK;
    case VT_UI8: n->kind = K::kUInt; n->u = v.ullVal; return S_OK;
    case VT_BOOL: n->kind = K::kInt; n->i = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: n->kind = K::kDouble; n->d = v.fltVal; return S_OK;
    case VT_R8: case VT_DATE: n->kind = K::kDouble; n->d = v.dblVal; return S_OK;
    case VT_CY: n->kind = K::kCurrency; n->i = v.cyVal.int64; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Any non-ASCII unit becomes 0x01, which none of the parsers below accept, so such text fails to
// parse instead of matching by accident.
std::string Narrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
  return out;
}

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Case folding covers ASCII letters only.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Parses a decimal number: optional sign, digits with an optional fraction
// and exponent, surrounding blanks allowed; "&H" introduces hexadecimal.
HRESULT ParseNumber(std::u16string_view text, Number* n) {
  const std::string narrow = Narrow(text);
  std::string_view s = Trim(narrow);
  if (s.empty()) return DISP_E_TYPEMISMATCH;
  // The hex digits go through from_chars in base 16; more than 64 bits, or any stray character, is
  // a type mismatch. A value of at most 32 bits is read as a signed 32-bit number, so "&HFFFF"
  // gives 65535 and "&HFFFFFFFF" gives -1.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
    ULONGLONG value = 0;
    auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), value, 16);
    if (ec != std::errc() || end != s.data() + s.size()) return DISP_E_TYPEMISMATCH;
    n->kind = Number::Kind::kInt;
    n->i = value <= 0xFFFFFFFFu ? static_cast<LONG>(static_cast<ULONG>(value)) : static_cast<LONGLONG>(value);
    return S_OK;
  }
  std::string_view body = s;
  // from_chars does not accept a leading '+', so it is removed here; a leading '-' is left for
  // from_chars.
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return DISP_E_TYPEMISMATCH;
  LONGLONG whole = 0;
  auto [wend, wec] = std::from_chars(body.data(), body.data() + body.size(), whole, 10);
  // The whole text is tried as a 64-bit integer first. Anything else, including an integer too
  // large for it, is tried as a double, so "99999999999999999999" becomes 1e20 of kind kDouble.
  if (wec == std::errc() && wend == body.data() + body.size()) {
    n->kind = Number::Kind::kInt;
    n->i = whole;
    return S_OK;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // A partial parse is a mismatch even when the part that was read is out of range; a full parse
  // that is out of range, such as "1e400", overflows.
  if (end != body.data() + body.size()) return DISP_E_TYPEMISMATCH;
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (ec != std::errc()) return DISP_E_TYPEMISMATCH;
  n->kind = Number::Kind::kDouble;
  n->d = value;
  return S_OK;
}

std::u16string Widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string FormatDouble(double value, int digits) {
  // Zero, including negative zero, prints as "0". %G prints the given number of significant digits
  // and drops trailing zeros, so 0.1f with 7 digits gives "0.1" and 1e20 gives "1E+20".
  if (value == 0) return u"0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
  return Widen(buffer);
}

std::u16string FormatCurrency(LONGLONG scaled) {
  const bool negative = scaled < 0;
  // Negated in unsigned arithmetic so the lowest LONGLONG works too. Example 12500: the whole part
  // is "1", and the fraction 2500 becomes "2500", trimmed to "25", giving "1.25".
  const ULONGLONG magnitude = negative ? 0 - static_cast<ULONGLONG>(scaled) : static_cast<ULONGLONG>(scaled);
  std::string text = std::to_string(magnitude / kCurrencyScale);
  ULONGLONG fraction = magnitude % kCurrencyScale;
  if (fraction) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(fraction));
    std::string f = digits;
    while (!f.empty() && f.back() == '0') f.pop_back();
    text += "." + f;
  }
  return Widen(negative ? "-" + text : text);
}

// "M/D/YYYY", "h:mm:ss AM" or both, as scripts have always seen dates.
HRESULT FormatDate(DATE date, std::u16string* out) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return DISP_E_OVERFLOW;
  // A date with no whole days prints only its time, and a time of midnight prints only the date:
  // 1.0 gives "12/31/1899" and 0.5 gives "12:00:00 PM".
  const bool hasTime = st.wHour || st.wMinute || st.wSecond;
  const bool hasDate = std::trunc(date) != 0;
  char buffer[64];
  std::string text;
  if (hasDate || !hasTime) {
    std::snprintf(buffer, sizeof buffer, "%u/%u/%u", st.wMonth, st.wDay, st.wYear);
    text = buffer;
  }
  if (hasTime || !hasDate) {
    // Hours 0 and 12 both show as 12; hour 13 shows as 1 with PM.
    const unsigned hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u %s", hour12, st.wMinute, st.wSecond,
                  st.wHour < 12 ? "AM" : "PM");
    if (hasDate) text += ' ';
    text += buffer;
  }
  // A bare midnight of day zero formats as its time.
  if (!hasDate && !hasTime) text = "12:00:00 AM";
  *out = Widen(text);
  return S_OK;
}

// Reads up to maxDigits digits and consumes them only on success; if there are no digits, s is
// unchanged and the call fails.
bool ReadUnsigned(std::string_view& s, unsigned* value, std::size_t maxDigits) {
  std::size_t digits = 0;
  unsigned v = 0;
  while (digits < s.size() && digits < maxDigits && s[digits] >= '0' && s[digits] <= '9') {
    v = v * 10 + static_cast<unsigned>(s[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  s.remove_prefix(digits);
  *value = v;
  return true;
}

bool Expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// "h:mm[:ss] [AM|PM]"
bool ParseTime(std::string_view s, SYSTEMTIME* st) {
  unsigned hour = 0, minute = 0, second = 0;
  if (!ReadUnsigned(s, &hour, 2) || !Expect(s, ':') || !ReadUnsigned(s, &minute, 2)) return false;
  // Seconds are optional, but a second ':' must be followed by digits.
  if (Expect(s, ':') && !ReadUnsigned(s, &second, 2)) return false;
  s = Trim(s);
  if (!s.empty()) {
    // With a suffix the hour must be 1 to 12: "12 AM" becomes 0, "12 PM" stays 12 and "1 PM"
    // becomes 13. The suffix may follow the digits without a blank.
    if (hour < 1 || hour > 12) return false;
    if (EqualsNoCase(s, "PM")) hour = hour % 12 + 12;
    else if (EqualsNoCase(s, "AM")) hour = hour % 12;
    else return false;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  st->wHour = static_cast<WORD>(hour);
  st->wMinute = static_cast<WORD>(minute);
  st->wSecond = static_cast<WORD>(second);
  return true;
}

// "YYYY-MM-DD[(T| )time]", "M/D/YYYY[ time]" or a bare time.
HRESULT ParseDate(std::u16string_view text, DATE* date) {
  const std::string narrow = Narrow(text);
  std::string_view s = Trim(narrow);
  SYSTEMTIME st{};
  // Starts from 1899-12-30, the date of value 0, so a bare time gives only the fraction of a day.
  st.wYear = 1899;
  st.wMonth = 12;
  st.wDay = 30;
  std::string_view rest = s;
  unsigned a = 0, b = 0, c = 0;
  std::string_view probe = s;
  // A number of up to four digits followed by '-' selects the ISO form; otherwise the probe is
  // reset and tried as month/day. "12:30" fits neither form and is parsed as a time alone.
  if (ReadUnsigned(probe, &a, 4) && !probe.empty() && probe.front() == '-') {
    probe.remove_prefix(1);
    if (!ReadUnsigned(probe, &b, 2) || !Expect(probe, '-') || !ReadUnsigned(probe, &c, 2)) return DISP_E_TYPEMISMATCH;
    st.wYear = static_cast<WORD>(a);
    st.wMonth = static_cast<WORD>(b);
    st.wDay = static_cast<WORD>(c);
    if (!probe.empty() && (probe.front() == 'T' || probe.front() == ' ')) probe.remove_prefix(1);
    rest = probe;
  } else if ((probe = s, ReadUnsigned(probe, &a, 2)) && !probe.empty() && probe.front() == '/') {
    probe.remove_prefix(1);
    if (!ReadUnsigned(probe, &b, 2) || !Expect(probe, '/') || !ReadUnsigned(probe, &c, 4)) return DISP_E_TYPEMISMATCH;
    st.wMonth = static_cast<WORD>(a);
    st.wDay = static_cast<WORD>(b);
    // Two-digit years below 30 become 20xx and the rest 19xx: "1/2/29" is 2029 and "1/2/30" is
    // 1930. A year of 100 or more is kept as written.
    st.wYear = static_cast<WORD>(c < 30 ? 2000 + c : (c < 100 ? 1900 + c : c));
    rest = Trim(probe);
  }
  rest = Trim(rest);
  if (!rest.empty() && !ParseTime(rest, &st)) return DISP_E_TYPEMISMATCH;
  // Only empty input leaves rest empty at its own start, so this rejects empty text.
  if (rest.empty() && rest.data() == s.data()) return DISP_E_TYPEMISMATCH;
  // Month, day and year ranges are left to SystemTimeToVariantTime; its failure is reported as a
  // mismatch.
  if (!SystemTimeToVariantTime(&st, date)) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// If allocation fails, out is left untouched.
HRESULT MakeString(std::u16string_view text, VARIANT* out) {
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

HRESULT NumberToString(const VARIANT& src, USHORT flags, VARIANT* out) {
  switch (src.vt) {
    case VT_EMPTY: return MakeString(u"", out);
    case VT_BOOL:
      // VARIANT_ALPHABOOL selects the words; otherwise the numeric form -1 or 0 is used.
      if (flags & VARIANT_ALPHABOOL) return MakeString(src.boolVal ? u"True" : u"False", out);
      return MakeString(src.boolVal ? u"-1" : u"0", out);
    // Single precision keeps 7 significant digits and double keeps 15.
    case VT_R4: return MakeString(FormatDouble(src.fltVal, 7), out);
    case VT_R8: return MakeString(FormatDouble(src.dblVal, 15), out);
    case VT_CY: return MakeString(FormatCurrency(src.cyVal.int64), out);
    case VT_DATE: {
      std::u16string text;
      HRESULT hr = FormatDate(src.date, &text);
      return FAILED(hr) ? hr : MakeString(text, out);
    }
    case VT_UI8: return MakeString(Widen(std::to_string(src.ullVal)), out);
    default: break;
  }
  // Every type that reaches this point becomes kInt in NumberOf, so n.i holds the value; VT_UI8 is
  // handled above because it becomes kUInt.
  Number n;
  HRESULT hr = NumberOf(src, &n);
  if (FAILED(hr)) return hr;
  return MakeString(Widen(std::to_string(n.i)), out);
}

// Each case writes its field before the check, but vt is set only on success, so a failed
// conversion leaves out typed as before.
HRESULT StoreNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  LONGLONG s = 0;
  ULONGLONG u = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = ToSigned(n, -128, 127, &s); out->cVal = static_cast<CHAR>(s); break;
    case VT_UI1: hr = ToUnsigned(n, 0xFF, &u); out->bVal = static_cast<BYTE>(u); break;
    case VT_I2: hr = ToSigned(n, -32768, 32767, &s); out->iVal = static_cast<SHORT>(s); break;
    case VT_UI2: hr = ToUnsigned(n, 0xFFFF, &u); out->uiVal = static_cast<USHORT>(u); break;
    case VT_I4:
    case VT_INT:
      hr = ToSigned(n, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), &s);
      out->lVal = static_cast<LONG>(s);
      break;
    case VT_UI4:
    case VT_UINT: hr = ToUnsigned(n, 0xFFFFFFFFu, &u); out->ulVal = static_cast<ULONG>(u); break;
    case VT_I8:
      hr = ToSigned(n, std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max(), &s);
      out->llVal = s;
      break;
    case VT_UI8: hr = ToUnsigned(n, std::numeric_limits<ULONGLONG>::max(), &u); out->ullVal = u; break;
    case VT_R4: {
      const double d = AsDouble(n);
      // Only finite values beyond float's range overflow; infinities and NaN pass through.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: out->dblVal = AsDouble(n); break;
    // Any nonzero value, including a fraction such as 0.5, is true.
    case VT_BOOL: out->boolVal = IsZero(n) ? VARIANT_FALSE : VARIANT_TRUE; break;
    case VT_CY: hr = ToCurrency(n, &s); out->cyVal.int64 = s; break;
    case VT_DATE: {
      const double d = AsDouble(n);
      // The negated test also rejects NaN.
      if (!(d >= kMinDate && d <= kMaxDate)) return DISP_E_OVERFLOW;
      out->date = d;
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

HRESULT StringToValue(BSTR text, VARTYPE vt, VARIANT* out) {
  const std::u16string_view view = norva::BstrView(text);
  if (vt == VT_DATE) {
    DATE date = 0;
    HRESULT hr = ParseDate(view, &date);
    if (FAILED(hr)) return hr;
    out->vt = VT_DATE;
    out->date = date;
    return S_OK;
  }
  if (vt == VT_BOOL) {
    const std::string narrow = Narrow(view);
    const std::string_view s = Trim(narrow);
    // Other text falls through to the number parse, so "-1" becomes true and "0" becomes false.
    if (EqualsNoCase(s, "true") || EqualsNoCase(s, "#true#")) {
      out->vt = VT_BOOL;
      out->boolVal = VARIANT_TRUE;
      return S_OK;
    }
    if (EqualsNoCase(s, "false") || EqualsNoCase(s, "#false#")) {
      out->vt = VT_BOOL;
      out->boolVal = VARIANT_FALSE;
      return S_OK;
    }
  }
  if (vt == (VT_ARRAY | VT_UI1)) {
    // Given the byte length of the string, not its character count.
    SAFEARRAY* bytes = norva::CreateByteArray(text, SysStringByteLen(text));
    if (!bytes) return E_OUTOFMEMORY;
    out->vt = vt;
    out->parray = bytes;
    return S_OK;
  }
  Number n;
  // Rounding follows ToInteger, so "3.5" converted to VT_I4 gives 4 and "2.5" gives 2.
  HRESULT hr = ParseNumber(view, &n);
  if (FAILED(hr)) return hr;
  return StoreNumber(n, vt, out);
}

HRESULT DefaultValueOf(IDispatch* object, VARIANT* out) {
  if (!object) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Reads the object's default property with no arguments; any failure is reported as a type
  // mismatch.
  HRESULT hr = object->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT ToInterface(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  out->vt = vt;
  out->punkVal = nullptr;
  // An empty source gives a null interface of the requested type.
  if (src.vt == VT_EMPTY) return S_OK;
  if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (!src.punkVal) return S_OK;
  const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
  // QueryInterface adds the reference that out owns; on failure out is reset to empty and the
  // result is E_NOINTERFACE.
  HRESULT hr = src.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&out->punkVal));
  if (FAILED(hr)) {
    out->vt = VT_EMPTY;
    out->punkVal = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

// Converts a plain (not by-reference) value into out, which is empty.
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
  if (vt == VT_EMPTY) return S_OK;
  // The same type is a plain copy, so no parsing or rounding happens.
  if (src.vt == vt) return VariantCopy(out, &src);
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return ToInterface(src, vt, out);
  // An object converts through its default value unless VARIANT_NOVALUEPROP is given. A null
  // object is a mismatch, and a default value that is itself an object is refused, so the
  // recursion goes at most one level deep.
  if ((src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) && !(flags & VARIANT_NOVALUEPROP)) {
    norva::ComPtr<IDispatch> object;
    if (src.punkVal) src.punkVal->QueryInterface(IID_IDispatch, object.OutVoid());
    norva::Variant value;
    HRESULT hr = DefaultValueOf(object.Get(), &value);
    if (FAILED(hr)) return hr;
    if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    return Convert(value, flags, vt, out);
  }
  // Null and error values convert only through the same-type copy or to VT_EMPTY above.
  if (src.vt == VT_NULL || vt == VT_NULL || src.vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) {
    if (src.vt == (VT_ARRAY | VT_UI1)) {
      if (!src.parray) return DISP_E_TYPEMISMATCH;
      // The length is the element count of the first dimension, one byte per element.
      const std::size_t size = src.parray->rgsabound[0].cElements;
      BSTR b = SysAllocStringByteLen(static_cast<const char*>(src.parray->pvData), static_cast<UINT>(size));
      if (!b) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      out->bstrVal = b;
      return S_OK;
    }
    return NumberToString(src, flags, out);
  }
  if (src.vt == VT_BSTR) return StringToValue(src.bstrVal, vt, out);
  // The target must be numeric, and the source must be numeric or empty; an empty source converts
  // as zero.
  if (!IsNumericType(vt) || (src.vt != VT_EMPTY && !IsNumericType(src.vt))) return DISP_E_TYPEMISMATCH;
  Number n;
  HRESULT hr = NumberOf(src, &n);
  if (FAILED(hr)) return hr;
  return StoreNumber(n, vt, out);
}

}  // namespace

// The source is copied with references dereferenced before converting, and dest is cleared only
// after success, so dest may equal src and keeps its value when conversion fails.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // Targets that are by reference or VT_VARIANT cannot be produced.
  if ((vt & VT_BYREF) || (vt & VT_TYPEMASK) == VT_VARIANT) return DISP_E_BADVARTYPE;
  norva::Variant value;
  HRESULT hr = VariantCopyInd(&value, src);
  if (FAILED(hr)) return hr;
  norva::Variant converted;
  hr = Convert(value, flags, vt, &converted);
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = converted.Detach();
  return S_OK;
}

// The locale argument is not used.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}
