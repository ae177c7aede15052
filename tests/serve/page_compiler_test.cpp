// The page compiler: literal text, expressions, code, directives, includes
// and the line map back to the page files.
#include <gtest/gtest.h>
#include <norva/serve/page_compiler.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using norva::serve::SitePaths;
using norva::serve::TranslatedPage;
using norva::serve::TranslatePage;
using norva::serve::TranslationError;

class PageCompiler : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in pattern in place, so root_ takes the created folder's name. Each
    // test gets its own site, which TearDown removes.
    char pattern[] = "/tmp/norva-page-compiler-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_TRUE(site_.Open(root_));
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes the bytes exactly as given in binary mode, creating folders on the way. This lets tests
  // put CR, byte-order marks and non-UTF-8 bytes into pages.
  void Write(const std::string& relative, const std::string& content) {
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  TranslatedPage Translate(const std::string& page) {
    TranslatedPage translated;
    TranslationError error;
    // Expects success and prints the error's file and line otherwise. The result is returned even
    // on failure.
    EXPECT_TRUE(TranslatePage(site_, page, &translated, &error))
        << error.file << ":" << error.line << " " << error.message;
    return translated;
  }

  TranslationError Refuse(const std::string& page) {
    TranslatedPage translated;
    TranslationError error;
    // The inverse of Translate: it expects a refusal, prints the script if translation
    // unexpectedly succeeded, and returns the error for the test to check.
    EXPECT_FALSE(TranslatePage(site_, page, &translated, &error)) << translated.script;
    return error;
  }

  // The program line holding marker and where it came from, as "file:line".
  static std::string OriginOf(const TranslatedPage& page, const std::string& marker) {
    const std::size_t at = page.script.find(marker);
    if (at == std::string::npos) return "missing";
    int line = 1;
    for (std::size_t i = 0; i < at; ++i)
      if (page.script[i] == '\n') ++line;
    const auto* origin = page.Origin(line);
    if (!origin) return "unmapped";
    return page.files[static_cast<std::size_t>(origin->file)].virtualPath + ":" + std::to_string(origin->line);
  }

  std::string root_;
  SitePaths site_;
};

TEST_F(PageCompiler, LiteralTextBecomesEscapedStringLiterals) {
  struct Case {
    std::string page;
    std::string script;
  };
  const Case cases[] = {
      {"plain", "Response.Write(\"plain\");"},
      {"a \"quoted\" \\ back", "Response.Write(\"a \\\"quoted\\\" \\\\ back\");"},
      {"tab\there\x01\x7F", "Response.Write(\"tab\\there\\x01\\x7F\");"},
      {"sep\xE2\x80\xA8para\xE2\x80\xA9", "Response.Write(\"sep\\u2028para\\u2029\");"},
      {"one\ntwo", "Response.Write(\"one\\n\\\ntwo\");"},
      {"one\r\ntwo\r\n", "Response.Write(\"one\\r\\n\\\ntwo\\r\\n\");\n"},
      {"caf\xC3\xA9", "Response.Write(\"caf\xC3\xA9\");"},
      {"\xEF\xBB\xBFno bom", "Response.Write(\"no bom\");"},
      {"<%= 1 + 2 %>", "Response.Write(( 1 + 2 ));"},
      {"a<% x() %>b", "Response.Write(\"a\"); x() \nResponse.Write(\"b\");"},
      {"<!-- plain comment -->", "Response.Write(\"<!-- plain comment -->\");"},
      {"<%@ Language=\"JScript\" %>x", "Response.Write(\"x\");"},
  };
  for (const Case& c : cases) {
    Write("page.asp", c.page);
    EXPECT_EQ(Translate("/page.asp").script, c.script) << c.page;
  }
}

TEST_F(PageCompiler, EveryProgramLineMapsToItsPageLine) {
  Write("page.asp",
        "<%@ Language=JScript %>\n"        // 1
        "<html>\n"                         // 2
        "<% var a = 1;\n"                  // 3
        "   var b = 2; // mark-b\n"        // 4
        "%><p><%= a +\n"                   // 5
        "  b /*mark-expr*/ %></p>\n"       // 6
        "<% mark_c(); %>\r\n"              // 7
        "text\rmore <% mark_d() %>\n"      // 8, 9 (a lone CR breaks the line)
        "<% if (a) %>x<% mark_e() %>\n");  // 10
  const TranslatedPage page = Translate("/page.asp");
  EXPECT_EQ(OriginOf(page, "var a"), "/page.asp:3");
  EXPECT_EQ(OriginOf(page, "mark-b"), "/page.asp:4");
  EXPECT_EQ(OriginOf(page, "<p>"), "/page.asp:5");
  EXPECT_EQ(OriginOf(page, "mark-expr"), "/page.asp:6");
  EXPECT_EQ(OriginOf(page, "mark_c"), "/page.asp:7");
  EXPECT_EQ(OriginOf(page, "mark_d"), "/page.asp:9");
  EXPECT_EQ(OriginOf(page, "mark_e"), "/page.asp:10");
  // The line map holds exactly one entry per program line, so its size is the newline count plus
  // one.
  EXPECT_EQ(page.lines.size(), static_cast<std::size_t>(std::count(page.script.begin(), page.script.end(), '\n') + 1));
}

TEST_F(PageCompiler, IncludesAreInlinedWithTheirOwnLineNumbers) {
  Write("lib/common.inc", "<%\nfunction helper() { mark_helper(); }\n%>\n");
  Write("lib/nested.inc", "<!-- #include file=\"common.inc\" -->\n<% mark_nested() %>");
  // A "virtual" include resolves from the site root and a "file" include from the including file's
  // folder. The keyword may be upper case and the quotes single.
  Write("sub/page.asp",
        "first\n"
        "<!-- #include virtual=\"/lib/nested.inc\" -->\n"
        "<!--#INCLUDE FILE='../lib/common.inc'-->\n"
        "<% mark_after() %>\n");
  const TranslatedPage page = Translate("/sub/page.asp");
  EXPECT_EQ(OriginOf(page, "mark_helper"), "/lib/common.inc:2");
  EXPECT_EQ(OriginOf(page, "mark_nested"), "/lib/nested.inc:2");
  EXPECT_EQ(OriginOf(page, "mark_after"), "/sub/page.asp:4");
  // common.inc is included twice, yet page.files holds 3 entries, so each file is listed once,
  // with the requested page first.
  ASSERT_EQ(page.files.size(), 3u);
  EXPECT_EQ(page.files[0].virtualPath, "/sub/page.asp");
  // No include directive text survives in the generated script.
  EXPECT_EQ(page.script.find("#include"), std::string::npos);
}

TEST_F(PageCompiler, DirectiveSetsTheCodePageAndDecodesTheFiles) {
  // CODEPAGE in the directive is kept on the page, and the file's bytes are converted from that
  // code page. The page's single non-ASCII byte therefore shows up in the script as the two-byte
  // sequence checked below.
  Write("latin.asp", "<%@ LANGUAGE=\"JavaScript\" CODEPAGE=1252 %>caf\xE9");
  const TranslatedPage page = Translate("/latin.asp");
  EXPECT_EQ(page.codePage, 1252u);
  EXPECT_NE(page.script.find("caf\xC3\xA9"), std::string::npos) << page.script;
}

TEST_F(PageCompiler, RefusesWhatCannotBeServed) {
  struct Case {
    std::string page;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"<%@ Language=VBScript %>", 1, "VBScript pages are not supported"},
      {"<%@ Language=Perl %>", 1, "unsupported page language"},
      {"<%@ CodePage=12345 %>", 1, "unsupported code page"},
      {"<% x() %>\n<%@ CodePage=65001 %>", 2, "must be the first"},
      {"a\n\n<% unfinished", 3, "not closed"},
      {"<!-- #include file=\"../outside.inc\" -->", 1, "outside the site folder"},
      {"\n<!-- #include virtual=\"/missing.inc\" -->", 2, "does not exist"},
  };
  for (const Case& c : cases) {
    Write("bad.asp", c.page);
    const TranslationError error = Refuse("/bad.asp");
    EXPECT_EQ(error.line, c.line) << c.page;
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.page << " -> " << error.message;
  }
  // A page that is not there gets this exact message, with no line to point at.
  EXPECT_EQ(Refuse("/nothing.asp").message, "the page does not exist");
}

TEST_F(PageCompiler, AnIncludeCycleIsReportedInTheIncludingFile) {
  Write("self.inc", "<!-- #include file=\"other.inc\" -->");
  Write("other.inc", "x\n<!-- #include file=\"self.inc\" -->");
  Write("page.asp", "<!-- #include file=\"self.inc\" -->");
  const TranslationError error = Refuse("/page.asp");
  EXPECT_EQ(error.file, "/other.inc");
  EXPECT_EQ(error.line, 2);
}

}  // namespace
