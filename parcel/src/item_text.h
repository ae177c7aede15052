// The string rules shared by the collections and their item objects: texts
// are kept up to their first NUL character, a null text stays null, and a
// text handed out is a new copy of the same length.
#pragma once

#include <norva/bstr.h>

#include <string_view>

namespace norva::parcel {

// The part of text before its first NUL character.
std::u16string_view UpToNul(std::u16string_view text);

// Copies stored into *out. E_POINTER for no out location, E_INVALIDARG when
// it already holds a string, E_OUTOFMEMORY; a null stored text gives null.
HRESULT CopyTextOut(const Bstr& stored, BSTR* out);

// Stores a copy of text up to its first NUL character, or null for null.
// E_OUTOFMEMORY leaves *stored unchanged.
HRESULT StoreText(BSTR text, Bstr* stored);

}  // namespace norva::parcel
