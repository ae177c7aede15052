// FormItem ("Parcel.FormItem"): one form field, name and value, handed out
// by the form collection as a copy of its entry.
#pragma once

#include <norva/bstr.h>
#include <norva/dispatch.h>
#include <norva/object.h>
#include <norva/parcel/parcel.h>

namespace norva::parcel {

// Value uses DISPID_VALUE, so it is the default property; Name uses dispatch identifier 1. Each
// property has a get and a put entry under one name and identifier, the last text being its help
// string.
inline constexpr DispatchMember kFormItemMembers[] = {
    PropGet<&IFormItem::get_Value>(u"Value", collection_dispid::kValue, 0, u"property Value"),
    PropPut<&IFormItem::put_Value>(u"Value", collection_dispid::kValue, 0, u"property Value"),
    PropGet<&IFormItem::get_Name>(u"Name", collection_dispid::kName, 0, u"property Name"),
    PropPut<&IFormItem::put_Name>(u"Name", collection_dispid::kName, 0, u"property Name"),
};
// Ties the member list to IFormItem's identity for the IDispatch that DispatchImpl supplies.
inline constexpr DispatchTable kFormItemTable{IFormItem::iid, u"IFormItem", kFormItemMembers};

class FormItem : public DispatchImpl<IFormItem, kFormItemTable>, public ISupportErrorInfo, public ObjectRoot {
 public:
  // IFormItem and ISupportErrorInfo are the two interfaces listed here.
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IFormItem, ISupportErrorInfo>(this, riid, out);
  }
  // Only IFormItem reports that its failures leave error info; any other interface gets S_FALSE.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IFormItem::iid ? S_OK : S_FALSE; }

  HRESULT get_Value(BSTR* value) override;
  HRESULT put_Value(BSTR value) override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;

 private:
  Bstr value_;
  Bstr name_;
};

HRESULT CreateFormItem(IUnknown* outer, REFIID riid, void** object);

}  // namespace norva::parcel
