// Client paths, stored names and full paths.
#include "file_naming.h"

namespace norva::parcel {

HRESULT SplitClientPath(std::string_view clientPath, ClientFileName* name) {
  // Nothing is written to name on this failure.
  if (clientPath.empty()) return E_FAIL;
  std::string_view base = clientPath;
  // "C:\docs\a/b.txt" becomes "a/b.txt" here and "b.txt" after the slash.
  if (const std::size_t backslash = base.rfind('\\'); backslash != std::string_view::npos)
    base.remove_prefix(backslash + 1);
  if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  // The dot is searched in the base name alone, so a dotted folder does not count:
  // "archive.tar.gz" gives "gz", "notes." gives an empty extension.
  const std::size_t dot = base.rfind('.');
  name->baseName = std::string(base);
  name->extension = dot == std::string_view::npos ? std::string() : std::string(base.substr(dot + 1));
  return S_OK;
}

std::string StoredName(std::string_view baseName, std::string_view prefix, std::string_view suffix) {
  std::string name(prefix);
  const std::size_t dot = baseName.rfind('.');
  // With an empty suffix, or no dot, or a dot at position 0, the name is prefix, base name and
  // suffix in that order.
  if (!suffix.empty() && dot != std::string_view::npos && dot >= 1) {
    name.append(baseName.substr(0, dot)).append(suffix).append(baseName.substr(dot));
  } else {
    name.append(baseName).append(suffix);
  }
  return name;
}

std::string PathInFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder gives the bare name, a path relative to the current directory.
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

}  // namespace norva::parcel
