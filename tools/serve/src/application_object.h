// The Application object: values shared by every page of the process, and
// the lock a page takes while it changes several of them. Each page gets its
// own Application object over the one shared state, so that a lock the page
// forgot to release is released when the page ends.
#pragma once

#include <norva/asp.h>
#include <norva/dispatch.h>
#include <norva/object.h>

#include <memory>
#include <mutex>

#include "named_values.h"

namespace norva::serve {

class ApplicationState {
 public:
  HRESULT GetValue(std::u16string_view name, VARIANT* value) const;
  // Waits while another page holds the lock.
  HRESULT PutValue(std::u16string_view name, const VARIANT& value);
  void Lock() { pageLock_.lock(); }
  void Unlock() { pageLock_.unlock(); }
  // Lets go of every value (at shutdown).
  void Release();

 private:
  std::recursive_mutex pageLock_;  // Application.Lock; held by one page at a time
  mutable std::mutex mutex_;       // the values
  NamedValues values_;
};

inline constexpr norva::DispatchMember kApplicationMembers[] = {
    norva::PropGet<&IApplicationObject::get_Value>(u"Value", DISPID_VALUE, 0, u"property Value", u"bstrValue"),
    norva::PropPut<&IApplicationObject::put_Value>(u"Value", DISPID_VALUE, 0, u"property Value", u"bstrValue,var"),
    norva::PropPutRef<&IApplicationObject::putref_Value>(u"Value", DISPID_VALUE, 0, u"property Value",
                                                         u"bstrValue,var"),
    norva::Method<&IApplicationObject::Lock>(u"Lock", 1, 0, u"method Lock"),
    norva::Method<&IApplicationObject::Unlock>(u"Unlock", 2, 0, u"method Unlock"),
};
inline constexpr norva::DispatchTable kApplicationTable{IApplicationObject::iid, u"IApplicationObject",
                                                        kApplicationMembers};

class ApplicationObject : public norva::DispatchImpl<IApplicationObject, kApplicationTable>, public norva::ObjectRoot {
 public:
  explicit ApplicationObject(std::shared_ptr<ApplicationState> state);

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IApplicationObject>(this, riid, out);
  }

  HRESULT get_Value(BSTR name, VARIANT* value) override;
  HRESULT put_Value(BSTR name, VARIANT value) override;
  HRESULT putref_Value(BSTR name, VARIANT value) override;
  HRESULT Lock() override;
  HRESULT Unlock() override;

  // Releases the locks this page still holds; called on the page's thread,
  // which owns them.
  void EndPage();

 private:
  std::shared_ptr<ApplicationState> state_;
  int locks_ = 0;
};

}  // namespace norva::serve
