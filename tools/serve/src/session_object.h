// The Session object of one page: the browser's session, found by its cookie
// when the page starts and created when the page first uses it.
#pragma once

#include <norva/asp.h>
#include <norva/dispatch.h>
#include <norva/object.h>

#include <memory>
#include <string>

#include "response_object.h"
#include "session_store.h"

namespace norva::serve {

inline constexpr norva::DispatchMember kSessionMembers[] = {
    norva::PropGet<&ISessionObject::get_Value>(u"Value", DISPID_VALUE, 0, u"property Value", u"bstrValue"),
    norva::PropPut<&ISessionObject::put_Value>(u"Value", DISPID_VALUE, 0, u"property Value", u"bstrValue,var"),
    norva::PropPutRef<&ISessionObject::putref_Value>(u"Value", DISPID_VALUE, 0, u"property Value", u"bstrValue,var"),
    norva::PropGet<&ISessionObject::get_SessionID>(u"SessionID", 1, 0, u"property SessionID"),
    norva::PropGet<&ISessionObject::get_Timeout>(u"Timeout", 2, 0, u"property Timeout"),
    norva::PropPut<&ISessionObject::put_Timeout>(u"Timeout", 2, 0, u"property Timeout"),
    norva::Method<&ISessionObject::Abandon>(u"Abandon", 3, 0, u"method Abandon"),
    norva::PropGet<&ISessionObject::get_CodePage>(u"CodePage", 4, 0, u"property CodePage"),
    norva::PropPut<&ISessionObject::put_CodePage>(u"CodePage", 4, 0, u"property CodePage"),
};
inline constexpr norva::DispatchTable kSessionTable{ISessionObject::iid, u"ISessionObject", kSessionMembers};

class SessionObject : public norva::DispatchImpl<ISessionObject, kSessionTable>,
                      public ISupportErrorInfo,
                      public norva::ObjectRoot {
 public:
  // existing is the session of the request's cookie (null when none); when
  // pageCodePageFixed the page's directive named a code page, which then
  // stays for the rest of the page.
  SessionObject(SessionStore& store, std::string token, std::shared_ptr<SessionState> existing,
                norva::ObjectPtr<ResponseObject> response, bool pageCodePageFixed);

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<ISessionObject, ISupportErrorInfo>(this, riid, out);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == ISessionObject::iid ? S_OK : S_FALSE; }

  HRESULT get_Value(BSTR name, VARIANT* value) override;
  HRESULT put_Value(BSTR name, VARIANT value) override;
  HRESULT putref_Value(BSTR name, VARIANT value) override;
  HRESULT get_SessionID(BSTR* id) override;
  HRESULT get_Timeout(LONG* minutes) override;
  HRESULT put_Timeout(LONG minutes) override;
  HRESULT Abandon() override;
  HRESULT get_CodePage(LONG* codePage) override;
  HRESULT put_CodePage(LONG codePage) override;

  // Ends the page's use: an abandoned session is removed. Returns the
  // Set-Cookie value for a session the page created, else empty.
  std::string EndPage();

 private:
  // The session, created on first use.
  HRESULT Ensure(SessionState** state);

  SessionStore& store_;
  std::string token_;
  std::shared_ptr<SessionState> state_;
  bool created_ = false;
  bool abandoned_ = false;
  norva::ObjectPtr<ResponseObject> response_;  // null once the page ended
  bool pageCodePageFixed_;
};

}  // namespace norva::serve
