// Recursive deletion of a file or a directory tree.
#pragma once

#include <norva/types.h>

#include <string>

namespace norva::hosting {

// Deletes path (a directory with everything in it when isDirectory), after
// clearing read-only attributes. Entries named like "name.{GUID}" are left in
// place, so their directory cannot be removed. A path that is not there
// counts as deleted. Paths of 31997 characters or more, and entry names that
// do not fit the room left, give E_OUTOFMEMORY.
HRESULT DeleteTree(const std::string& path, bool isDirectory);

}  // namespace norva::hosting
