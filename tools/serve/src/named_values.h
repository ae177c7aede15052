// Values stored under names compared without case, as Session and
// Application keep them. Not synchronized: the owner locks.
#pragma once

#include <norva/variant.h>

#include <map>
#include <string>
#include <string_view>

namespace norva::serve {

class NamedValues {
 public:
  // A copy of the value; VT_EMPTY when the name is unknown.
  HRESULT Get(std::u16string_view name, VARIANT* value) const;
  // Stores a copy (by-reference values are followed; objects are shared).
  HRESULT Put(std::u16string_view name, const VARIANT& value);
  // Hands every value out and leaves the store empty, so that the caller can
  // release them outside its lock.
  std::map<std::u16string, norva::Variant> TakeAll();

 private:
  std::map<std::u16string, norva::Variant> values_;  // by folded name
};

}  // namespace norva::serve
