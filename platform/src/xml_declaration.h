// The XML declaration (<?xml version="1.0" ...?>): its pseudo-attributes as
// the text a processing instruction shows, and the rules they follow.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace norva::xml {

enum class DeclaredEncoding {
  kAsIs,  // as the document says
  kOmit,  // left out: the text is Unicode already
  kUtf8,  // "UTF-8", when the document names an encoding: what save writes
};

// The pseudo-attributes as text: version="1.0" encoding="UTF-8".
std::string DeclarationData(pugi::xml_node declaration, DeclaredEncoding encoding);

// Replaces the pseudo-attributes of declaration with those in data; false
// (and nothing changed) when data is not a valid declaration.
bool SetDeclarationData(pugi::xml_node declaration, std::string_view data);

// True when the pseudo-attributes are version, then optionally encoding and
// standalone, with valid values.
bool IsValidDeclaration(pugi::xml_node declaration);

}  // namespace norva::xml
