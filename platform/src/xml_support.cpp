// Small conversions and the error reporting shared by the XML objects.
#include <norva/error_info.h>

#include <algorithm>

#include "xml_internal.h"

namespace norva::xml {

// Records description as the thread's error information and returns hr unchanged, so callers can
// write return Fail(...).
HRESULT Fail(HRESULT hr, std::u16string_view description) {
  SetThreadError(GUID_NULL, u"Norva.XML", description);
  return hr;
}

std::string Utf8Of(BSTR text) {
  std::string utf8 = Utf16ToUtf8(BstrView(text));
  // Null characters are removed after conversion, so an embedded NUL never reaches the UTF-8
  // string.
  utf8.erase(std::remove(utf8.begin(), utf8.end(), '\0'), utf8.end());
  return utf8;
}

HRESULT ToBstr(std::string_view utf8, BSTR* out) {
  if (!out) return E_POINTER;
  const std::u16string text = Utf8ToUtf16(utf8);
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// VariantCopyInd follows a by-reference variant to its value first. Empty and null variants become
// an empty string; any other type is converted to a BSTR, failing with the conversion's HRESULT.
HRESULT VariantToUtf8(const VARIANT& value, std::string* text) {
  Variant plain;
  HRESULT hr = VariantCopyInd(&plain, &value);
  if (FAILED(hr)) return hr;
  if (plain.vt == VT_EMPTY || plain.vt == VT_NULL) {
    text->clear();
    return S_OK;
  }
  hr = VariantChangeType(&plain, &plain, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *text = Utf8Of(plain.bstrVal);
  return S_OK;
}

HRESULT ToVariantBool(bool value, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

bool ReferenceOf(IUnknown* object, NodeRef* ref) {
  if (!object) return false;
  ComPtr<INodeAccess> access;
  // Only S_OK with a non-null interface counts; then ref receives that object's node reference.
  if (object->QueryInterface(INodeAccess::iid, access.OutVoid()) != S_OK || !access) return false;
  *ref = access->Reference();
  return true;
}

}  // namespace norva::xml
