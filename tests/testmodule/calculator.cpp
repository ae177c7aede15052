// The test module's main class.
#include "calculator.h"

#include "word_list.h"

#include <norva/hosting/load_document.h>
#include <norva/hosting/module.h>
#include <norva/hosting/report_error.h>
#include <norva/automation_date.h>
#include <norva/marshal.h>
#include <norva/safearray.h>

#include <algorithm>
#include <string>

namespace testmodule {

using norva::ComPtr;

// Aggregates the free-threaded marshaler first, then builds the word list, and any failing step
// fails construction with that code.
HRESULT Calculator::FinalConstruct() {
  // The marshaler is created as an inner object with ControllingUnknown as its outer, so
  // InternalQueryInterface can hand IMarshal requests on to it.
  HRESULT hr = CoCreateFreeThreadedMarshaler(ControllingUnknown(), marshaler_.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IWordList> words;
  // The word list is made through the module's own class table by CLSID, with no outer object.
  hr = norva::hosting::CreateModuleInstance(CLSID_WordList, nullptr, IWordList::iid, words.OutVoid());
  if (FAILED(hr)) return hr;
  // Each word is wrapped in a Bstr only for the call; the result of AddWord is not checked.
  for (const char16_t* w : {u"alpha", u"beta", u"gamma"}) {
    norva::Bstr word{std::u16string_view(w)};
    words->AddWord(word.Get());
  }
  // Keeps the list as IDispatch in words_, which get_Words hands out; a failing QueryInterface
  // fails construction.
  return words.As(&words_);
}

HRESULT Calculator::InternalQueryInterface(REFIID riid, void** out) {
  // IMarshal goes to the aggregated marshaler only once FinalConstruct has set it; every other IID
  // goes through the interface map.
  if (riid == IMarshal::iid && marshaler_) return marshaler_->QueryInterface(riid, out);
  return norva::QueryInterfaceMap<ICalculator, ISupportErrorInfo>(this, riid, out);
}

HRESULT Calculator::Add(LONG a, LONG b, LONG* sum) {
  if (!sum) return E_POINTER;
  // Widening to 64 bits keeps the sum exact, and it fits only if narrowing gives the same value
  // back: 2147483647 + 1 is 2147483648, which narrows to a different value, so DISP_E_OVERFLOW is
  // reported.
  const LONGLONG total = LONGLONG{a} + b;
  if (total != static_cast<LONG>(total)) {
    return norva::hosting::ReportError(CLSID_Calculator, u"The sum does not fit.", DISP_E_OVERFLOW);
  }
  *sum = static_cast<LONG>(total);
  return S_OK;
}

HRESULT Calculator::Concat(BSTR a, BSTR b, BSTR* joined) {
  if (!joined) return E_POINTER;
  // The out BSTR must arrive null; a non-null value is refused with E_INVALIDARG rather than
  // overwritten.
  if (*joined) return E_INVALIDARG;
  std::u16string text(norva::BstrView(a));
  text += norva::BstrView(b);
  *joined = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *joined ? S_OK : E_OUTOFMEMORY;
}

HRESULT Calculator::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  // The lock guards name_ and price_, since the class is registered as free-threaded and calls may
  // come from several threads at once.
  std::lock_guard lock(mutex_);
  *name = SysAllocStringLen(name_.Get(), name_.Length());
  return S_OK;
}

HRESULT Calculator::put_Name(BSTR name) {
  std::lock_guard lock(mutex_);
  name_ = norva::Bstr(norva::BstrView(name));
  return S_OK;
}

HRESULT Calculator::Fail(BSTR description) {
  // Sets the thread's error info to the caller's text and returns E_TEST_REFUSED, so a caller sees
  // both the custom code and the description.
  norva::hosting::ReportError(CLSID_Calculator, description, 0);
  return E_TEST_REFUSED;
}

HRESULT Calculator::get_Words(IDispatch** words) {
  if (!words) return E_POINTER;
  // Every call hands out the same collection built in FinalConstruct, so words added through one
  // reference are seen through the next.
  return words_.CopyTo(words);
}

HRESULT Calculator::MakeDocument(BSTR rootName, IDispatch** document) {
  if (!document) return E_POINTER;
  // The root name goes into the markup as it stands, e.g. "root" gives <root made="yes"/>; text
  // that does not parse makes LoadDocument fail, which is reported as not being an element name.
  std::u16string text = u"<" + std::u16string(norva::BstrView(rootName)) + u" made=\"yes\"/>";
  norva::Bstr xml{text};
  ComPtr<IXMLDOMDocument> loaded;
  HRESULT hr = norva::hosting::LoadDocument(xml.Get(), loaded.Out());
  if (FAILED(hr)) return norva::hosting::ReportError(CLSID_Calculator, u"That is no element name.", hr);
  // The caller gets the document's IDispatch, so a script can use its own members such as xml.
  return loaded->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(document));
}

HRESULT Calculator::Half(double value, double* half) {
  if (!half) return E_POINTER;
  *half = value / 2;
  return S_OK;
}

HRESULT Calculator::IsPositive(LONG value, VARIANT_BOOL* positive) {
  if (!positive) return E_POINTER;
  *positive = value > 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Names the type of value, and says whether the optional argument came.
HRESULT Calculator::Describe(VARIANT value, VARIANT optional, BSTR* description) {
  if (!description) return E_POINTER;
  // An omitted optional argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND; any other value,
  // even VT_ERROR with another code, counts as given.
  const bool missing = optional.vt == VT_ERROR && optional.scode == DISP_E_PARAMNOTFOUND;
  // Example: a string with no second argument gives "vt=8 alone", since VT_BSTR is 8.
  std::u16string text = u"vt=" + norva::Utf8ToUtf16(std::to_string(value.vt)) + (missing ? u" alone" : u" with more");
  *description = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return S_OK;
}

HRESULT Calculator::Reverse(VARIANT bytes, VARIANT* reversed) {
  if (!reversed) return E_POINTER;
  // Only a byte array is accepted, and its length is taken from the first bound alone.
  if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) return E_INVALIDARG;
  const auto* data = static_cast<const BYTE*>(bytes.parray->pvData);
  // The bytes are copied before reversing, so the caller's array is left as it was.
  std::string copy(data, data + bytes.parray->rgsabound[0].cElements);
  std::reverse(copy.begin(), copy.end());
  SAFEARRAY* array = norva::CreateByteArray(copy.data(), copy.size());
  if (!array) return E_OUTOFMEMORY;
  // The out VARIANT is written only after the new array exists, so on failure it is left
  // untouched.
  reversed->vt = VT_ARRAY | VT_UI1;
  reversed->parray = array;
  return S_OK;
}

HRESULT Calculator::MakeDate(LONG year, LONG month, LONG day, VARIANT* date) {
  if (!date) return E_POINTER;
  // SYSTEMTIME runs year, month, day of week, day, then the time fields; the day of week stays 0
  // and the time is midnight, and a date the conversion rejects becomes E_INVALIDARG.
  SYSTEMTIME st{static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day), 0, 0, 0, 0};
  DATE value = 0;
  if (!SystemTimeToVariantTime(&st, &value)) return E_INVALIDARG;
  date->vt = VT_DATE;
  date->date = value;
  return S_OK;
}

HRESULT Calculator::get_Price(CY* price) {
  if (!price) return E_POINTER;
  std::lock_guard lock(mutex_);
  *price = price_;
  return S_OK;
}

HRESULT Calculator::put_Price(CY price) {
  std::lock_guard lock(mutex_);
  price_ = price;
  return S_OK;
}

HRESULT Calculator::Numbers(LONG count, VARIANT* numbers) {
  if (!numbers) return E_POINTER;
  if (count < 0) return E_INVALIDARG;
  // SafeArrayPtr owns the array until Detach, so the early return on failure leaves nothing
  // allocated.
  norva::SafeArrayPtr array(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count)));
  if (!array) return E_OUTOFMEMORY;
  // Element i holds i + 1, so a count of 3 gives 1, 2, 3 and a count of 0 gives an empty array.
  for (LONG i = 0; i < count; ++i) {
    norva::Variant value(LONG{i + 1});
    SafeArrayPutElement(array.Get(), &i, &value);
  }
  numbers->vt = VT_ARRAY | VT_VARIANT;
  numbers->parray = array.Detach();
  return S_OK;
}

// The factory that ThisModule's class entry points to for Calculator.
HRESULT CreateCalculator(IUnknown* outer, REFIID riid, void** object) {
  return norva::hosting::CreateInstance<Calculator>(outer, riid, object);
}

}  // namespace testmodule
