// Reaching the request object and reading the posted body.
#include "page_request.h"

namespace norva::parcel {

// The objects are gathered in a local first, so *objects changes only when all three calls succeed
// and a request is present.
HRESULT TakePageObjects(IUnknown* context, PageObjects* objects) {
  ComPtr<IScriptingContext> scripting;
  HRESULT hr = context->QueryInterface(IScriptingContext::iid, scripting.OutVoid());
  if (FAILED(hr)) return hr;
  PageObjects taken;
  hr = scripting->get_Request(taken.request.Out());
  if (FAILED(hr)) return hr;
  hr = scripting->get_Response(taken.response.Out());
  if (FAILED(hr)) return hr;
  hr = scripting->get_Server(taken.server.Out());
  if (FAILED(hr)) return hr;
  // get_Request may succeed yet give no object; that case is refused here.
  if (!taken.request) return E_POINTER;
  *objects = std::move(taken);
  return S_OK;
}

HRESULT ReadPostedBody(IRequest* request, LONG* totalBytes, Variant* body) {
  HRESULT hr = request->get_TotalBytes(totalBytes);
  if (FAILED(hr)) return hr;
  // The count from TotalBytes is the number of bytes asked for, so one call reads the whole body;
  // *totalBytes keeps that value even when BinaryRead fails.
  Variant count(*totalBytes);
  Variant data;
  hr = request->BinaryRead(&count, &data);
  if (FAILED(hr)) return hr;
  *body = std::move(data);
  return S_OK;
}

}  // namespace norva::parcel
