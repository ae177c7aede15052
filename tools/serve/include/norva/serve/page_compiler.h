// Turns a page (.asp: HTML with <% code %>, <%= expression %>, an optional
// <%@ ... %> directive and <!-- #include file|virtual="..." --> lines) into
// one JavaScript program. Literal HTML becomes Response.Write("...") calls,
// expressions Response.Write((...)), code is copied as it is. Every line of
// the program is mapped back to the file and line it came from, so errors
// name the page (or include) and its line.
#pragma once

#include <norva/serve/site_paths.h>
#include <norva/types.h>

#include <string>
#include <vector>

namespace norva::serve {

// A file the page was built from: the page itself first, then its includes.
struct PageFile {
  std::string virtualPath;
  std::string physicalPath;  // the real path
};

// Where a line of the program came from.
struct SourceLine {
  int file = 0;  // index into TranslatedPage::files
  int line = 0;  // 1-based
};

struct TranslatedPage {
  std::string script;             // UTF-8 JavaScript
  std::vector<SourceLine> lines;  // lines[i] is the origin of program line i + 1
  std::vector<PageFile> files;
  UINT codePage = 0;  // from the directive; 0 when it names none

  // The origin of a 1-based program line; null when out of range.
  const SourceLine* Origin(int scriptLine) const;
};

struct TranslationError {
  std::string file;  // virtual path
  int line = 0;
  std::string message;
};

// Reads and translates the page at a normalized virtual path. Files are read
// as UTF-8 (a byte order mark is dropped) unless the directive names another
// code page, which then applies to the page and its includes. Fails with a
// description for: a missing or unreadable file, an include outside the
// folder or in a cycle, an unterminated <% block, a directive that is not
// the page's first block, a language other than JavaScript/JScript, an
// unsupported code page.
bool TranslatePage(const SitePaths& site, const std::string& virtualPath, TranslatedPage* page,
                   TranslationError* error);

}  // namespace norva::serve
