// The page observer of the test module.
#include "page_observer.h"

#include <norva/asp.h>
#include <norva/hosting/module.h>
#include <norva/hosting/report_error.h>

#include <atomic>

namespace testmodule {
namespace {

// Shared by every PageObserver in the process and never reset, so EndPageCalls counts across
// objects and pages; it is atomic because it is updated outside any object's mutex.
std::atomic<LONG> endPageCalls{0};

}  // namespace

// Reads the whole posted body through the request object, as an upload
// component does when its page starts.
HRESULT PageObserver::OnStartPage(IUnknown* context) {
  if (!context) return E_POINTER;
  norva::ComPtr<IScriptingContext> scripting;
  // A context that lacks IScriptingContext is reported as an error carrying the failing code.
  HRESULT hr = context->QueryInterface(IScriptingContext::iid, scripting.OutVoid());
  if (FAILED(hr)) return norva::hosting::ReportError(CLSID_PageObserver, u"No scripting context.", hr);
  norva::ComPtr<IRequest> request;
  hr = scripting->get_Request(request.Out());
  if (FAILED(hr)) return hr;
  LONG total = 0;
  hr = request->get_TotalBytes(&total);
  if (FAILED(hr)) return hr;
  norva::Variant count(total);
  norva::Variant data;
  // BinaryRead is skipped for an empty body, so Body then reads as an empty VARIANT; otherwise
  // count asks for all of it, e.g. 11 bytes when TotalBytes is 11.
  if (total > 0) {
    hr = request->BinaryRead(&count, &data);
    if (FAILED(hr)) return hr;
  }
  // State changes only after every call has succeeded, so a failed start leaves Started and the
  // previous body as they were.
  std::lock_guard lock(mutex_);
  started_ = true;
  totalBytes_ = total;
  body_ = std::move(data);
  return S_OK;
}

HRESULT PageObserver::OnEndPage() {
  // Counted before the lock is taken; the counter is atomic and needs no mutex.
  ++endPageCalls;
  std::lock_guard lock(mutex_);
  started_ = false;
  return S_OK;
}

HRESULT PageObserver::get_Started(VARIANT_BOOL* started) {
  if (!started) return E_POINTER;
  std::lock_guard lock(mutex_);
  *started = started_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT PageObserver::get_TotalBytes(LONG* total) {
  if (!total) return E_POINTER;
  std::lock_guard lock(mutex_);
  *total = totalBytes_;
  return S_OK;
}

HRESULT PageObserver::get_Body(VARIANT* body) {
  if (!body) return E_POINTER;
  std::lock_guard lock(mutex_);
  // VariantCopy gives the caller its own copy, so the stored body stays for later reads.
  return VariantCopy(body, &body_);
}

HRESULT PageObserver::get_EndPageCalls(LONG* calls) {
  if (!calls) return E_POINTER;
  *calls = endPageCalls.load();
  return S_OK;
}

HRESULT CreatePageObserver(IUnknown* outer, REFIID riid, void** object) {
  return norva::hosting::CreateInstance<PageObserver>(outer, riid, object);
}

}  // namespace testmodule
