// Where a document loads from and saves to: a file path or a stream.
#pragma once

#include <norva/variant.h>

#include <string>
#include <string_view>

#include "xml_parser.h"

namespace norva::xml {

// Reads the bytes of a load source: a path (a string), or an object with
// IStream. A file that cannot be read gives S_FALSE with *failure filled;
// any other kind of source gives E_INVALIDARG.
HRESULT ReadLoadSource(const VARIANT& source, std::string* bytes, ParseFailure* failure);

// Writes bytes to a path (replacing the file) or to an object with IStream.
HRESULT WriteSaveDestination(const VARIANT& destination, std::string_view bytes);

}  // namespace norva::xml
