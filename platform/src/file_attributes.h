// Win32 file attributes derived from a file's status and name.
#pragma once

#include <norva/types.h>

#include <string_view>

#include <sys/stat.h>

namespace norva::files {

// Read-only: the owner may not write. Links carry no permissions of their own.
bool IsReadOnly(const struct stat& status);

// Hidden: the name begins with a dot ("." and ".." themselves are not hidden).
bool IsHiddenName(std::string_view name);

// The attributes of an lstat result for an entry with the given final name.
DWORD AttributesFromStat(const struct stat& status, std::string_view name);

// The final component of a path, ignoring trailing separators.
std::string_view FinalName(std::string_view path);

}  // namespace norva::files
