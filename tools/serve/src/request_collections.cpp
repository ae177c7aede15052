// Request dictionaries and string lists.
#include "request_collections.h"

#include <norva/dispatch.h>
#include <norva/enum_variant.h>
#include <norva/object.h>

#include "intrinsic_support.h"

namespace norva::serve {
namespace {

// The source name given with every failure reported from these collections.
constexpr std::u16string_view kSource = u"Request object";

// A position (from 1) given as a number; false for anything else.
bool PositionOf(const VARIANT& index, LONG* position) {
  // Follows VT_BYREF|VT_VARIANT chains to the value. Only numeric types count, so a string such as
  // "2" is never a position, and Request.QueryString("2") looks up the name "2".
  const VARIANT* value = &index;
  while (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
  const VARTYPE type = value->vt & ~VT_BYREF;
  const bool numeric = type == VT_I1 || type == VT_I2 || type == VT_I4 || type == VT_I8 || type == VT_UI1 ||
                       type == VT_UI2 || type == VT_UI4 || type == VT_UI8 || type == VT_INT || type == VT_UINT ||
                       type == VT_R4 || type == VT_R8 || type == VT_DECIMAL || type == VT_CY;
  if (!numeric) return false;
  norva::Variant converted;
  // A number that does not fit VT_I4 fails the conversion and counts as no position.
  if (FAILED(VariantChangeType(&converted, value, 0, VT_I4))) return false;
  *position = converted.lVal;
  return true;
}

HRESULT BadIndex() { return ReportFailure(kSource, u"The index is out of range.", DISP_E_BADINDEX); }

// Each text becomes a string Variant; raw lays their VARIANT structs out contiguously for
// CreateVariantEnumerator, and the enumerator's reference goes to the caller.
HRESULT EnumerateTexts(const std::vector<std::u16string>& texts, IUnknown** out) {
  if (!out) return E_POINTER;
  std::vector<norva::Variant> items;
  items.reserve(texts.size());
  for (const std::u16string& text : texts) items.emplace_back(std::u16string_view(text));
  std::vector<VARIANT> raw(items.begin(), items.end());
  IEnumVARIANT* enumerator = nullptr;
  HRESULT hr = norva::CreateVariantEnumerator(raw.data(), raw.size(), &enumerator);
  if (FAILED(hr)) return hr;
  *out = enumerator;
  return S_OK;
}

// DISPID_VALUE makes Item the default member, so list(1) and list.Item(1) are the same; the
// restricted, hidden DISPID_NEWENUM member lets script enumerators walk the values.
inline constexpr norva::DispatchMember kStringListMembers[] = {
    norva::PropGet<&IStringList::get_Item>(u"Item", DISPID_VALUE, norva::Optional(1), u"property Item", u"i"),
    norva::PropGet<&IStringList::get_Count>(u"Count", 1, 0, u"property Count"),
    norva::PropGet<&IStringList::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM, norva::kRestricted | norva::kHidden),
};
inline constexpr norva::DispatchTable kStringListTable{IStringList::iid, u"IStringList", kStringListMembers};

class StringList : public norva::DispatchImpl<IStringList, kStringListTable>, public norva::ObjectRoot {
 public:
  explicit StringList(std::vector<std::u16string> values) : values_(std::move(values)) {}

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IStringList>(this, riid, out);
  }

  // Without an index: the values joined by ", ", or nothing (undefined to a
  // script) when there are none.
  HRESULT get_Item(VARIANT index, VARIANT* value) override {
    if (!value) return E_POINTER;
    return Guard([&] {
      if (IsMissing(index)) {
        if (values_.empty()) return S_OK;
        std::u16string joined = values_.front();
        for (std::size_t i = 1; i < values_.size(); ++i) joined.append(u", ").append(values_[i]);
        *value = norva::Variant(std::u16string_view(joined)).Detach();
        return S_OK;
      }
      LONG position = 0;
      // Positions run from 1 to Count. Example: with two values, 0 and 3 both fail with
      // DISP_E_BADINDEX, and a string index fails the same way.
      if (!PositionOf(index, &position) || position < 1 || static_cast<std::size_t>(position) > values_.size()) {
        return BadIndex();
      }
      *value = norva::Variant(std::u16string_view(values_[static_cast<std::size_t>(position - 1)])).Detach();
      return S_OK;
    });
  }
  // Count is the number of values, 0 for the empty list an unknown name gives.
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(values_.size());
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown** values) override {
    return Guard([&] { return EnumerateTexts(values_, values); });
  }

 private:
  std::vector<std::u16string> values_;
};

// Item is the default member with an optional key; Count has dispid 1 and Key dispid 2.
inline constexpr norva::DispatchMember kDictionaryMembers[] = {
    norva::PropGet<&IRequestDictionary::get_Item>(u"Item", DISPID_VALUE, norva::Optional(1), u"property Item", u"Var"),
    norva::PropGet<&IRequestDictionary::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM, norva::kRestricted | norva::kHidden),
    norva::PropGet<&IRequestDictionary::get_Count>(u"Count", 1, 0, u"property Count"),
    norva::PropGet<&IRequestDictionary::get_Key>(u"Key", 2, 0, u"property Key", u"VarKey"),
};
inline constexpr norva::DispatchTable kDictionaryTable{IRequestDictionary::iid, u"IRequestDictionary",
                                                       kDictionaryMembers};

// name keeps the spelling of the first pair with that name; folded is the key names are compared
// by; values are in the order the pairs came.
struct DictionaryEntry {
  std::u16string name;
  std::u16string folded;
  std::vector<std::u16string> values;
};

class RequestDictionary : public norva::DispatchImpl<IRequestDictionary, kDictionaryTable>, public norva::ObjectRoot {
 public:
  // Pairs that fold to the same name are merged into one entry. Example: a=1, A=2, b=3 give two
  // entries, "a" with values 1 and 2 and "b" with 3, so Count is 2.
  RequestDictionary(const TextPairs& pairs, std::u16string raw) : raw_(std::move(raw)) {
    for (const auto& [name, value] : pairs) {
      std::u16string folded = FoldName(name);
      DictionaryEntry* entry = Find(folded);
      if (!entry) entry = &entries_.emplace_back(DictionaryEntry{name, std::move(folded), {}});
      entry->values.push_back(value);
    }
  }

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IRequestDictionary>(this, riid, out);
  }

  HRESULT get_Item(VARIANT key, VARIANT* values) override {
    if (!values) return E_POINTER;
    return Guard([&] {
      // Without a key the raw text comes back, not a list.
      if (IsMissing(key)) {
        *values = norva::Variant(std::u16string_view(raw_)).Detach();
        return S_OK;
      }
      const DictionaryEntry* entry = nullptr;
      LONG position = 0;
      // A numeric key picks an entry by position among the distinct names; anything else is turned
      // into a string and looked up by folded name.
      if (PositionOf(key, &position)) {
        if (position < 1 || static_cast<std::size_t>(position) > entries_.size()) return BadIndex();
        entry = &entries_[static_cast<std::size_t>(position - 1)];
      } else {
        norva::Variant name;
        HRESULT hr = VariantChangeType(&name, &key, 0, VT_BSTR);
        // A key that cannot become a string fails with the conversion's HRESULT.
        if (FAILED(hr)) return hr;
        entry = Find(FoldName(norva::BstrView(name.bstrVal)));
      }
      norva::ComPtr<IStringList> list;
      // An unknown name gives an empty string list rather than a failure, so a script can test
      // Count.
      HRESULT hr = MakeStringList(entry ? entry->values : std::vector<std::u16string>(), list.Out());
      if (FAILED(hr)) return hr;
      *values = norva::Variant::FromDispatch(list.Get()).Detach();
      return S_OK;
    });
  }
  // Enumeration yields the names, in the order they first came, not the values.
  HRESULT get__NewEnum(IUnknown** keys) override {
    return Guard([&] { return EnumerateTexts(Names(), keys); });
  }
  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(entries_.size());
    return S_OK;
  }
  HRESULT get_Key(VARIANT index, VARIANT* key) override {
    if (!key) return E_POINTER;
    return Guard([&] {
      // Unlike Item, a non-numeric index is converted to a number, so the string "2" means the
      // second name; text that does not convert fails with the conversion's HRESULT.
      LONG position = 0;
      if (!PositionOf(index, &position)) {
        norva::Variant converted;
        HRESULT hr = VariantChangeType(&converted, &index, 0, VT_I4);
        if (FAILED(hr)) return hr;
        position = converted.lVal;
      }
      if (position < 1 || static_cast<std::size_t>(position) > entries_.size()) return BadIndex();
      *key = norva::Variant(std::u16string_view(entries_[static_cast<std::size_t>(position - 1)].name)).Detach();
      return S_OK;
    });
  }

 private:
  // A linear search on the folded name; null when no entry has it.
  DictionaryEntry* Find(const std::u16string& folded) {
    for (DictionaryEntry& entry : entries_)
      if (entry.folded == folded) return &entry;
    return nullptr;
  }
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    for (const DictionaryEntry& entry : entries_) names.push_back(entry.name);
    return names;
  }

  std::vector<DictionaryEntry> entries_;
  std::u16string raw_;
};

}  // namespace

// On success the caller receives the only reference, detached from list.
HRESULT MakeStringList(std::vector<std::u16string> values, IStringList** out) {
  if (!out) return E_POINTER;
  return Guard([&] {
    norva::ObjectPtr<StringList> list;
    HRESULT hr = norva::MakeObject<StringList>(&list, std::move(values));
    if (FAILED(hr)) return hr;
    *out = list.Detach();
    return S_OK;
  });
}

// On success the caller receives the only reference, detached from dictionary.
HRESULT MakeRequestDictionary(const TextPairs& pairs, std::u16string raw, IRequestDictionary** out) {
  if (!out) return E_POINTER;
  return Guard([&] {
    norva::ObjectPtr<RequestDictionary> dictionary;
    HRESULT hr = norva::MakeObject<RequestDictionary>(&dictionary, pairs, std::move(raw));
    if (FAILED(hr)) return hr;
    *out = dictionary.Detach();
    return S_OK;
  });
}

}  // namespace norva::serve
