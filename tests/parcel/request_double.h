// A stand-in for the page host in the upload object's tests: a scripting
// context whose request object serves one posted body through TotalBytes
// and BinaryRead, with failures that can be injected and a log of what the
// object asked for.
#pragma once

#include <norva/asp.h>
#include <norva/com_ptr.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parceltest {

struct PostedRequest {
  std::string body;
  // BinaryRead hands back an empty variant instead of a byte array.
  bool withoutBody = false;
  HRESULT requestFailure = S_OK;
  HRESULT responseFailure = S_OK;
  HRESULT serverFailure = S_OK;
  HRESULT totalBytesFailure = S_OK;
  HRESULT binaryReadFailure = S_OK;
};

// What the object did with the host.
struct HostLog {
  std::vector<std::string> calls;    // "Request", "Response", "Server", "TotalBytes", "BinaryRead"
  std::optional<VARTYPE> countType;  // the count argument of BinaryRead
  LONG countAsked = 0;
};

// A new scripting context for request; log, when given, records the calls.
norva::ComPtr<IUnknown> MakeScriptingContext(const PostedRequest& request, std::shared_ptr<HostLog> log = nullptr);

// An object that is no scripting context.
norva::ComPtr<IUnknown> MakeUnrelatedObject();

}  // namespace parceltest
