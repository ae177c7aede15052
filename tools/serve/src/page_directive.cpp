// The page directive: script language and code page.
#include "page_directive.h"

#include <norva/codepage.h>

#include <charconv>

namespace norva::serve {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

void SkipBlanks(std::string_view* text) {
  while (!text->empty() && IsBlank(text->front())) text->remove_prefix(1);
}

// Reads one Name=Value attribute from the front of text.
bool NextAttribute(std::string_view* text, std::string* name, std::string* value, std::string* message) {
  // The name runs to a blank or '=' and is lowered; e.g. from Language = "JScript" CodePage=65001
  // the first call gives language and JScript, the next codepage and 65001. An unquoted value runs
  // to the next blank.
  std::size_t end = 0;
  while (end < text->size() && !IsBlank((*text)[end]) && (*text)[end] != '=') ++end;
  *name = Lower(text->substr(0, end));
  text->remove_prefix(end);
  SkipBlanks(text);
  // An empty name or a missing '=' fails, so bare words are rejected.
  if (name->empty() || text->empty() || text->front() != '=') {
    *message = "the @ directive expects Name=Value attributes";
    return false;
  }
  text->remove_prefix(1);
  SkipBlanks(text);
  if (!text->empty() && (text->front() == '"' || text->front() == '\'')) {
    const char quote = text->front();
    const std::size_t close = text->find(quote, 1);
    if (close == std::string_view::npos) {
      *message = "an attribute value of the @ directive lacks its closing quote";
      return false;
    }
    value->assign(text->substr(1, close - 1));
    text->remove_prefix(close + 1);
    return true;
  }
  end = 0;
  while (end < text->size() && !IsBlank((*text)[end])) ++end;
  value->assign(text->substr(0, end));
  text->remove_prefix(end);
  return true;
}

bool ApplyLanguage(const std::string& value, std::string* message) {
  const std::string language = Lower(value);
  // The language is only checked, not stored: JScript-family names pass, and VBScript gets its own
  // message.
  if (language == "jscript" || language == "javascript" || language == "ecmascript") return true;
  if (language == "vbscript" || language == "vbs") {
    *message = "VBScript pages are not supported: this server runs pages written in JavaScript (JScript)";
  } else {
    *message = "unsupported page language '" + value + "': use JScript or JavaScript";
  }
  return false;
}

bool ApplyCodePage(const std::string& value, PageDirective* directive, std::string* message) {
  UINT codePage = 0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), codePage);
  // The whole value must be a decimal number, so "65001x" fails because end stops short; values
  // below 2, CP_THREAD_ACP and code pages the decoder does not support are refused too.
  if (failure != std::errc() || end != value.data() + value.size() || codePage < 2 || codePage == CP_THREAD_ACP ||
      !norva::IsSupportedCodePage(codePage)) {
    *message = "unsupported code page '" + value + "' in the @ directive";
    return false;
  }
  directive->codePage = codePage;
  return true;
}

}  // namespace

bool ParseDirective(std::string_view text, PageDirective* directive, std::string* message) {
  *directive = PageDirective{};
  SkipBlanks(&text);
  // Attributes may be separated by any blanks; an empty directive succeeds.
  while (!text.empty()) {
    std::string name, value;
    if (!NextAttribute(&text, &name, &value, message)) return false;
    if (name == "language") {
      if (!ApplyLanguage(value, message)) return false;
    } else if (name == "codepage") {
      if (!ApplyCodePage(value, directive, message)) return false;
    } else if (name != "enablesessionstate" && name != "lcid") {
      *message = "unknown attribute '" + name + "' in the @ directive";
      return false;
    }
    SkipBlanks(&text);
  }
  return true;
}

}  // namespace norva::serve
