// The page host stand-in.
#include "request_double.h"

#include <norva/object.h>
#include <norva/safearray.h>

#include <algorithm>

namespace parceltest {
namespace {

using norva::ComPtr;

// IDispatch for interfaces that these doubles only serve through vtables.
template <class I>
class VtableOnly : public I {
 public:
  // Reports no type information; the count is still set to 0 when a pointer is given.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

 protected:
  // Protected, so the object cannot be deleted through this base.
  ~VtableOnly() = default;
};

class FakeRequest : public VtableOnly<IRequest>, public norva::ObjectRoot {
 public:
  FakeRequest(PostedRequest request, std::shared_ptr<HostLog> log)
      : request_(std::move(request)), log_(std::move(log)) {}
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IRequest>(this, riid, out);
  }

  HRESULT get_Item(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_QueryString(IRequestDictionary**) override { return E_NOTIMPL; }
  HRESULT get_Form(IRequestDictionary**) override { return E_NOTIMPL; }
  HRESULT get_Cookies(IRequestDictionary**) override { return E_NOTIMPL; }
  HRESULT get_ServerVariables(IRequestDictionary**) override { return E_NOTIMPL; }

  // Logs before the injected failure, so a failing call still appears in HostLog::calls.
  HRESULT get_TotalBytes(LONG* total) override {
    log_->calls.push_back("TotalBytes");
    if (FAILED(request_.totalBytesFailure)) return request_.totalBytesFailure;
    *total = static_cast<LONG>(request_.body.size());
    return S_OK;
  }

  HRESULT BinaryRead(VARIANT* count, VARIANT* data) override {
    log_->calls.push_back("BinaryRead");
    // The count's type and value are logged before any failure or missing body, so the tests see
    // what the object asked for in every case.
    log_->countType = count->vt;
    log_->countAsked = count->lVal;
    if (FAILED(request_.binaryReadFailure)) return request_.binaryReadFailure;
    // Returns success without touching data.
    if (request_.withoutBody) return S_OK;
    // Hands out at most what is left: with a 10-byte body, 4 bytes read and 100 asked, 6 bytes
    // come back; a negative count gives 0.
    const std::size_t wanted =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(count->lVal, 0)), request_.body.size() - read_);
    data->vt = VT_ARRAY | VT_UI1;
    data->parray = norva::CreateByteArray(request_.body.data() + read_, wanted);
    // read_ advances so the next call continues where this one stopped, and count is rewritten
    // with the number of bytes actually given.
    read_ += wanted;
    count->lVal = static_cast<LONG>(wanted);
    return S_OK;
  }

 private:
  PostedRequest request_;
  std::shared_ptr<HostLog> log_;
  std::size_t read_ = 0;
};

class FakeScriptingContext : public VtableOnly<IScriptingContext>, public norva::ObjectRoot {
 public:
  FakeScriptingContext(PostedRequest request, std::shared_ptr<HostLog> log)
      : request_(std::move(request)), log_(std::move(log)) {}
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IScriptingContext>(this, riid, out);
  }

  HRESULT get_Request(IRequest** request) override {
    log_->calls.push_back("Request");
    if (FAILED(request_.requestFailure)) return request_.requestFailure;
    // Each call builds a new FakeRequest that starts reading at offset 0 and writes to the same
    // log.
    return norva::CreateObject<FakeRequest>(nullptr, IRequest::iid, reinterpret_cast<void**>(request), request_, log_);
  }
  // The upload object holds the response and server objects without using
  // them; null ones do.
  HRESULT get_Response(IResponse** response) override {
    log_->calls.push_back("Response");
    *response = nullptr;
    // Success with a null object unless a failure was injected.
    return request_.responseFailure;
  }
  HRESULT get_Server(IServer** server) override {
    log_->calls.push_back("Server");
    *server = nullptr;
    return request_.serverFailure;
  }
  HRESULT get_Session(ISessionObject**) override { return E_NOTIMPL; }
  HRESULT get_Application(IApplicationObject**) override { return E_NOTIMPL; }

 private:
  PostedRequest request_;
  std::shared_ptr<HostLog> log_;
};

// Answers only for IUnknown; the tests pass it where a scripting context is expected.
class UnrelatedObject : public IUnknown, public norva::ObjectRoot {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IUnknown>(this, riid, out);
  }
};

}  // namespace

ComPtr<IUnknown> MakeScriptingContext(const PostedRequest& request, std::shared_ptr<HostLog> log) {
  // A private log when the caller wants none, so the doubles always have one to write to.
  if (!log) log = std::make_shared<HostLog>();
  ComPtr<IUnknown> context;
  norva::CreateObject<FakeScriptingContext>(nullptr, IUnknown::iid, context.OutVoid(), request, std::move(log));
  return context;
}

ComPtr<IUnknown> MakeUnrelatedObject() {
  ComPtr<IUnknown> object;
  norva::CreateObject<UnrelatedObject>(nullptr, IUnknown::iid, object.OutVoid());
  return object;
}

}  // namespace parceltest
