// The character encoding of XML held as bytes (a file or a stream): byte
// order marks, UTF-16 without one, and the encoding the XML declaration names.
#pragma once

#include <string>
#include <string_view>

#include "xml_parser.h"

namespace norva::xml {

// Converts the bytes to UTF-8 text for ParseDocument; false, with failure
// filled, when the declared encoding is unknown.
bool DecodeXmlBytes(std::string_view bytes, std::string* text, ParseFailure* failure);

}  // namespace norva::xml
