// The generic IDispatch built from a member table: member selection,
// argument coercion and positions, out parameters, and failures.
#include <norva/dispatch.h>
#include <norva/error_info.h>
#include <norva/object.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using norva::ComPtr;
using norva::Variant;

// The protected destructor stops callers from deleting the object through an interface pointer.
struct IProbe : IDispatch {
  static constexpr IID iid{0x5B0C7C10, 0x3D0A, 0x4A7E, {0x9D, 0x51, 0x2E, 0x61, 0x0F, 0x11, 0x22, 0x33}};
  virtual HRESULT get_Value(LONG* value) = 0;
  virtual HRESULT put_Value(LONG value) = 0;
  virtual HRESULT putref_Target(IDispatch* target) = 0;
  virtual HRESULT put_Target(VARIANT target) = 0;
  virtual HRESULT Split(BSTR text, VARIANT* first, VARIANT* rest, LONG* count) = 0;
  virtual HRESULT Scale(double factor, SHORT steps, LONG* result) = 0;
  virtual HRESULT Explode(LONG code) = 0;

 protected:
  ~IProbe() = default;
};

// Value pairs a get and a put under DISPID_VALUE, and Target pairs a putref and a put under id 1,
// chosen by the Invoke flag. Split and Scale also list parameter names, which GetIDsOfNames
// resolves, and their final pointer parameter comes back as the call's result.
constexpr norva::DispatchMember kProbeMembers[] = {
    norva::PropGet<&IProbe::get_Value>(u"Value", DISPID_VALUE),
    norva::PropPut<&IProbe::put_Value>(u"Value", DISPID_VALUE),
    norva::PropPutRef<&IProbe::putref_Target>(u"Target", 1),
    norva::PropPut<&IProbe::put_Target>(u"Target", 1),
    norva::Method<&IProbe::Split>(u"Split", 2, norva::kRetval, nullptr, u"text,first,rest"),
    norva::Method<&IProbe::Scale>(u"Scale", 3, norva::kRetval, nullptr, u"factor,steps"),
    norva::Method<&IProbe::Explode>(u"Explode", 4),
};
constexpr norva::DispatchTable kProbeTable{IProbe::iid, u"IProbe", kProbeMembers};

class Probe : public norva::DispatchImpl<IProbe, kProbeTable>, public norva::ObjectRoot {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** out) { return norva::QueryInterfaceMap<IProbe>(this, riid, out); }
  HRESULT get_Value(LONG* value) override {
    *value = value_;
    return S_OK;
  }
  HRESULT put_Value(LONG value) override {
    value_ = value;
    return S_OK;
  }
  HRESULT putref_Target(IDispatch*) override {
    lastPut = u"putref";
    return S_OK;
  }
  HRESULT put_Target(VARIANT) override {
    lastPut = u"put";
    return S_OK;
  }
  // Splits at the first space. "hello big world" gives "hello", "big world" and 2, while text with
  // no space gives the whole text, an empty rest and 1.
  HRESULT Split(BSTR text, VARIANT* first, VARIANT* rest, LONG* count) override {
    const std::u16string_view t = norva::BstrView(text);
    const std::size_t space = t.find(u' ');
    *first = Variant(t.substr(0, space)).Detach();
    *rest = Variant(space == t.npos ? std::u16string_view() : t.substr(space + 1)).Detach();
    *count = space == t.npos ? 1 : 2;
    return S_OK;
  }
  // Factor 1.5 and steps 2 give 15 + 2 = 17. Since steps is a SHORT, 70000 cannot reach it.
  HRESULT Scale(double factor, SHORT steps, LONG* result) override {
    *result = static_cast<LONG>(factor * 10) + steps;
    return S_OK;
  }
  // Records error info for the thread, then returns the caller's code, so the dispatcher can build
  // an exception from both.
  HRESULT Explode(LONG code) override {
    norva::SetThreadError(GUID_NULL, u"Probe", u"boom");
    return static_cast<HRESULT>(code);
  }

  std::u16string lastPut;

 private:
  LONG value_ = 0;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(norva::MakeObject(&probe_), S_OK); }

  // Invokes with the arguments given first first.
  HRESULT Invoke(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result, UINT* argErr = nullptr,
                 EXCEPINFO* info = nullptr, bool namedPut = false) {
    // DISPPARAMS holds arguments last-first, so the list is reversed. A named put passes
    // DISPID_PROPERTYPUT as its one named argument.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), namedPut ? &put : nullptr, static_cast<UINT>(reversed.size()),
                      namedPut ? 1u : 0u};
    return probe_->Invoke(id, GUID_NULL, 0, flags, &params, result, info, argErr);
  }

  norva::ObjectPtr<Probe> probe_;
};

TEST_F(DispatchTest, NamesAreCaseInsensitiveAndParametersNamed) {
  std::u16string member = u"sPLIT", param = u"REST", unknown = u"nope";
  LPOLESTR names[] = {member.data(), param.data(), unknown.data()};
  DISPID ids[3] = {};
  // Name matching ignores case. Names after the first are looked up among the member's parameters,
  // where rest has index 2.
  EXPECT_EQ(probe_->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 2) << "rest is the third parameter";
  // An unknown name fails the call and writes DISPID_UNKNOWN in that slot.
  EXPECT_EQ(probe_->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  LPOLESTR missing[] = {unknown.data()};
  EXPECT_EQ(probe_->GetIDsOfNames(GUID_NULL, missing, 1, 0, ids), DISP_E_UNKNOWNNAME);
}

TEST_F(DispatchTest, PutGetAndPutRefSelection) {
  Variant five(std::u16string_view(u"5"));
  // The string "5" is coerced to the LONG the put takes.
  EXPECT_EQ(Invoke(DISPID_VALUE, DISPATCH_PROPERTYPUT, {five}, nullptr, nullptr, nullptr, true), S_OK);
  Variant result;
  EXPECT_EQ(Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 5);

  Variant object = Variant::FromDispatch(probe_.Get());
  EXPECT_EQ(Invoke(1, DISPATCH_PROPERTYPUTREF, {object}, nullptr, nullptr, nullptr, true), S_OK);
  EXPECT_EQ(probe_->lastPut, u"putref");
  EXPECT_EQ(Invoke(1, DISPATCH_PROPERTYPUT, {five}, nullptr, nullptr, nullptr, true), S_OK);
  EXPECT_EQ(probe_->lastPut, u"put");
  // Other named arguments are not understood.
  EXPECT_EQ(Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, {five}, &result, nullptr, nullptr, true), DISP_E_NONAMEDARGS);
  // A method cannot be read as a property, nor a property be called as a put.
  EXPECT_EQ(Invoke(4, DISPATCH_PROPERTYGET, {}, &result), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Invoke(3, DISPATCH_PROPERTYPUT, {five}, nullptr, nullptr, nullptr, true), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Invoke(99, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);
}

// By-reference VARIANTs let Split's outputs land in the caller's Variants.
TEST_F(DispatchTest, OutParametersWriteThroughReferences) {
  Variant first, rest;
  VARIANT firstRef, restRef;
  VariantInit(&firstRef);
  VariantInit(&restRef);
  firstRef.vt = restRef.vt = VT_BYREF | VT_VARIANT;
  firstRef.pvarVal = &first;
  restRef.pvarVal = &rest;
  Variant text(std::u16string_view(u"hello big world"));
  Variant count;
  ASSERT_EQ(Invoke(2, DISPATCH_METHOD, {text, firstRef, restRef}, &count), S_OK);
  EXPECT_EQ(count.lVal, 2);
  EXPECT_EQ(norva::BstrView(first.bstrVal), u"hello");
  EXPECT_EQ(norva::BstrView(rest.bstrVal), u"big world");
  // Without references the outputs are dropped, and nothing leaks.
  ASSERT_EQ(Invoke(2, DISPATCH_METHOD, {text, Variant(), Variant()}, &count), S_OK);
}

// argErr counts from the last argument. With two arguments, the second is index 0 and the first is
// index 1.
TEST_F(DispatchTest, CoercionFailureNamesTheArgumentPosition) {
  Variant result;
  UINT argErr = 99;
  EXPECT_EQ(Invoke(3, DISPATCH_METHOD, {Variant(1.5), Variant(std::u16string_view(u"x"))}, &result, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u) << "rgvarg index of the second argument";
  EXPECT_EQ(Invoke(3, DISPATCH_METHOD, {Variant(std::u16string_view(u"x")), Variant(LONG{1})}, &result, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
  // 70000 does not fit in a SHORT, so coercion reports DISP_E_OVERFLOW.
  EXPECT_EQ(Invoke(3, DISPATCH_METHOD, {Variant(1.5), Variant(LONG{70000})}, &result, &argErr), DISP_E_OVERFLOW);
  ASSERT_EQ(Invoke(3, DISPATCH_METHOD, {Variant(1.5), Variant(LONG{2})}, &result), S_OK);
  EXPECT_EQ(result.lVal, 17);
}

TEST_F(DispatchTest, FailuresBecomeExceptionsWithTheErrorInfo) {
  EXCEPINFO info{};
  Variant code(LONG{static_cast<LONG>(0x80400030u)});
  // With an EXCEPINFO, a failing member becomes DISP_E_EXCEPTION, and the info carries its code
  // plus the source and description it set. The caller frees those strings.
  EXPECT_EQ(Invoke(4, DISPATCH_METHOD, {code}, nullptr, nullptr, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(static_cast<std::uint32_t>(info.scode), 0x80400030u);
  EXPECT_EQ(norva::BstrView(info.bstrSource), u"Probe");
  EXPECT_EQ(norva::BstrView(info.bstrDescription), u"boom");
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  // Without an EXCEPINFO the caller gets the member's own code.
  EXPECT_EQ(Invoke(4, DISPATCH_METHOD, {code}, nullptr), static_cast<HRESULT>(0x80400030u));
  // Success codes pass through unchanged.
  EXPECT_EQ(Invoke(4, DISPATCH_METHOD, {Variant(LONG{1})}, nullptr), S_FALSE);
}

// An object whose construction fails is destroyed, and nothing is handed out.
class Refuses : public IUnknown, public norva::ObjectRoot {
 public:
  explicit Refuses(int* destroyed) : destroyed_(destroyed) {}
  ~Refuses() { ++*destroyed_; }
  HRESULT FinalConstruct() { return E_OUTOFMEMORY; }
  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IUnknown>(this, riid, out);
  }

 private:
  int* destroyed_;
};

// object starts non-null to show a failed creation clears it. Both creation calls pass the counter
// to the constructor, and each failure destroys exactly one object.
TEST(ObjectFrame, FailedConstructionDestroysTheObject) {
  int destroyed = 0;
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(norva::CreateObject<Refuses>(nullptr, IID_IUnknown, &object, &destroyed), E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(destroyed, 1);
  norva::ObjectPtr<Refuses> made;
  EXPECT_EQ(norva::MakeObject(&made, &destroyed), E_OUTOFMEMORY);
  EXPECT_FALSE(made);
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
