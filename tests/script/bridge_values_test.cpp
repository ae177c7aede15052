// What scripts see of automation objects: members, the default member,
// collections, enumerators and the conversions in both directions.
#include "script_test_support.h"

#include <norva/automation_date.h>
#include <norva/dispatch.h>

#include <gtest/gtest.h>

namespace {

using scripttest::RunSource;

struct ExpressionCase {
  const char* expression;
  const char* expected;
};

void PrintTo(const ExpressionCase& c, std::ostream* os) { *os << c.expression; }

// Each expression runs in a fresh context with `c`, a new calculator.
class BridgeExpression : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(BridgeExpression, Evaluates) {
  const std::string source =
      std::string("var c = new ActiveXObject(\"NorvaTest.Calculator\");\nreport(") + GetParam().expression + ");\n";
  const auto result = RunSource(source);
  ASSERT_EQ(result.hr, S_OK) << result.error.description;
  ASSERT_EQ(result.reports.size(), 1u);
  EXPECT_EQ(result.reports[0], GetParam().expected);
}

constexpr ExpressionCase kPropertiesAndDefaultMember[] = {
    {"(c.Name = 'abacus', c.Name)", "abacus"},
    {"(c.name = 'lower', c.NAME)", "lower"},
    {"(c.Name = 42, c.Name)", "42"},
    {"(c.Name = 'abacus', String(c))", "abacus"},
    {"(c.Name = 'abacus', '' + c)", "abacus"},
    {"(c.Name = 'abacus', c == 'abacus')", "true"},
    {"(c.Name = '42', +c + 1)", "43"},
    {"typeof c", "function"},
    {"c.NoSuchMember", "undefined"},
    {"typeof c.then", "undefined"},
    {"'Add' in c", "true"},
    {"'NoSuchMember' in c", "false"},
    {"Object.keys(c).length", "0"},
    {"delete c.Add", "false"},
    {"JSON.stringify({a: 1, c: c})", "{\"a\":1}"},
};
INSTANTIATE_TEST_SUITE_P(Properties, BridgeExpression, ::testing::ValuesIn(kPropertiesAndDefaultMember));

constexpr ExpressionCase kMethods[] = {
    {"c.Add(2, 40)", "42"},
    {"c.add('2', 40)", "42"},
    {"(function () { var add = c.Add; return add(1, 2); })()", "3"},
    {"typeof c.Add", "function"},
    {"c.Concat('ab', 1.5)", "ab1.5"},
    {"c.Half('3')", "1.5"},
    {"c.IsPositive(-1)", "false"},
    {"typeof c.IsPositive(5)", "boolean"},
    {"c.Describe(1)", "vt=3 alone"},
    {"c.Describe(-2147483648)", "vt=3 alone"},
    {"c.Describe(2147483648)", "vt=5 alone"},
    {"c.Describe(2.5)", "vt=5 alone"},
    {"c.Describe(-0)", "vt=5 alone"},
    {"c.Describe('x', true)", "vt=8 with more"},
    {"c.Describe(true)", "vt=11 alone"},
    {"c.Describe(null)", "vt=1 alone"},
    {"c.Describe(undefined)", "vt=0 alone"},
    {"c.Describe(c)", "vt=9 alone"},
    {"c.Describe(new Date())", "vt=7 alone"},
    {"c.Describe([1, 'two'])", "vt=8204 alone"},
    {"c.Describe(c.Numbers(2))", "vt=8204 alone"},
    {"c.Describe(new Uint8Array(2))", "vt=8209 alone"},
    {"c.Describe(new ArrayBuffer(2))", "vt=8209 alone"},
};
INSTANTIATE_TEST_SUITE_P(Methods, BridgeExpression, ::testing::ValuesIn(kMethods));

constexpr ExpressionCase kCollections[] = {
    {"c.Words('beta')", "2"},
    {"c.Words(3)", "gamma"},
    {"c.Words.Item(1)", "alpha"},
    {"c.Words.item(2)", "beta"},
    {"c.Words.Count", "3"},
    {"c.Words.gamma", "3"},
    {"typeof c.Words.Item", "function"},
    {"c.Words._NewEnum", "null"},
    {"(function () { var e = new Enumerator(c.Words), out = [];"
     " for (; !e.atEnd(); e.moveNext()) out.push(e.item()); return out.join(','); })()",
     "alpha,beta,gamma"},
    {"(function () { var e = new Enumerator(c.Words); e.moveNext(); e.moveNext(); e.moveNext();"
     " var end = e.atEnd() + '/' + e.item(); e.moveFirst(); return end + '/' + e.item(); })()",
     "true/undefined/alpha"},
    {"(function () { var e = new Enumerator([1, 'b']), out = [];"
     " for (; !e.atEnd(); e.moveNext()) out.push(e.item()); return out.join(','); })()",
     "1,b"},
    {"(function () { var e = new Enumerator(c.Numbers(3)), sum = 0;"
     " for (; !e.atEnd(); e.moveNext()) sum += e.item(); return sum; })()",
     "6"},
    {"new Enumerator().atEnd()", "true"},
};
INSTANTIATE_TEST_SUITE_P(Collections, BridgeExpression, ::testing::ValuesIn(kCollections));

constexpr ExpressionCase kBytes[] = {
    {"(function () { var r = c.Reverse(new Uint8Array([0, 1, 0x7f, 0x80, 0xff, 0]));"
     " return (r instanceof Uint8Array) + ':' + Array.prototype.join.call(r, ','); })()",
     "true:0,255,128,127,1,0"},
    {"Array.prototype.join.call(c.Reverse(new Uint8Array([1, 2, 3]).buffer), ',')", "3,2,1"},
    {"Array.prototype.join.call(c.Reverse(new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4)), ',')", "3,2,1"},
    {"c.Reverse(new Uint8Array(0)).length", "0"},
    {"(function () { var a = new Uint8Array(256); for (var i = 0; i < 256; i++) a[i] = i;"
     " var r = c.Reverse(c.Reverse(a)); for (i = 0; i < 256; i++) if (r[i] !== i) return 'differs at ' + i;"
     " return r.length; })()",
     "256"},
    {"new VBArray(c.Reverse(new Uint8Array([1, 2]))).toArray().join(',')", "2,1"},
};
INSTANTIATE_TEST_SUITE_P(Bytes, BridgeExpression, ::testing::ValuesIn(kBytes));

constexpr ExpressionCase kDatesAndCurrency[] = {
    {"(function () { var d = c.MakeDate(2024, 2, 29); return (d instanceof Date) + ' ' + d.getFullYear() + '-' +"
     " (d.getMonth() + 1) + '-' + d.getDate() + ' ' + d.getHours() + ':' + d.getMinutes(); })()",
     "true 2024-2-29 0:0"},
    {"c.MakeDate(1899, 12, 30).getDate()", "30"},
    {"c.MakeDate(1850, 7, 4).getFullYear()", "1850"},
    {"c.Half(new Date(2024, 1, 29, 12, 0, 0)) * 2", "45351.5"},
    {"c.Half(c.MakeDate(2000, 1, 1)) * 2", "36526"},
    {"(c.Price = 12.3456, c.Price)", "12.3456"},
    {"(c.Price = '1.5', c.Price)", "1.5"},
    {"(c.Price = -0.0001, c.Price)", "-0.0001"},
    {"(c.Price = 3, typeof c.Price)", "number"},
};
INSTANTIATE_TEST_SUITE_P(DatesAndCurrency, BridgeExpression, ::testing::ValuesIn(kDatesAndCurrency));

constexpr ExpressionCase kSafeArrays[] = {
    {"new VBArray(c.Numbers(3)).toArray().join(',')", "1,2,3"},
    {"c.Numbers(3).toArray().length", "3"},
    {"c.Numbers(3) instanceof VBArray", "true"},
    {"new VBArray(c.Numbers(3)).ubound()", "2"},
    {"new VBArray(c.Numbers(3)).ubound(1)", "2"},
    {"new VBArray(c.Numbers(3)).lbound()", "0"},
    {"new VBArray(c.Numbers(3)).getItem(1)", "2"},
    {"new VBArray(c.Numbers(3)).dimensions()", "1"},
    {"new VBArray(c.Numbers(0)).toArray().length", "0"},
    {"new VBArray([1, 'x', [2]]).toArray().join('|')", "1|x|[object Object]"},
};
INSTANTIATE_TEST_SUITE_P(SafeArrays, BridgeExpression, ::testing::ValuesIn(kSafeArrays));

constexpr ExpressionCase kStrings[] = {
    {"c.Concat('\\u00e9\\ud83d\\ude00', '\\u4e2d')", "\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD"},
    {"c.Concat('\xC3\xA9\xF0\x9F\x98\x80', '\xE4\xB8\xAD')", "\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD"},
    {"c.Concat('\\u00e9\\ud83d\\ude00', '').length", "3"},
    {"c.Concat('\\ud83d\\ude00', '').charCodeAt(1)", "56832"},
    {"c.Concat('a\\u0000b', '').length", "3"},
};
INSTANTIATE_TEST_SUITE_P(Strings, BridgeExpression, ::testing::ValuesIn(kStrings));

// Text crosses into the object and back unchanged, whichever side made it.
TEST(BridgeStrings, NonBmpTextReachesTheObjectAsUtf16) {
  // The calculator is created outside the script so the test can read its properties directly
  // after the run.
  norva::ComPtr<IDispatch> calculator = scripttest::CreateCalculator();
  // The script builds the string from escapes: one BMP character plus a surrogate pair, so the
  // object must receive them as UTF-16.
  const auto result = RunSource("calc.Name = 'a\\u00e9\\ud83d\\ude00';", [&](norva::script::Context& context) {
    context.SetGlobalObject("calc", calculator.Get());
  });
  ASSERT_EQ(result.hr, S_OK) << result.error.description;
  norva::Variant name;
  // The object is read by name from C++, not through the script, so this checks what the object
  // actually stored.
  ASSERT_EQ(norva::InvokeByName(calculator.Get(), u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
  // Both sides are compared as UTF-16, so the pair must arrive as one non-BMP code point, not as
  // two separately converted halves.
  EXPECT_EQ(norva::BstrView(name.bstrVal), u"a\u00e9\U0001F600");

  // The opposite direction: C++ writes a non-BMP character plus an ASCII letter, and a second run
  // reads it back.
  norva::Variant text(std::u16string_view(u"\U0001F600x"));
  ASSERT_EQ(norva::InvokeByName(calculator.Get(), u"Name", DISPATCH_PROPERTYPUT,
                                std::span<const VARIANT>(static_cast<VARIANT*>(&text), 1), nullptr),
            S_OK);
  const auto read =
      RunSource("var n = calc.Name; report(n.length + ' ' + n.charCodeAt(0) + ' ' + n.charCodeAt(1));",
                [&](norva::script::Context& context) { context.SetGlobalObject("calc", calculator.Get()); });
  ASSERT_EQ(read.reports.size(), 1u);
  // Length 3 is two surrogate units plus "x"; 55357 and 56832 are the high and low halves of the
  // pair.
  EXPECT_EQ(read.reports[0], "3 55357 56832");
}

// A JavaScript Date arrives as the automation date of the same local time.
TEST(BridgeDates, DateArrivesAsLocalAutomationDate) {
  norva::ComPtr<IDispatch> calculator = scripttest::CreateCalculator();
  // JavaScript months start at zero, so this is 2 January; it is assigned to Name, a text
  // property, so the object converts the date.
  const auto result = RunSource("calc.Name = new Date(2000, 0, 2, 12, 30, 15);", [&](norva::script::Context& context) {
    context.SetGlobalObject("calc", calculator.Get());
  });
  ASSERT_EQ(result.hr, S_OK) << result.error.description;
  // SYSTEMTIME field order: year, month (one-based), day of week (ignored here), day, hour,
  // minute, second, milliseconds.
  SYSTEMTIME time{2000, 1, 0, 2, 12, 30, 15, 0};
  norva::Variant expected;
  expected.vt = VT_DATE;
  ASSERT_TRUE(SystemTimeToVariantTime(&time, &expected.date));
  // The expected value goes through the same automation date-to-text conversion, so the test does
  // not hard-code a date format.
  ASSERT_EQ(VariantChangeType(&expected, &expected, 0, VT_BSTR), S_OK);
  norva::Variant name;
  ASSERT_EQ(norva::InvokeByName(calculator.Get(), u"Name", DISPATCH_PROPERTYGET, {}, &name), S_OK);
  EXPECT_EQ(norva::BstrView(name.bstrVal), norva::BstrView(expected.bstrVal));
}

}  // namespace
