// The word collection of the test module.
#include "word_list.h"

#include <norva/enum_variant.h>
#include <norva/hosting/module.h>
#include <norva/hosting/report_error.h>

namespace testmodule {

// The words become string VARIANTs while the lock is held; *enumerator receives whatever
// CreateVariantEnumerator set, returned with its code.
HRESULT WordList::get__NewEnum(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  std::lock_guard lock(mutex_);
  std::vector<norva::Variant> items;
  for (const auto& w : words_) items.emplace_back(std::u16string_view(w));
  IEnumVARIANT* e = nullptr;
  HRESULT hr = norva::CreateVariantEnumerator(items.data(), items.size(), &e);
  *enumerator = e;
  return hr;
}

// A number picks the word at that position (from 1); a text gives the
// position of that word.
HRESULT WordList::get_Item(VARIANT key, VARIANT* item) {
  if (!item) return E_POINTER;
  std::lock_guard lock(mutex_);
  // A string key is matched exactly against each word and yields its 1-based position: with alpha,
  // beta, gamma, "beta" gives 2.
  if (key.vt == VT_BSTR) {
    for (std::size_t i = 0; i < words_.size(); ++i) {
      if (words_[i] == norva::BstrView(key.bstrVal)) {
        item->vt = VT_I4;
        item->lVal = static_cast<LONG>(i + 1);
        return S_OK;
      }
    }
    return norva::hosting::ReportError(CLSID_WordList, u"No such word.", DISP_E_BADINDEX);
  }
  norva::Variant index;
  // Any key that is not a string is converted to a 4-byte integer, so a double 2.0 picks the
  // second word; a key that cannot convert gives E_INVALIDARG.
  if (FAILED(VariantChangeType(&index, &key, 0, VT_I4))) return E_INVALIDARG;
  // Positions run from 1 to Count: with three words, 3 gives gamma, while 0, a negative or 4
  // reports DISP_E_BADINDEX.
  if (index.lVal < 1 || static_cast<std::size_t>(index.lVal) > words_.size()) {
    return norva::hosting::ReportError(CLSID_WordList, u"No such word.", DISP_E_BADINDEX);
  }
  *item = norva::Variant(std::u16string_view(words_[index.lVal - 1])).Detach();
  return S_OK;
}

HRESULT WordList::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = static_cast<LONG>(words_.size());
  return S_OK;
}

HRESULT WordList::AddWord(BSTR word) {
  std::lock_guard lock(mutex_);
  // Duplicates are kept, and a lookup by text then finds the first of them.
  words_.emplace_back(norva::BstrView(word));
  return S_OK;
}

HRESULT CreateWordList(IUnknown* outer, REFIID riid, void** object) {
  return norva::hosting::CreateInstance<WordList>(outer, riid, object);
}

}  // namespace testmodule
