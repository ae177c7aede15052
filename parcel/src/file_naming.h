// How a file part's client path becomes the name it is stored under: the
// base name (the path's last component), its extension, the name with the
// configured prefix and suffix, and the full path inside the upload folder.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>

namespace norva::parcel {

struct ClientFileName {
  std::string baseName;   // no separator of either kind
  std::string extension;  // after the base name's last dot, without it; may be empty
};

// Browsers on Windows once sent the full client path; current ones send the
// bare file name. The base name is what follows the last backslash (the
// whole path when it has none), then what follows the last forward slash of
// that. An empty client path gives E_FAIL.
HRESULT SplitClientPath(std::string_view clientPath, ClientFileName* name);

// The base name with suffix and prefix: the suffix goes before the last dot
// when that dot is not the first character, else at the end; the prefix
// goes in front. "photo.jpg" with "u7_" and "_a" gives "u7_photo_a.jpg",
// ".profile" gives "u7_.profile_a".
std::string StoredName(std::string_view baseName, std::string_view prefix, std::string_view suffix);

// folder, a "/" unless the folder already ends with one, and the name.
std::string PathInFolder(std::string_view folder, std::string_view name);

}  // namespace norva::parcel
