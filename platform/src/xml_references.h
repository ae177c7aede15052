// Decoding of character references and the five predefined entity
// references in text and attribute values.
#pragma once

#include <string>
#include <string_view>

namespace norva::xml {

struct ReferenceError {
  std::size_t offset = 0;  // of the '&' in the raw text
  std::u16string reason;
};

// Writes raw with its references replaced into *decoded. Fails on a bare
// '&', on a reference to a character XML does not allow, and on a reference
// to any other entity: entities declared in a DTD are never expanded.
bool DecodeReferences(std::string_view raw, std::string* decoded, ReferenceError* error);

}  // namespace norva::xml
