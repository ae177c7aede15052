// Reading an Item key.
#include "collection_key.h"

namespace norva::parcel {

CollectionKey ReadCollectionKey(const VARIANT& key) {
  using Kind = CollectionKey::Kind;
  switch (key.vt) {
    case VT_BSTR:
      // Returns the default key, whose kind is kInvalid.
      if (!key.bstrVal) return {};
      // The view points into the caller's string, so it holds only as long as key keeps that
      // string.
      return {Kind::kName, BstrView(key.bstrVal), 0};
    case VT_I4:
      return {Kind::kPosition, {}, key.lVal};
    case VT_I2:
      return {Kind::kPosition, {}, key.iVal};
    // Only a reference to a 4-byte integer counts; a referenced string or 2-byte integer is
    // refused.
    case VT_BYREF | VT_VARIANT:
      if (key.pvarVal && key.pvarVal->vt == VT_I4) return {Kind::kPosition, {}, key.pvarVal->lVal};
      return {};
    default:
      return {};
  }
}

}  // namespace norva::parcel
