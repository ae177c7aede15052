// A small collection class: words with a default Item member that looks
// them up by position or by text, and an enumerator.
#pragma once

#include "test_interfaces.h"

#include <norva/dispatch.h>
#include <norva/object.h>

#include <mutex>
#include <string>
#include <vector>

namespace testmodule {

// _NewEnum under DISPID_NEWENUM is what lets script for-each loops enumerate the list, and Item as
// DISPID_VALUE is the default member, so list(1) reads the first word; AddWord is hidden.
inline constexpr norva::DispatchMember kWordListMembers[] = {
    norva::PropGet<&IWordList::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM, norva::kRestricted, u"property _NewEnum"),
    norva::PropGet<&IWordList::get_Item>(u"Item", DISPID_VALUE, 0, u"property Item", u"vKey"),
    norva::PropGet<&IWordList::get_Count>(u"Count", 1, 0, u"property Count"),
    norva::Method<&IWordList::AddWord>(u"AddWord", 2, norva::kHidden, u"method AddWord", u"bstrWord"),
};
// Binds the member list to IWordList's IID and name for DispatchImpl.
inline constexpr norva::DispatchTable kWordListTable{IWordList::iid, u"IWordList", kWordListMembers};

class WordList : public norva::DispatchImpl<IWordList, kWordListTable>,
                 public ISupportErrorInfo,
                 public norva::ObjectRoot {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IWordList, ISupportErrorInfo>(this, riid, out);
  }
  // Rich error info is claimed only for IWordList calls.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IWordList::iid ? S_OK : S_FALSE; }

  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Item(VARIANT key, VARIANT* item) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT AddWord(BSTR word) override;

 private:
  // Guards words_ on every call, as objects of this class are registered for both threading
  // models.
  std::mutex mutex_;
  // Insertion order is the position order Item uses, counting from 1.
  std::vector<std::u16string> words_;
};

HRESULT CreateWordList(IUnknown* outer, REFIID riid, void** object);

}  // namespace testmodule
