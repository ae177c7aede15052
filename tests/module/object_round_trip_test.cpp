// A module's object created by ProgID through the registry and called through
// IDispatch and through its vtable, across the module and this program.
#include "module_test_support.h"
#include "test_interfaces.h"

#include <norva/dispatch.h>
#include <norva/error_info.h>
#include <norva/marshal.h>
#include <norva/object.h>
#include <norva/safearray.h>
#include <norva/stream.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using norva::ComPtr;
using norva::Variant;

// Resolves the ProgID through the registry and creates the object in process, asking for
// IDispatch; failures are recorded with EXPECT, so the caller gets an empty pointer and has to
// check it.
ComPtr<IDispatch> CreateByProgId(const char16_t* progId) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
  ComPtr<IDispatch> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, object.OutVoid()), S_OK);
  return object;
}

// Passes the arguments to InvokeByName as plain VARIANTs; args is taken by value, so it lives
// until the call returns. The default flags let a name be called either as a method or as a
// property read.
HRESULT Call(IDispatch* object, const char16_t* name, std::vector<Variant> args, Variant* result,
             WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
  const std::vector<VARIANT> views(args.begin(), args.end());
  return norva::InvokeByName(object, name, flags, views, result);
}

Variant Text(const char16_t* text) { return Variant(std::u16string_view(text)); }

// Returns the module's DllCanUnloadNow export, so a test can ask again and again whether the
// module still has live objects or locks.
HRESULT (*DllCanUnloadNow())() {
  void* address = nullptr;
  EXPECT_EQ(norva::LoadModuleEntry(NORVA_TESTMODULE_PATH, "DllCanUnloadNow", &address), S_OK);
  return reinterpret_cast<DllCanUnloadNowFn>(address);
}

TEST(ObjectRoundTrip, CallsMembersByNameWithCoercedArguments) {
  ComPtr<IDispatch> calc = CreateByProgId(u"NorvaTest.Calculator");
  ASSERT_TRUE(calc);
  Variant result;
  // The text "2" is coerced to the member's numeric parameter, so 2 + 40 gives the VT_I4 result
  // 42. Member names match regardless of case, as with add here and NAME below.
  ASSERT_EQ(Call(calc.Get(), u"add", {Text(u"2"), Variant(LONG{40})}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);

  // The double 1.5 is coerced to text and appended, giving "ab1.5".
  ASSERT_EQ(Call(calc.Get(), u"Concat", {Text(u"ab"), Variant(1.5)}, &result), S_OK);
  EXPECT_EQ(norva::BstrView(result.bstrVal), u"ab1.5");

  // Half takes the text "3" as a number and returns the VT_R8 value 1.5.
  ASSERT_EQ(Call(calc.Get(), u"Half", {Text(u"3")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_DOUBLE_EQ(result.dblVal, 1.5);

  ASSERT_EQ(Call(calc.Get(), u"IsPositive", {Text(u"7")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);

  // A property put passes no result pointer; the read that follows spells the same name in a
  // different case.
  ASSERT_EQ(Call(calc.Get(), u"Name", {Text(u"abacus")}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
  ASSERT_EQ(Call(calc.Get(), u"NAME", {}, &result, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(norva::BstrView(result.bstrVal), u"abacus");
  // The default member makes the object usable as its value.
  Variant asText;
  // Converting the object itself to BSTR goes through its default member, which yields the Name
  // just set.
  Variant object = Variant::FromDispatch(calc.Get());
  ASSERT_EQ(VariantChangeType(&asText, &object, 0, VT_BSTR), S_OK);
  EXPECT_EQ(norva::BstrView(asText.bstrVal), u"abacus");
}

TEST(ObjectRoundTrip, ByteArraysDatesCurrencyAndVariantArrays) {
  ComPtr<IDispatch> calc = CreateByProgId(u"NorvaTest.Calculator");
  Variant bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = norva::CreateByteArray("abc", 3);
  Variant result;
  // Reverse returns a new byte array whose first three bytes read back as "cba".
  ASSERT_EQ(Call(calc.Get(), u"Reverse", {bytes}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(std::string(static_cast<char*>(result.parray->pvData), 3), "cba");

  ASSERT_EQ(Call(calc.Get(), u"MakeDate", {Variant(LONG{2000}), Variant(LONG{1}), Variant(LONG{1})}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_DATE);
  EXPECT_DOUBLE_EQ(result.date, 36526.0);

  ASSERT_EQ(Call(calc.Get(), u"Price", {Text(u"12.3456")}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
  ASSERT_EQ(Call(calc.Get(), u"Price", {}, &result, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(result.vt, VT_CY);
  // Currency is a 64-bit integer scaled by 10000, so the text "12.3456" stored through the
  // property reads back as 123456.
  EXPECT_EQ(result.cyVal.int64, 123456);

  ASSERT_EQ(Call(calc.Get(), u"Numbers", {Variant(LONG{3})}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  LONG index = 2;
  Variant third;
  // SafeArrayGetElement copies the element at index 2 into third, and that element holds 3.
  ASSERT_EQ(SafeArrayGetElement(result.parray, &index, &third), S_OK);
  EXPECT_EQ(third.lVal, 3);
}

TEST(ObjectRoundTrip, ArgumentErrorsComeFromTheDispatchLayer) {
  ComPtr<IDispatch> calc = CreateByProgId(u"NorvaTest.Calculator");
  Variant result;
  // The dispatch layer refuses each of these: one argument too few, one too many, text that is not
  // a number, and 99999999999, which is above the 32-bit maximum of 2147483647.
  EXPECT_EQ(Call(calc.Get(), u"Add", {Text(u"2")}, &result), DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(Call(calc.Get(), u"Add", {Text(u"1"), Text(u"2"), Text(u"3")}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(calc.Get(), u"Add", {Text(u"two"), Text(u"2")}, &result), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Call(calc.Get(), u"Add", {Text(u"99999999999"), Text(u"2")}, &result), DISP_E_OVERFLOW);
  EXPECT_EQ(Call(calc.Get(), u"NoSuchMember", {}, &result), DISP_E_UNKNOWNNAME);
  // Optional trailing arguments arrive as "missing".
  ASSERT_EQ(Call(calc.Get(), u"Describe", {Variant(LONG{1})}, &result), S_OK);
  // A VT_I4 argument reports vt=3 and the missing second argument reports alone; a BSTR reports
  // vt=8 and a supplied second argument reports with more.
  EXPECT_EQ(norva::BstrView(result.bstrVal), u"vt=3 alone");
  ASSERT_EQ(Call(calc.Get(), u"Describe", {Text(u"x"), Variant(true)}, &result), S_OK);
  EXPECT_EQ(norva::BstrView(result.bstrVal), u"vt=8 with more");
}

TEST(ObjectRoundTrip, FailureReachesTheCallerWithSourceAndDescription) {
  ComPtr<IDispatch> calc = CreateByProgId(u"NorvaTest.Calculator");
  std::u16string name = u"Fail";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  // The test calls GetIDsOfNames and Invoke directly, not through the helper, so it can inspect
  // the EXCEPINFO that is filled on DISP_E_EXCEPTION.
  ASSERT_EQ(calc->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  Variant argument = Text(u"It broke.");
  // One positional argument and no named ones.
  DISPPARAMS params{&argument, nullptr, 1, 0};
  EXCEPINFO info{};
  ASSERT_EQ(calc->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, testmodule::E_TEST_REFUSED);
  EXPECT_EQ(norva::BstrView(info.bstrSource), u"NorvaTest.Calculator.1");
  EXPECT_EQ(norva::BstrView(info.bstrDescription), u"It broke.");
  // The caller owns the strings in a filled EXCEPINFO and frees all three; SysFreeString accepts a
  // null help file.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);

  // Through the vtable the method returns its own code and leaves the error
  // info, without an interface identity, on this thread.
  ComPtr<testmodule::ICalculator> typed;
  // As queries the typed interface from the same object.
  ASSERT_EQ(calc.As(&typed), S_OK);
  norva::Bstr text{std::u16string_view(u"Again.")};
  EXPECT_EQ(typed->Fail(text.Get()), testmodule::E_TEST_REFUSED);
  norva::ErrorTexts texts;
  ASSERT_TRUE(norva::TakeThreadError(&texts));
  EXPECT_EQ(texts.source, u"NorvaTest.Calculator.1");
  EXPECT_EQ(texts.description, u"Again.");
  EXPECT_EQ(texts.iid, GUID_NULL);
  EXPECT_FALSE(norva::TakeThreadError(&texts)) << "reading the error info clears it";

  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(calc.As(&support), S_OK);
  // The object claims error info only for ICalculator. It answers S_FALSE for IDispatch, even
  // though Invoke reported its failure through EXCEPINFO above.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(testmodule::ICalculator::iid), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
}

TEST(ObjectRoundTrip, ErrorInfoBelongsToTheReportingThread) {
  ComPtr<testmodule::ICalculator> calc;
  ASSERT_EQ(CoCreateInstance(testmodule::CLSID_Calculator, nullptr, CLSCTX_INPROC_SERVER, testmodule::ICalculator::iid,
                             calc.OutVoid()),
            S_OK);
  norva::Bstr text{std::u16string_view(u"Mine.")};
  ASSERT_EQ(calc->Fail(text.Get()), testmodule::E_TEST_REFUSED);
  bool otherThreadSaw = true;
  // A new thread finds no error info, because error info is kept per thread; nullptr is passed
  // when only its presence matters. The record on the main thread must still be there afterwards.
  std::thread([&] { otherThreadSaw = norva::TakeThreadError(nullptr); }).join();
  EXPECT_FALSE(otherThreadSaw);
  norva::ErrorTexts texts;
  ASSERT_TRUE(norva::TakeThreadError(&texts));
  EXPECT_EQ(texts.description, u"Mine.");
}

TEST(ObjectRoundTrip, ExtraArgumentsGoToTheDefaultMemberOfTheResult) {
  ComPtr<IDispatch> calc = CreateByProgId(u"NorvaTest.Calculator");
  Variant result;
  // The extra argument goes to the default member of the word list that Words returns: the text
  // "beta" gives its position 2, and the number 3 gives the word "gamma".
  ASSERT_EQ(Call(calc.Get(), u"Words", {Text(u"beta")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 2);
  ASSERT_EQ(Call(calc.Get(), u"Words", {Variant(LONG{3})}, &result), S_OK);
  EXPECT_EQ(norva::BstrView(result.bstrVal), u"gamma");
  // An unknown word fails with DISP_E_BADINDEX and leaves the word list's own source and
  // description on this thread, not the calculator's.
  EXPECT_EQ(Call(calc.Get(), u"Words", {Text(u"zeta")}, &result), DISP_E_BADINDEX);
  norva::ErrorTexts texts;
  ASSERT_TRUE(norva::TakeThreadError(&texts));
  EXPECT_EQ(texts.description, u"No such word.");
  EXPECT_EQ(texts.source, u"NorvaTest.WordList.1");
  // A property that returns no object cannot take extra arguments.
  EXPECT_EQ(Call(calc.Get(), u"Name", {Text(u"x")}, &result, DISPATCH_PROPERTYGET), DISP_E_BADPARAMCOUNT);
}

TEST(ObjectRoundTrip, EnumeratesACollection) {
  ComPtr<IDispatch> calc = CreateByProgId(u"NorvaTest.Calculator");
  Variant words;
  // Called without arguments, Words returns the collection object itself.
  ASSERT_EQ(Call(calc.Get(), u"Words", {}, &words), S_OK);
  ASSERT_EQ(words.vt, VT_DISPATCH);
  Variant enumerator;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The enumerator is fetched by the standard DISPID_NEWENUM id rather than by name, and it is
  // read through punkVal.
  ASSERT_EQ(words.pdispVal->Invoke(DISPID_NEWENUM, GUID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none,
                                   &enumerator, nullptr, nullptr),
            S_OK);
  ComPtr<IEnumVARIANT> items;
  ASSERT_EQ(enumerator.punkVal->QueryInterface(IEnumVARIANT::iid, items.OutVoid()), S_OK);
  std::u16string joined;
  Variant item;
  while (items->Next(1, item.Out(), nullptr) == S_OK) joined += std::u16string(norva::BstrView(item.bstrVal)) + u",";
  // Each item is a BSTR, and a comma follows every one, the last included.
  EXPECT_EQ(joined, u"alpha,beta,gamma,");
}

TEST(ObjectRoundTrip, ReturnsBuiltInXmlDocuments) {
  ComPtr<IDispatch> calc = CreateByProgId(u"NorvaTest.Calculator");
  Variant document;
  // MakeDocument returns an XML document object built inside the module; its xml text contains the
  // root element with the attribute the module set.
  ASSERT_EQ(Call(calc.Get(), u"MakeDocument", {Text(u"root")}, &document), S_OK);
  ASSERT_EQ(document.vt, VT_DISPATCH);
  Variant xml;
  ASSERT_EQ(Call(document.pdispVal, u"xml", {}, &xml, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_NE(std::u16string(norva::BstrView(xml.bstrVal)).find(u"<root made=\"yes\"/>"), std::u16string::npos);
  // A root name that begins with a digit is not a valid XML name, and the failure comes back as
  // E_FAIL.
  EXPECT_EQ(Call(calc.Get(), u"MakeDocument", {Text(u"1bad")}, &document), E_FAIL);
}

// An outer object that aggregates the calculator and exposes its interface.
class Outer : public IUnknown, public norva::ObjectRoot {
 public:
  // Runs after construction. It passes ControllingUnknown as the outer, so the calculator is
  // created aggregated, and it asks for IUnknown, the only interface aggregated creation accepts
  // (see the E_INVALIDARG check below).
  HRESULT FinalConstruct() {
    return CoCreateInstance(testmodule::CLSID_Calculator, ControllingUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                            inner_.OutVoid());
  }
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    // Only ICalculator and IMarshal go to the inner object. Every other request, IUnknown
    // included, is answered by the outer's own map, which keeps the outer's identity.
    if (riid == testmodule::ICalculator::iid || riid == IMarshal::iid) return inner_->QueryInterface(riid, out);
    return norva::QueryInterfaceMap<IUnknown>(this, riid, out);
  }
  // Exposes the inner object's own unknown, so the test can compare it with the interfaces handed
  // out.
  IUnknown* InnerObject() const { return inner_.Get(); }

 private:
  // Held for the whole life of the outer object; releasing it is what frees the inner calculator.
  ComPtr<IUnknown> inner_;
};

TEST(ObjectRoundTrip, AggregatedObjectDelegatesIdentityAndLifetime) {
  // Fetched before the scope, so the module's unload state can be checked both while the aggregate
  // lives and after it is gone.
  const auto canUnload = DllCanUnloadNow();
  {
    norva::ObjectPtr<Outer> outer;
    ASSERT_EQ(norva::MakeObject(&outer), S_OK);
    ComPtr<IUnknown> outerIdentity;
    ASSERT_EQ(outer->QueryInterface(IID_IUnknown, outerIdentity.OutVoid()), S_OK);

    ComPtr<testmodule::ICalculator> calc;
    ASSERT_EQ(outer->QueryInterface(testmodule::ICalculator::iid, calc.OutVoid()), S_OK);
    ComPtr<IUnknown> identityFromInner;
    // Asking the inner's interface for IUnknown must return the outer's, because the inner
    // delegates to its controlling unknown.
    ASSERT_EQ(calc->QueryInterface(IID_IUnknown, identityFromInner.OutVoid()), S_OK);
    EXPECT_EQ(identityFromInner.Get(), outerIdentity.Get()) << "the aggregate has one identity";
    EXPECT_NE(outer->InnerObject(), static_cast<IUnknown*>(calc.Get())) << "the inner unknown is separate";

    LONG sum = 0;
    EXPECT_EQ(calc->Add(20, 22, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    // The aggregated free-threaded marshaler is reachable through the outer object.
    ComPtr<IMarshal> marshal;
    EXPECT_EQ(outer->QueryInterface(IMarshal::iid, marshal.OutVoid()), S_OK);
    // While the aggregate is alive, the module counts a live object and refuses to unload.
    EXPECT_EQ(canUnload(), S_FALSE);
  }
  EXPECT_EQ(canUnload(), S_OK) << "releasing the outer object released the inner one";

  // Aggregation asks for IUnknown only.
  norva::ObjectPtr<Outer> outer;
  ASSERT_EQ(norva::MakeObject(&outer), S_OK);
  void* object = nullptr;
  // Asking for IDispatch while passing an outer object is refused.
  EXPECT_EQ(CoCreateInstance(testmodule::CLSID_Calculator, outer.Get(), CLSCTX_INPROC_SERVER, IDispatch::iid, &object),
            E_INVALIDARG);
}

TEST(ObjectRoundTrip, FreeThreadedMarshalerPassesThePointerBetweenThreads) {
  ComPtr<IDispatch> calc = CreateByProgId(u"NorvaTest.Calculator");
  ComPtr<IMarshal> marshal;
  ASSERT_EQ(calc.As(&marshal), S_OK);
  CLSID unmarshalClass{};
  // The free-threaded marshaler names itself as the unmarshal class for in-process contexts and
  // fails for a different-machine context.
  ASSERT_EQ(marshal->GetUnmarshalClass(IDispatch::iid, calc.Get(), MSHCTX_INPROC, nullptr, 0, &unmarshalClass), S_OK);
  EXPECT_EQ(unmarshalClass, CLSID_InProcFreeMarshaler);
  EXPECT_EQ(marshal->GetUnmarshalClass(IDispatch::iid, calc.Get(), MSHCTX_DIFFERENTMACHINE, nullptr, 0,
                                       &unmarshalClass),
            E_FAIL);

  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
  // Marshalling writes the pointer into the stream; the seek rewinds it so the other thread reads
  // from the start.
  ASSERT_EQ(marshal->MarshalInterface(stream.Get(), IDispatch::iid, calc.Get(), MSHCTX_INPROC, nullptr, 0), S_OK);
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  IDispatch* received = nullptr;
  LONG sum = 0;
  // The worker thread unmarshals the pointer and calls through it. join waits for the worker, so
  // received and sum are set before they are checked.
  std::thread([&] {
    ASSERT_EQ(marshal->UnmarshalInterface(stream.Get(), IDispatch::iid, reinterpret_cast<void**>(&received)), S_OK);
    ComPtr<testmodule::ICalculator> typed;
    ASSERT_EQ(received->QueryInterface(testmodule::ICalculator::iid, typed.OutVoid()), S_OK);
    typed->Add(1, 2, &sum);
  }).join();
  // The same pointer comes back out, so no proxy stands between the threads.
  EXPECT_EQ(received, calc.Get());
  EXPECT_EQ(sum, 3);
  // UnmarshalInterface handed out a reference, which is released by hand because received is a raw
  // pointer.
  received->Release();
}

TEST(ObjectRoundTrip, ModuleCountsLiveObjectsAndLocks) {
  const auto canUnload = DllCanUnloadNow();
  // This first check holds only if the earlier tests released every object they made.
  ASSERT_EQ(canUnload(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(testmodule::CLSID_Calculator, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                             factory.OutVoid()),
            S_OK);
  EXPECT_EQ(canUnload(), S_OK) << "a class object alone does not keep the module";
  // A server lock counts like a live object until LockServer(FALSE) undoes it.
  factory->LockServer(TRUE);
  EXPECT_EQ(canUnload(), S_FALSE);
  factory->LockServer(FALSE);
  {
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
  }
  EXPECT_EQ(canUnload(), S_OK);
  void* object = nullptr;
  // An arbitrary class id that is not in the registry fails with REGDB_E_CLASSNOTREG.
  EXPECT_EQ(CoCreateInstance(GUID{0x1, 0x2, 0x3, {4}}, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
