// IXMLDOMParseError: what the last load of a document found wrong.
#include <norva/dispatch.h>
#include <norva/object.h>

#include "xml_internal.h"

namespace norva::xml {
namespace {

// These are the dispatch names and IDs for the five read-only properties; errorCode has
// DISPID_VALUE, so it is the object's default property.
constexpr DispatchMember kParseErrorMembers[] = {
    PropGet<&IXMLDOMParseError::get_errorCode>(u"errorCode", DISPID_VALUE),
    PropGet<&IXMLDOMParseError::get_reason>(u"reason", 1),
    PropGet<&IXMLDOMParseError::get_line>(u"line", 2),
    PropGet<&IXMLDOMParseError::get_linepos>(u"linepos", 3),
    PropGet<&IXMLDOMParseError::get_srcText>(u"srcText", 4),
};
constexpr DispatchTable kParseErrorTable{IXMLDOMParseError::iid, u"IXMLDOMParseError", kParseErrorMembers};

// Shared by the numeric getters: a null out pointer gives E_POINTER, otherwise the value is
// written and S_OK returned.
HRESULT CopyNumber(LONG value, LONG* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT CopyText(const std::u16string& text, BSTR* out) {
  // The length-counted allocation keeps any embedded null characters in the text; a failed
  // allocation leaves *out null and yields E_OUTOFMEMORY.
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A copy of the failure taken when the object was asked for.
class XmlParseError : public DispatchImpl<IXMLDOMParseError, kParseErrorTable>, public ObjectRoot {
 public:
  // The failure is moved into a const member, so every getter reports the same values for the
  // object's whole life.
  explicit XmlParseError(ParseFailure failure) : failure_(std::move(failure)) {}

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IXMLDOMParseError>(this, riid, out);
  }

  HRESULT get_errorCode(LONG* code) override { return CopyNumber(failure_.code, code); }
  HRESULT get_reason(BSTR* reason) override { return CopyText(failure_.reason, reason); }
  HRESULT get_line(LONG* line) override { return CopyNumber(failure_.line, line); }
  HRESULT get_linepos(LONG* position) override { return CopyNumber(failure_.linepos, position); }
  HRESULT get_srcText(BSTR* text) override { return CopyText(failure_.srcText, text); }

 private:
  const ParseFailure failure_;
};

}  // namespace

HRESULT MakeParseErrorObject(const ParseFailure& failure, IXMLDOMParseError** out) {
  ObjectPtr<XmlParseError> error;
  // On failure nothing is written to out; on success Detach passes the held reference to *out, so
  // the caller owns it.
  HRESULT hr = MakeObject<XmlParseError>(&error, failure);
  if (FAILED(hr)) return hr;
  *out = error.Detach();
  return S_OK;
}

}  // namespace norva::xml
