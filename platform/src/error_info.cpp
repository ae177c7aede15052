// The error-info object and the calling thread's current error info.
#include <norva/error_info.h>
#include <norva/object.h>

namespace {

// A single object serves both interfaces: ICreateErrorInfo writes the fields and IErrorInfo reads
// them back. No locking guards the fields.
class ErrorInfoObject : public IErrorInfo, public ICreateErrorInfo, public norva::ObjectRoot {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IErrorInfo, ICreateErrorInfo>(this, riid, out);
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = iid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return CopyOut(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return CopyOut(description_, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return CopyOut(helpFile_, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (!helpContext) return E_INVALIDARG;
    *helpContext = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    iid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return CopyIn(source, &source_); }
  HRESULT SetDescription(LPOLESTR description) override { return CopyIn(description, &description_); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return CopyIn(helpFile, &helpFile_); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  // The caller gets its own copy to free. A field that was never set gives null with S_OK. The
  // length-based copy keeps any embedded null characters.
  static HRESULT CopyOut(const norva::Bstr& from, BSTR* to) {
    if (!to) return E_INVALIDARG;
    *to = nullptr;
    if (!from) return S_OK;
    *to = SysAllocStringLen(from.Get(), from.Length());
    return *to ? S_OK : E_OUTOFMEMORY;
  }
  // Null clears the field. The old string is replaced only after the copy is allocated, so a
  // failure keeps the previous value.
  static HRESULT CopyIn(LPOLESTR from, norva::Bstr* to) {
    if (!from) {
      to->Reset();
      return S_OK;
    }
    BSTR copy = SysAllocString(from);
    if (!copy) return E_OUTOFMEMORY;
    to->Reset(copy);
    return S_OK;
  }

  GUID iid_{};
  norva::Bstr source_;
  norva::Bstr description_;
  norva::Bstr helpFile_;
  DWORD helpContext_ = 0;
};

// Each thread has its own slot. SetErrorInfo replaces it and GetErrorInfo takes it out.
thread_local norva::ComPtr<IErrorInfo> currentError;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  return norva::CreateObject<ErrorInfoObject>(nullptr, ICreateErrorInfo::iid, reinterpret_cast<void**>(info));
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // A null info clears the thread's error.
  currentError = norva::ComPtr<IErrorInfo>(info);
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
  if (reserved != 0 || !info) return E_INVALIDARG;
  *info = currentError.Detach();
  return *info ? S_OK : S_FALSE;
}

namespace norva {

HRESULT SetThreadError(REFGUID iid, std::u16string_view source, std::u16string_view description) {
  ComPtr<ICreateErrorInfo> create;
  HRESULT hr = CreateErrorInfo(create.Out());
  if (FAILED(hr)) return hr;
  create->SetGUID(iid);
  // Copied into strings because the setters take null-terminated text, which a string_view need
  // not end with.
  std::u16string sourceText(source);
  std::u16string descriptionText(description);
  // An empty source leaves the source unset, so GetSource returns null. The description is always
  // set, even when empty. The setters' results are not checked.
  if (!source.empty()) create->SetSource(sourceText.data());
  create->SetDescription(descriptionText.data());
  ComPtr<IErrorInfo> info;
  hr = create.As(&info);
  if (FAILED(hr)) return hr;
  return SetErrorInfo(0, info.Get());
}

bool TakeThreadError(ErrorTexts* texts) {
  ComPtr<IErrorInfo> info;
  // The error is taken even when texts is null, so this also just clears it.
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return false;
  if (!texts) return true;
  Bstr source, description;
  info->GetSource(source.Out());
  info->GetDescription(description.Out());
  info->GetGUID(&texts->iid);
  // A string that was never set reaches here as null and becomes empty text.
  texts->source = std::u16string(source.View());
  texts->description = std::u16string(description.View());
  return true;
}

}  // namespace norva
