// Where the upload object gets the posted body from: the page's scripting
// context, handed to OnStartPage, leads to the request object, which gives
// the body's length (TotalBytes) and the body itself in one BinaryRead. This
// is everything the object needs from the page host.
#pragma once

#include <norva/asp.h>
#include <norva/com_ptr.h>
#include <norva/variant.h>

namespace norva::parcel {

// The intrinsic objects the upload object holds for its page; only the
// request is used.
struct PageObjects {
  ComPtr<IRequest> request;
  ComPtr<IResponse> response;
  ComPtr<IServer> server;
};

// Asks context for IScriptingContext and takes the request, the response and
// the server object, in this order. The first failure is returned and
// nothing is kept; a host that answers without a request object gives
// E_POINTER.
HRESULT TakePageObjects(IUnknown* context, PageObjects* objects);

// Reads TotalBytes, then the whole body with a single BinaryRead of that
// many bytes (a byte array when the host had a body).
HRESULT ReadPostedBody(IRequest* request, LONG* totalBytes, Variant* body);

}  // namespace norva::parcel
