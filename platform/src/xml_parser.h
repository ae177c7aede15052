// Parsing of XML text into a pugixml tree, with the well-formedness checks
// pugixml leaves out and without any processing of document type
// declarations.
#pragma once

#include <norva/types.h>

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace norva::xml {

// What a failed load reports through parseError (code 0: no failure).
struct ParseFailure {
  HRESULT code = S_OK;
  std::u16string reason;
  LONG line = 0;
  LONG linepos = 0;
  std::u16string srcText;
};

struct ParsedDocument {
  std::shared_ptr<pugi::xml_document> tree;  // null when the text is not well-formed
  ParseFailure failure;
};

// Parses UTF-8 text (a leading byte order mark is skipped). Whitespace-only
// text between tags is dropped unless preserveWhiteSpace is set. The five
// predefined entities and character references are decoded; a reference to
// any other entity is an error, as DTDs are never processed.
ParsedDocument ParseDocument(std::string_view text, bool preserveWhiteSpace);

// A failure at a byte offset of text, with its line, column and source line.
ParseFailure FailureAt(std::string_view text, std::size_t offset, HRESULT code, std::u16string reason);

}  // namespace norva::xml
