// The form item's two string properties.
#include "form_item.h"

#include "item_text.h"

#include <norva/hosting/module.h>

namespace norva::parcel {

// Changing this item changes only its copy, never the collection entry it came from.
HRESULT FormItem::get_Value(BSTR* value) { return CopyTextOut(value_, value); }
HRESULT FormItem::put_Value(BSTR value) { return StoreText(value, &value_); }
HRESULT FormItem::get_Name(BSTR* name) { return CopyTextOut(name_, name); }
HRESULT FormItem::put_Name(BSTR name) { return StoreText(name, &name_); }

HRESULT CreateFormItem(IUnknown* outer, REFIID riid, void** object) {
  return hosting::CreateInstance<FormItem>(outer, riid, object);
}

}  // namespace norva::parcel
