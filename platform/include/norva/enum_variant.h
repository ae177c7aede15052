// The standard variant enumerator over a copied array, for _NewEnum.
#pragma once

#include <norva/interfaces.h>

#include <vector>

namespace norva {

// Copies items; the enumerator and its clones share that copy.
NORVA_API HRESULT CreateVariantEnumerator(const VARIANT* items, std::size_t count, IEnumVARIANT** enumerator);

}  // namespace norva
