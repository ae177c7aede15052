// Serialises nodes to markup that always parses back: characters XML 1.0
// forbids are dropped, and text that would end a comment, CDATA section or
// processing instruction early is split or spaced apart.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "xml_declaration.h"

namespace norva::xml {

// The markup of node, or of attribute when given (name="value"). A
// document's top-level nodes are each followed by "\r\n".
std::string WriteMarkup(pugi::xml_node node, pugi::xml_attribute attribute, DeclaredEncoding encoding);

}  // namespace norva::xml
