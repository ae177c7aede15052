// The cookies a page sets (Response.Cookies) and the Set-Cookie headers they
// become.
#pragma once

#include <norva/asp.h>
#include <norva/dispatch.h>
#include <norva/object.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norva::serve {

// Whether the response's headers are out of the page's hands (after Flush
// or at the end of the page); shared by the response and its cookies.
struct HeaderState {
  bool sent = false;
};

inline constexpr norva::DispatchMember kWriteCookieMembers[] = {
    norva::PropGet<&IWriteCookie::get_Value>(u"Value", DISPID_VALUE, 0, u"property Value"),
    norva::PropPut<&IWriteCookie::put_Value>(u"Value", DISPID_VALUE, 0, u"property Value"),
    norva::PropPut<&IWriteCookie::put_Expires>(u"Expires", 1, 0, u"property Expires"),
    norva::PropPut<&IWriteCookie::put_Domain>(u"Domain", 2, 0, u"property Domain"),
    norva::PropPut<&IWriteCookie::put_Path>(u"Path", 3, 0, u"property Path"),
    norva::PropPut<&IWriteCookie::put_Secure>(u"Secure", 4, 0, u"property Secure"),
    norva::PropPut<&IWriteCookie::put_HttpOnly>(u"HttpOnly", 5, 0, u"property HttpOnly"),
};
inline constexpr norva::DispatchTable kWriteCookieTable{IWriteCookie::iid, u"IWriteCookie", kWriteCookieMembers};

class WriteCookie : public norva::DispatchImpl<IWriteCookie, kWriteCookieTable>,
                    public ISupportErrorInfo,
                    public norva::ObjectRoot {
 public:
  WriteCookie(std::string name, std::shared_ptr<const HeaderState> headers);

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IWriteCookie, ISupportErrorInfo>(this, riid, out);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IWriteCookie::iid ? S_OK : S_FALSE; }

  HRESULT get_Value(BSTR* value) override;
  HRESULT put_Value(BSTR value) override;
  HRESULT put_Expires(DATE expires) override;
  HRESULT put_Domain(BSTR domain) override;
  HRESULT put_Path(BSTR path) override;
  HRESULT put_Secure(VARIANT_BOOL secure) override;
  HRESULT put_HttpOnly(VARIANT_BOOL httpOnly) override;

  // "name=value; expires=...; domain=...; path=/; secure; HttpOnly", the
  // value URL-encoded in codePage.
  std::string SetCookieValue(UINT codePage) const;

 private:
  HRESULT CheckChangeable() const;

  std::string name_;
  std::shared_ptr<const HeaderState> headers_;
  std::u16string value_;
  std::optional<std::int64_t> expires_;  // Unix time
  std::string domain_;
  std::string path_ = "/";
  bool secure_ = false;
  bool httpOnly_ = false;
};

inline constexpr norva::DispatchMember kResponseCookiesMembers[] = {
    norva::PropGet<&IResponseCookies::get_Item>(u"Item", DISPID_VALUE, 0, u"property Item", u"bstrName"),
    norva::PropGet<&IResponseCookies::get_Count>(u"Count", 1, 0, u"property Count"),
};
inline constexpr norva::DispatchTable kResponseCookiesTable{IResponseCookies::iid, u"IResponseCookies",
                                                            kResponseCookiesMembers};

class ResponseCookies : public norva::DispatchImpl<IResponseCookies, kResponseCookiesTable>,
                        public ISupportErrorInfo,
                        public norva::ObjectRoot {
 public:
  explicit ResponseCookies(std::shared_ptr<const HeaderState> headers);

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IResponseCookies, ISupportErrorInfo>(this, riid, out);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IResponseCookies::iid ? S_OK : S_FALSE; }

  // Names are compared without case; a new name makes a new cookie, which
  // must be a valid cookie name (no blanks, separators or controls).
  HRESULT get_Item(BSTR name, IWriteCookie** cookie) override;
  HRESULT get_Count(LONG* count) override;

  std::vector<std::string> SetCookieValues(UINT codePage) const;

 private:
  std::shared_ptr<const HeaderState> headers_;
  std::vector<norva::ObjectPtr<WriteCookie>> cookies_;
  std::vector<std::u16string> folded_;  // the folded name of each cookie
};

// The error a change to the headers gives once they are sent.
HRESULT HeadersSentFailure(std::u16string_view source);

}  // namespace norva::serve
