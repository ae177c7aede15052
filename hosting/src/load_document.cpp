// Loading an XML document from text.
#include <norva/hosting/load_document.h>

#include <norva/activation.h>
#include <norva/com_ptr.h>

namespace norva::hosting {

HRESULT LoadDocument(BSTR text, IXMLDOMDocument** document) {
  if (!document) return E_POINTER;
  // The out-pointer must arrive empty; a document it already holds gives E_INVALIDARG.
  if (*document) return E_INVALIDARG;
  ComPtr<IXMLDOMDocument> created;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IXMLDOMDocument::iid,
                                created.OutVoid());
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = created->loadXML(text, &loaded);
  // A failed call and text that did not load both give E_FAIL. The created document is released
  // and *document stays untouched.
  if (FAILED(hr) || loaded != VARIANT_TRUE) return E_FAIL;
  *document = created.Detach();
  return S_OK;
}

}  // namespace norva::hosting
