// Query strings, form bodies and cookie headers.
#include <gtest/gtest.h>
#include <norva/serve/form_decoding.h>
#include <norva/serve/site_paths.h>

namespace {

using norva::serve::NameValueList;

// Each case gives the input, whether '+' means a space, and the expected bytes. A '%' without two
// hex digits after it ("100%", "%zz", "%4") is kept as typed. "%00" yields a real NUL, which is
// why that expectation is built with an explicit length of 2.
TEST(FormDecoding, PercentDecoding) {
  struct Case {
    std::string text;
    bool plus;
    std::string decoded;
  };
  const Case cases[] = {
      {"a+b%20c", true, "a b c"}, {"a+b", false, "a+b"},    {"%C3%A9%e2%82%ac", true, "\xC3\xA9\xE2\x82\xAC"},
      {"100%", true, "100%"},     {"%zz%4", true, "%zz%4"}, {"%00x", true, std::string("\0x", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(norva::serve::PercentDecode(c.text, c.plus), c.decoded) << c.text;
}

TEST(FormDecoding, UrlEncodedPairsKeepTheirOrderAndRepeats) {
  // Pairs come back in input order with repeats kept. The empty segment from "&&" is dropped,
  // "flag" with no '=' gets an empty value, and "=v" gives an empty name.
  EXPECT_EQ(norva::serve::ParseUrlEncoded("a=1&b=x+y&a=%33&&flag&=v&c="),
            (NameValueList{{"a", "1"}, {"b", "x y"}, {"a", "3"}, {"flag", ""}, {"", "v"}, {"c", ""}}));
  // Splitting happens before decoding, so the encoded '&' and '=' end up inside the name and
  // value.
  EXPECT_EQ(norva::serve::ParseUrlEncoded("na%26me=va%3Dlue"), (NameValueList{{"na&me", "va=lue"}}));
  EXPECT_TRUE(norva::serve::ParseUrlEncoded("").empty());
}

TEST(FormDecoding, CookieHeaders) {
  // Cookie values are trimmed, percent-decoded and unquoted, and empty segments are skipped.
  // Unlike the url-encoded parser, a pair with an empty name is dropped.
  EXPECT_EQ(norva::serve::ParseCookieHeader(" a=1;b = x%20y ; c=\"quoted\";;empty=; =nameless"),
            (NameValueList{{"a", "1"}, {"b", "x y"}, {"c", "quoted"}, {"empty", ""}}));
}

TEST(SitePaths, NormalizeStaysInsideTheRoot) {
  struct Case {
    std::string path;
    std::string base;
    bool ok;
    std::string normalized;
  };
  // A relative path resolves against base, and backslashes count as separators. Any ".." above the
  // root, or an embedded NUL, makes Normalize return false, and the output is then not checked.
  const Case cases[] = {
      {"/a/b.asp", "/", true, "/a/b.asp"},
      {"b.asp", "/a/", true, "/a/b.asp"},
      {"../c/./d.inc", "/a/b/", true, "/a/c/d.inc"},
      {"\\x\\y", "/a/", true, "/x/y"},
      {"//a///b/", "/", true, "/a/b"},
      {"", "/a/", true, "/a"},
      {"/", "/a/", true, "/"},
      {"..", "/", false, ""},
      {"/a/../../etc/passwd", "/", false, ""},
      {std::string("a\0b", 3), "/", false, ""},
  };
  for (const Case& c : cases) {
    std::string normalized;
    EXPECT_EQ(norva::serve::SitePaths::Normalize(c.path, c.base, &normalized), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(normalized, c.normalized) << c.path;
    }
  }
  EXPECT_EQ(norva::serve::SitePaths::FolderOf("/a/b.asp"), "/a/");
  EXPECT_EQ(norva::serve::SitePaths::FolderOf("/b.asp"), "/");
}

}  // namespace
