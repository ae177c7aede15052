// The Parcel module as a page host meets it: registered in a private
// registry file of this test program before the first test, created by
// ProgID and called through IDispatch by name.
#pragma once

#include <norva/activation.h>
#include <norva/com_ptr.h>
#include <norva/variant.h>

#include <string>
#include <string_view>
#include <vector>

namespace parceltest {

// Runs an entry point of Parcel.so (DllRegisterServer, DllCanUnloadNow, ...).
HRESULT RunParcelEntry(const char* entry);

norva::ComPtr<IDispatch> CreateByProgId(std::u16string_view progId);

// Calls a member by name with the arguments in natural order. A failure's
// error info is left on the thread.
HRESULT Call(IDispatch* object, std::u16string_view name, std::vector<norva::Variant> args,
             norva::Variant* result = nullptr, WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET);
HRESULT Get(IDispatch* object, std::u16string_view name, norva::Variant* result);
HRESULT Put(IDispatch* object, std::u16string_view name, norva::Variant value);

norva::Variant Text(std::u16string_view text);
norva::Variant Number(LONG value);
// A by-reference argument through which a member writes an [out] value.
norva::Variant Ref(norva::Variant* target);

// The description of the error info the last call left, "<none>" when it
// left none; a report's source must be the upload object's ProgID.
std::u16string TakeDescription();

}  // namespace parceltest
