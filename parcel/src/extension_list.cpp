// Reading and applying the extension list.
#include "extension_list.h"

#include "ascii_text.h"

#include <algorithm>
#include <new>

namespace norva::parcel {
namespace {

// Only spaces are trimmed: " jpg\t" keeps its tab and never matches "jpg"; an item of spaces alone
// becomes empty.
std::string_view TrimSpaces(std::string_view item) {
  const std::size_t first = item.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return item.substr(first, item.find_last_not_of(' ') - first + 1);
}

}  // namespace

HRESULT ExtensionList::Add(std::string_view list) {
  try {
    while (true) {
      const std::size_t comma = list.find(',');
      const std::string_view item = TrimSpaces(list.substr(0, comma));
      // "gif, *" ends with an empty list, which allows every extension, even ones added by earlier
      // calls.
      if (!item.empty() && item.front() == '*') {
        entries_.clear();
        return S_OK;
      }
      if (!item.empty()) entries_.emplace_back(item);
      // A trailing comma leaves an empty last item, skipped above.
      if (comma == std::string_view::npos) return S_OK;
      list.remove_prefix(comma + 1);
    }
  } catch (const std::bad_alloc&) {
    // Entries appended before the failure are not kept, so after it every extension is allowed.
    entries_.clear();
    return E_OUTOFMEMORY;
  }
}

bool ExtensionList::Allows(std::string_view extension, bool rejectEmpty) const {
  if (extension.empty()) return !rejectEmpty;
  // An empty list places no limit on non-empty extensions.
  if (entries_.empty()) return true;
  return std::ranges::any_of(
      entries_, [&](const std::string& entry) { return EqualsIgnoringAsciiCase(std::string_view(entry), extension); });
}

}  // namespace norva::parcel
