// The program text of a page and its line map.
#include "script_emitter.h"

#include <cstdio>

namespace norva::serve {
namespace {

// Every literal and every expression becomes a call of this form.
constexpr std::string_view kWriteStart = "Response.Write(";

// The escape for one byte of a string literal, or empty when it stands as it is.
std::string_view EscapeOf(unsigned char c, char (&buffer)[8]) {
  switch (c) {
    case '\\':
      return "\\\\";
    case '"':
      return "\\\"";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  // Other control bytes become \xNN, e.g. 0x01 gives "\x01". Bytes from 0x80 upward stand as they
  // are.
  if (c < 0x20 || c == 0x7F) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    return buffer;
  }
  return {};
}

}  // namespace

ScriptEmitter::ScriptEmitter(TranslatedPage* page) : page_(page) {
  page_->script.clear();
  page_->lines.assign(1, SourceLine{0, 1});
}

void ScriptEmitter::MoveTo(int file, int line) {
  file_ = file;
  line_ = line;
  // A program line that already holds text is closed and a new one started. An empty one only has
  // its mapping rewritten, so no blank program lines pile up.
  if (!lineEmpty_) {
    page_->script.push_back('\n');
    page_->lines.push_back(SourceLine{file_, line_});
    lineEmpty_ = true;
    return;
  }
  page_->lines.back() = SourceLine{file_, line_};
}

void ScriptEmitter::NewProgramLine() {
  page_->lines.push_back(SourceLine{file_, line_});
  lineEmpty_ = true;
}

void ScriptEmitter::Append(std::string_view text) {
  if (text.empty()) return;
  page_->script.append(text);
  lineEmpty_ = false;
}

std::size_t ScriptEmitter::LineBreakAt(std::string_view text, std::size_t i, bool* sourceBreak) {
  *sourceBreak = true;
  // Returns the break's length: 1 for "\n" or a lone "\r", 2 for "\r\n", 3 for U+2028 or U+2029.
  // The last two end a program line but not a source line.
  if (text[i] == '\n') return 1;
  if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  // U+2028 and U+2029 in UTF-8.
  if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size() &&
      static_cast<unsigned char>(text[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
    *sourceBreak = false;
    return 3;
  }
  return 0;
}

void ScriptEmitter::Code(std::string_view code) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < code.size();) {
    bool sourceBreak = false;
    const std::size_t length = LineBreakAt(code, i, &sourceBreak);
    if (length == 0) {
      ++i;
      continue;
    }
    // The text up to and including the break stays on the current program line. The next program
    // line maps to the following source line.
    Append(code.substr(start, i + length - start));
    if (sourceBreak) ++line_;
    NewProgramLine();
    i += length;
    start = i;
  }
  Append(code.substr(start));
}

void ScriptEmitter::EndCode() {
  // Forces a break so the next output starts a program line of its own.
  page_->script.push_back('\n');
  NewProgramLine();
}

void ScriptEmitter::Literal(std::string_view text) {
  if (text.empty()) return;
  Append(kWriteStart);
  page_->script.push_back('"');
  char buffer[8];
  for (std::size_t i = 0; i < text.size();) {
    bool sourceBreak = false;
    const std::size_t length = LineBreakAt(text, i, &sourceBreak);
    if (length > 0 && !sourceBreak) {
      page_->script.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += length;
      continue;
    }
    if (length > 0) {
      // "\r\n" becomes the four characters \r\n. A single "\n" or "\r" goes through EscapeOf.
      page_->script.append(length == 2 ? "\\r\\n" : EscapeOf(static_cast<unsigned char>(text[i]), buffer));
      i += length;
      // A break at the very end needs no continuation; the code after the loop handles it.
      if (i == text.size()) break;
      // A backslash before the break continues the literal on the next line.
      page_->script.append("\\\n");
      ++line_;
      NewProgramLine();
      // The new program line already holds the rest of the literal, so it does not count as empty.
      lineEmpty_ = false;
      continue;
    }
    const std::string_view escape = EscapeOf(static_cast<unsigned char>(text[i]), buffer);
    if (escape.empty())
      page_->script.push_back(text[i]);
    else
      page_->script.append(escape);
    ++i;
  }
  page_->script.append("\");");
  // A break that ended the text ends the program line too.
  if (text.back() == '\n' || text.back() == '\r') {
    page_->script.push_back('\n');
    ++line_;
    NewProgramLine();
  }
}

void ScriptEmitter::Expression(std::string_view expression) {
  Append(kWriteStart);
  // This parenthesis and the call's own make the closing "))".
  page_->script.push_back('(');
  Code(expression);
  Append("));");
}

void ScriptEmitter::Skip(std::string_view text) {
  // Counts only source line breaks, then moves once, and only if the line number changed.
  int line = line_;
  for (std::size_t i = 0; i < text.size();) {
    bool sourceBreak = false;
    const std::size_t length = LineBreakAt(text, i, &sourceBreak);
    if (length == 0) {
      ++i;
      continue;
    }
    if (sourceBreak) ++line;
    i += length;
  }
  if (line != line_) MoveTo(file_, line);
}

}  // namespace norva::serve
