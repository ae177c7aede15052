// The Request object of one page: the query string, form, cookies, server
// variables and the posted body of the request.
#pragma once

#include <norva/asp.h>
#include <norva/dispatch.h>
#include <norva/object.h>

#include <memory>

#include "request_data.h"

namespace norva::serve {

inline constexpr norva::DispatchMember kRequestMembers[] = {
    norva::PropGet<&IRequest::get_Item>(u"Item", DISPID_VALUE, 0, u"property Item", u"bstrVar"),
    norva::PropGet<&IRequest::get_QueryString>(u"QueryString", 1, 0, u"property QueryString"),
    norva::PropGet<&IRequest::get_Form>(u"Form", 2, 0, u"property Form"),
    norva::PropGet<&IRequest::get_Cookies>(u"Cookies", 3, 0, u"property Cookies"),
    norva::PropGet<&IRequest::get_ServerVariables>(u"ServerVariables", 4, 0, u"property ServerVariables"),
    norva::PropGet<&IRequest::get_TotalBytes>(u"TotalBytes", 5, 0, u"property TotalBytes"),
    norva::Method<&IRequest::BinaryRead>(u"BinaryRead", 6, norva::kRetval, u"method BinaryRead", u"pvarCountToRead"),
};
inline constexpr norva::DispatchTable kRequestTable{IRequest::iid, u"IRequest", kRequestMembers};

class RequestObject : public norva::DispatchImpl<IRequest, kRequestTable>,
                      public ISupportErrorInfo,
                      public norva::ObjectRoot {
 public:
  // The session cookie stays out of Request.Cookies. The object owns data:
  // once BinaryRead has handed out the whole body, it lets the body go.
  RequestObject(std::shared_ptr<RequestData> data, std::string sessionCookieName);

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IRequest, ISupportErrorInfo>(this, riid, out);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IRequest::iid ? S_OK : S_FALSE; }

  HRESULT get_Item(BSTR name, VARIANT* values) override;
  HRESULT get_QueryString(IRequestDictionary** values) override;
  HRESULT get_Form(IRequestDictionary** values) override;
  HRESULT get_Cookies(IRequestDictionary** values) override;
  HRESULT get_ServerVariables(IRequestDictionary** values) override;
  HRESULT get_TotalBytes(LONG* total) override;
  HRESULT BinaryRead(VARIANT* count, VARIANT* data) override;

 private:
  enum Collection { kQueryString, kForm, kCookies, kServerVariables, kCollectionCount };
  // Builds a collection on first use, decoding with the thread's code page.
  HRESULT Get(Collection which, IRequestDictionary** values);
  HRESULT Build(Collection which, IRequestDictionary** values) const;
  void LetBodyGo();

  std::shared_ptr<RequestData> data_;
  std::string sessionCookieName_;
  norva::ComPtr<IRequestDictionary> collections_[kCollectionCount];
  std::size_t totalBytes_ = 0;
  std::size_t readPosition_ = 0;
};

}  // namespace norva::serve
