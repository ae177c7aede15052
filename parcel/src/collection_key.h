// How the two collections read the key of Item: a name (a string) or a
// position counted from 1 (a 2- or 4-byte integer, or a reference to a
// VARIANT holding a 4-byte integer). Anything else is refused.
#pragma once

#include <norva/variant.h>

#include <string_view>

namespace norva::parcel {

struct CollectionKey {
  enum class Kind { kName, kPosition, kInvalid };
  Kind kind = Kind::kInvalid;
  std::u16string_view name;  // for kName
  LONG position = 0;         // for kPosition
};

// A null string is invalid; the position is not checked against a count.
CollectionKey ReadCollectionKey(const VARIANT& key);

// Whether position (from 1) names one of count entries.
constexpr bool IsValidPosition(LONG position, std::size_t count) {
  return position >= 1 && static_cast<std::size_t>(position) <= count;
}

}  // namespace norva::parcel
