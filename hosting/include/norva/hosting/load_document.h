// Loading an XML document from text.
#pragma once

#include <norva/xml.h>

namespace norva::hosting {

// A new XML document loaded from text. The creation's failure is returned;
// text that does not load gives E_FAIL. The out-pointer must arrive null.
HRESULT LoadDocument(BSTR text, IXMLDOMDocument** document);

}  // namespace norva::hosting
