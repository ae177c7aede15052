// VARIANT copies and the conversions scripts rely on.
#include <norva/automation_date.h>
#include <norva/safearray.h>
#include <norva/variant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using norva::Variant;

Variant Text(std::u16string_view text) { return Variant(text); }

// The result is returned whether or not the conversion met the expected HRESULT, so callers
// checking a failure still get the untouched output, which is VT_EMPTY for a new Variant.
Variant Convert(const VARIANT& from, VARTYPE vt, HRESULT expected = S_OK, USHORT flags = 0) {
  Variant out;
  EXPECT_EQ(VariantChangeType(&out, &from, flags, vt), expected);
  return out;
}

// Conversion to text is expected to succeed here, and the BSTR is copied into a std::u16string
// before the Variant frees it.
std::u16string AsText(const VARIANT& from, USHORT flags = 0) {
  Variant out = Convert(from, VT_BSTR, S_OK, flags);
  return std::u16string(norva::BstrView(out.bstrVal));
}

TEST(Variant, CopyIsDeepAndClearReleases) {
  Variant original = Text(u"hello");
  Variant copy;
  ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
  // Different pointers with the same text show that VariantCopy duplicated the BSTR.
  EXPECT_NE(copy.bstrVal, original.bstrVal);
  EXPECT_EQ(norva::BstrView(copy.bstrVal), u"hello");

  Variant array;
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = norva::CreateByteArray("xyz", 3);
  // Copy-constructing a Variant that holds an array duplicates the SAFEARRAY too, so the two
  // variants own separate arrays with equal bytes.
  Variant arrayCopy(array);
  EXPECT_NE(arrayCopy.parray, array.parray);
  EXPECT_EQ(std::memcmp(arrayCopy.parray->pvData, "xyz", 3), 0);
}

TEST(Variant, CopyIndFollowsReferences) {
  LONG target = 17;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  Variant out;
  // VariantCopyInd dereferences the by-reference LONG, so the result holds the value 17 as plain
  // VT_I4 rather than a pointer.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 17);

  Variant inner = Text(u"deep");
  VARIANT refVariant;
  VariantInit(&refVariant);
  refVariant.vt = VT_BYREF | VT_VARIANT;
  refVariant.pvarVal = &inner;
  // The conversion follows the reference to the inner variant and reads its string.
  EXPECT_EQ(AsText(refVariant), u"deep");
}

TEST(VariantChangeType, NumbersToStrings) {
  struct Case {
    Variant value;
    std::u16string text;
  };
  // CY is a 64-bit integer scaled by 10,000, so 125000 stands for 12.5 and 25000 stands for 2.5.
  CY cy{};
  cy.int64 = 125000;  // 12.5
  Variant currency;
  currency.vt = VT_CY;
  currency.cyVal = cy;
  Variant negativeZero(-0.0);
  // These cases pin the formatting. Large and small doubles switch to exponent form with a
  // two-digit exponent, a third shows 15 significant digits, negative zero prints as "0", true
  // prints as "-1", and an empty variant prints as an empty string.
  const Case cases[] = {
      {Variant(LONG{-42}), u"-42"},
      {Variant(1.5), u"1.5"},
      {Variant(0.1), u"0.1"},
      {Variant(1e21), u"1E+21"},
      {Variant(1e-5), u"1E-05"},
      {Variant(1.0 / 3), u"0.333333333333333"},
      {negativeZero, u"0"},
      {currency, u"12.5"},
      {Variant(true), u"-1"},
      {Variant(), u""},
  };
  for (const Case& c : cases) EXPECT_EQ(AsText(c.value), c.text);
  // VARIANT_ALPHABOOL makes booleans convert to words instead of numbers.
  EXPECT_EQ(AsText(Variant(true), VARIANT_ALPHABOOL), u"True");
  EXPECT_EQ(AsText(Variant(false), VARIANT_ALPHABOOL), u"False");
}

TEST(VariantChangeType, StringsToNumbers) {
  // Surrounding spaces are ignored, and the &H prefix reads the rest as hexadecimal, so FF becomes
  // 255.
  EXPECT_EQ(Convert(Text(u" 12 "), VT_I4).lVal, 12);
  EXPECT_EQ(Convert(Text(u"-7"), VT_I2).iVal, -7);
  EXPECT_EQ(Convert(Text(u"&HFF"), VT_I4).lVal, 255);
  EXPECT_DOUBLE_EQ(Convert(Text(u"2.5e2"), VT_R8).dblVal, 250.0);
  // Text to currency keeps four decimal places, so 1.2345 becomes the scaled integer 12345.
  EXPECT_EQ(Convert(Text(u"1.2345"), VT_CY).cyVal.int64, 12345);
  EXPECT_EQ(Convert(Text(u"True"), VT_BOOL).boolVal, VARIANT_TRUE);
  EXPECT_EQ(Convert(Text(u"0"), VT_BOOL).boolVal, VARIANT_FALSE);
  for (const char16_t* bad : {u"", u"abc", u"12abc", u"1.2.3", u"+"}) {
    Convert(Text(bad), VT_I4, DISP_E_TYPEMISMATCH);
  }
  // 4294967296 is 2^32, beyond any LONG. 256 exceeds the VT_UI1 maximum of 255, and a negative
  // value has no unsigned form.
  Convert(Text(u"4294967296"), VT_I4, DISP_E_OVERFLOW);
  Convert(Text(u"256"), VT_UI1, DISP_E_OVERFLOW);
  Convert(Text(u"-1"), VT_UI4, DISP_E_OVERFLOW);
}

TEST(VariantChangeType, RoundsHalfToEvenAndChecksRanges) {
  struct Case {
    double value;
    LONG expected;
  };
  // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and -0.5 gives 0.
  // 2.4999 is below the half and gives 2.
  for (const Case& c : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{2.4999, 2}, Case{-0.5, 0}}) {
    EXPECT_EQ(Convert(Variant(c.value), VT_I4).lVal, c.expected) << c.value;
  }
  CY cy{};
  cy.int64 = 25000;  // 2.5
  Variant currency;
  currency.vt = VT_CY;
  currency.cyVal = cy;
  EXPECT_EQ(Convert(currency, VT_I4).lVal, 2);
  // 2147483647.5 rounds to the even 2147483648, one past the LONG maximum, so the conversion
  // overflows.
  Convert(Variant(2147483647.5), VT_I4, DISP_E_OVERFLOW);
  Convert(Variant(1e300), VT_CY, DISP_E_OVERFLOW);
  // 300 does not fit a signed byte. The output stays VT_EMPTY, showing that a failed conversion
  // writes nothing.
  EXPECT_EQ(Convert(Variant(LONG{300}), VT_I1, DISP_E_OVERFLOW).vt, VT_EMPTY);
  // Any nonzero number converts to true.
  EXPECT_EQ(Convert(Variant(LONG{-1}), VT_BOOL).boolVal, VARIANT_TRUE);
}

TEST(VariantChangeType, NullEmptyAndErrors) {
  Variant null;
  null.vt = VT_NULL;
  Convert(null, VT_I4, DISP_E_TYPEMISMATCH);
  Convert(null, VT_BSTR, DISP_E_TYPEMISMATCH);
  // VT_NULL has no numeric or text form, but VT_EMPTY converts to 0. VT_VARIANT is not a valid
  // target type.
  EXPECT_EQ(Convert(Variant(), VT_I4).lVal, 0);
  Convert(Variant(), VT_VARIANT, DISP_E_BADVARTYPE);
  // A failed conversion leaves the destination as it was.
  Variant dest(LONG{5});
  const Variant text = Text(u"x");
  EXPECT_EQ(VariantChangeType(&dest, &text, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dest.vt, VT_I4);
  EXPECT_EQ(dest.lVal, 5);
  // In place.
  Variant inPlace = Text(u"9");
  // The source and destination may be the same variant.
  ASSERT_EQ(VariantChangeType(&inPlace, &inPlace, 0, VT_I4), S_OK);
  EXPECT_EQ(inPlace.lVal, 9);
}

TEST(VariantChangeType, DatesAndText) {
  // SYSTEMTIME fields run in order: year, month, day of week, day, hour, minute, second and
  // millisecond.
  SYSTEMTIME st{2026, 12, 0, 15, 16, 5, 9, 0};
  DATE date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
  Variant value;
  value.vt = VT_DATE;
  value.date = date;
  EXPECT_EQ(AsText(value), u"12/15/2026 4:05:09 PM");
  // Dropping the fractional day removes the time, so only the date part is printed. A value of
  // 0.5, half a day, prints as time only.
  value.date = std::trunc(date);
  EXPECT_EQ(AsText(value), u"12/15/2026");
  value.date = 0.5;
  EXPECT_EQ(AsText(value), u"12:00:00 PM");
  // Both the ISO-style text and the US-style text with an AM/PM clock parse to the same DATE.
  EXPECT_DOUBLE_EQ(Convert(Text(u"2026-12-15 16:05:09"), VT_DATE).date, date);
  EXPECT_DOUBLE_EQ(Convert(Text(u"12/15/2026 4:05:09 PM"), VT_DATE).date, date);
  EXPECT_DOUBLE_EQ(Convert(Text(u"2000-01-01"), VT_DATE).date, 36526.0);
  Convert(Text(u"2026-13-01"), VT_DATE, DISP_E_TYPEMISMATCH);
  Convert(Text(u"yesterday"), VT_DATE, DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeType, ByteArraysAndStrings) {
  Variant bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = norva::CreateByteArray("abcd", 4);
  // The bytes are copied into the BSTR unchanged, so its byte length is 4 (two UTF-16 units), and
  // converting back restores the same 4 bytes.
  Variant text = Convert(bytes, VT_BSTR);
  EXPECT_EQ(SysStringByteLen(text.bstrVal), 4u);
  Variant back = Convert(text, VT_ARRAY | VT_UI1);
  ASSERT_EQ(back.parray->rgsabound[0].cElements, 4u);
  EXPECT_EQ(std::memcmp(back.parray->pvData, "abcd", 4), 0);
}

}  // namespace
