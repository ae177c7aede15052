// The file extensions an upload accepts, as set through FileExtensionList:
// a comma-separated list that successive assignments add to, where an item
// beginning with '*' allows every extension again.
#pragma once

#include <norva/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace norva::parcel {

class ExtensionList {
 public:
  // Appends the items of a comma-separated list: each item loses leading and
  // trailing spaces (tabs stay), empty items are skipped, and an item that
  // begins with '*' empties the list and ends the reading. Running out of
  // memory empties the list and gives E_OUTOFMEMORY.
  HRESULT Add(std::string_view list);
  void Clear() { entries_.clear(); }

  // Whether a file with this extension (the text after the base name's last
  // dot) may be saved: an empty extension only when rejectEmpty is false;
  // any other one when the list is empty or holds it, compared without
  // regard to the case of ASCII letters. Entries keep any dot they were
  // written with, so ".jpg" never matches.
  bool Allows(std::string_view extension, bool rejectEmpty) const;

  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

}  // namespace norva::parcel
