// Writes the JavaScript program of a page and the origin of each of its
// lines. Line breaks are counted as the engine counts them (LF, CR LF, a lone
// CR, U+2028 and U+2029), source lines as editors do (the same without the
// two Unicode separators).
#pragma once

#include <norva/serve/page_compiler.h>

#include <string_view>

namespace norva::serve {

class ScriptEmitter {
 public:
  // Starts the program of page, which must be empty.
  explicit ScriptEmitter(TranslatedPage* page);

  // The next text comes from this file and line; a program line already
  // holding text is ended first, so that each line has one origin.
  void MoveTo(int file, int line);
  int Line() const { return line_; }

  // Copies code as it is.
  void Code(std::string_view code);
  // Ends the statement after a code block with a line break, so that a
  // trailing comment or a missing semicolon cannot swallow what follows.
  void EndCode();
  // Response.Write("text"); one string literal whose line breaks continue on
  // the next program line.
  void Literal(std::string_view text);
  // Response.Write((expression));
  void Expression(std::string_view expression);
  // Source text that produces no code (a directive): only its lines count.
  void Skip(std::string_view text);

 private:
  void NewProgramLine();
  void Append(std::string_view text);
  // The length of the line break starting at text[i] (0 when none) and
  // whether editors count it as one.
  static std::size_t LineBreakAt(std::string_view text, std::size_t i, bool* sourceBreak);

  TranslatedPage* page_;
  int file_ = 0;
  int line_ = 1;
  bool lineEmpty_ = true;
};

}  // namespace norva::serve
