// The enumerator the collections hand out from _NewEnum: a standard variant
// enumerator over its own copy of the items, with the argument checks
// scripts' hosts expect (no zero counts, and a fetched count whenever more
// than one item is asked for).
#pragma once

#include <norva/variant.h>

#include <vector>

namespace norva::parcel {

// Copies items into a new enumerator and hands it out as IUnknown.
HRESULT CreateItemEnumerator(const std::vector<Variant>& items, IUnknown** enumerator);

}  // namespace norva::parcel
