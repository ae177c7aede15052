// The upload folder as the quota sees it: created on demand (one level) and
// measured by the bytes of the files directly in it.
#pragma once

#include <norva/types.h>

#include <string>

namespace norva::parcel {

// E_INVALIDARG for an empty folder text; S_OK when the path exists (whatever
// it names); else creates that one directory, its parent must exist. A
// system error comes back as an HRESULT.
HRESULT EnsureUploadFolder(const std::string& folder);

// Sums the low 32 bits of the size of every entry directly in folder that is
// neither a directory nor hidden nor a system file; sub-folders are not
// entered. A folder that is missing or cannot be read gives the system error.
HRESULT MeasureUsedSpace(const std::string& folder, LONGLONG* used);

}  // namespace norva::parcel
