// CFormItems ("Parcel.FormItems"): the plain form fields of an upload as
// name and value pairs in posting order. Names may repeat; a look-up by name
// joins the values of every entry of that name. Item and enumeration hand
// out fresh FormItem objects carrying copies.
#pragma once

#include <norva/dispatch.h>
#include <norva/object.h>
#include <norva/parcel/parcel.h>

#include <string>
#include <string_view>
#include <vector>

namespace norva::parcel {

inline constexpr DispatchMember kFormItemsMembers[] = {
    PropGet<&IFormItems::get__NewEnum>(u"_NewEnum", collection_dispid::kNewEnum, kRestricted, u"property _NewEnum"),
    PropGet<&IFormItems::get_Item>(u"Item", collection_dispid::kItem, 0, u"property Item", u"vKey"),
    PropGet<&IFormItems::get_Count>(u"Count", collection_dispid::kCount, 0, u"property Count"),
    Method<&IFormItems::AddItem>(u"AddItem", collection_dispid::kAddItem, kHidden, u"method AddItem",
                                 u"bstrName,bstrValue"),
};
inline constexpr DispatchTable kFormItemsTable{IFormItems::iid, u"IFormItems", kFormItemsMembers};

class CFormItems : public DispatchImpl<IFormItems, kFormItemsTable>, public ISupportErrorInfo, public ObjectRoot {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return QueryInterfaceMap<IFormItems, ISupportErrorInfo>(this, riid, out);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IFormItems::iid ? S_OK : S_FALSE; }

  HRESULT get__NewEnum(IUnknown** ppVal) override;
  HRESULT get_Item(VARIANT vKey, IDispatch** pVal) override;
  HRESULT get_Count(LONG* pVal) override;
  HRESULT AddItem(BSTR bstrName, BSTR bstrValue) override;

  // Appends a field as the upload object does, an empty name included.
  HRESULT AddField(std::u16string_view name, std::u16string_view value);

  // The object behind an IFormItems this module created.
  static CFormItems& Of(IFormItems* items) { return *static_cast<CFormItems*>(items); }

 private:
  struct Entry {
    std::u16string name;
    std::u16string value;
  };

  // The values of every entry named name, joined by commas.
  std::u16string JoinedValues(std::u16string_view name) const;

  std::vector<Entry> entries_;
};

HRESULT CreateFormItems(IUnknown* outer, REFIID riid, void** object);

}  // namespace norva::parcel
