// IDispatch from static member tables. Each dual interface lists its members
// once: name, DISPID, kind, flags, help string and parameter names; the
// parameter types come from the C++ signature of the vtable method. A generic
// Invoke finds the member, coerces the arguments with VariantChangeType,
// calls the method and turns its result and failures into what a script host
// expects.
//
//   inline constexpr norva::DispatchMember kThingMembers[] = {
//       norva::PropGet<&IThing::get_Name>(u"Name", 1, 0, u"property Name"),
//       norva::PropPut<&IThing::put_Name>(u"Name", 1),
//       norva::Method<&IThing::Add>(u"Add", 2, norva::kRetval, u"method Add", u"bstrA,bstrB"),
//   };
//   inline constexpr norva::DispatchTable kThingTable{IThing::iid, u"IThing", kThingMembers};
//   class CThing : public norva::DispatchImpl<IThing, kThingTable>, ... {};
#pragma once

#include <norva/com_ptr.h>
#include <norva/interfaces.h>
#include <norva/safearray.h>

#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace norva {

// Member flags.
inline constexpr WORD kRetval = 0x0001;      // a method's last parameter is its [out, retval]
inline constexpr WORD kHidden = 0x0002;      // hidden from object browsers
inline constexpr WORD kRestricted = 0x0004;  // not meant for scripts by name (_NewEnum)
// [optional] trailing parameters: Optional(n) marks the last n inputs optional.
constexpr WORD Optional(int count) { return static_cast<WORD>((count & 0xF) << 8); }
constexpr int OptionalCount(WORD flags) { return (flags >> 8) & 0xF; }

// Calls the vtable method with the arguments in natural order (first first).
// args[i] for i >= argCount are missing optional arguments. On a failed
// coercion *badArg is the natural index of the argument.
using DispatchThunk = HRESULT (*)(void* self, VARIANT* args, UINT argCount, bool retval, VARIANT* result,
                                  UINT* badArg);

struct DispatchMember {
  const char16_t* name;
  DISPID id;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF
  WORD flags;
  UINT cppParams;  // parameters of the C++ method, retval included
  DispatchThunk thunk;
  const char16_t* help;
  const char16_t* paramNames;  // comma-separated, may be null

  bool HasRetval() const { return kind == DISPATCH_PROPERTYGET || (flags & kRetval); }
  // Arguments a caller passes (everything but the retval).
  UINT ArgCount() const { return cppParams - (HasRetval() && cppParams > 0 ? 1 : 0); }
};

struct DispatchTable {
  const IID& iid;
  const char16_t* interfaceName;
  std::span<const DispatchMember> members;
};

// The generic parts, shared by every dispatch implementation.
NORVA_API HRESULT DispatchGetIDsOfNames(const DispatchTable& table, LPOLESTR* names, UINT count, DISPID* ids);
NORVA_API HRESULT DispatchInvoke(const DispatchTable& table, void* self, DISPID id, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);
// Looks a member up by name (case-insensitive) and kind; null when absent.
NORVA_API const DispatchMember* FindDispatchMember(const DispatchTable& table, std::u16string_view name);

// Implements the four IDispatch methods of dual interface I from Table.
template <class I, const DispatchTable& Table>
class DispatchImpl : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return DispatchGetIDsOfNames(Table, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    return DispatchInvoke(Table, static_cast<I*>(this), id, flags, params, result, excepInfo, argErr);
  }
  static const DispatchTable& DispatchTableOf() { return Table; }

 protected:
  ~DispatchImpl() = default;
};

namespace dispatch_detail {

// A missing optional argument.
NORVA_API void MakeMissing(VARIANT* v);
// Coerces arg (by-reference variants are followed) to vt into out.
NORVA_API HRESULT Coerce(const VARIANT* arg, VARTYPE vt, VARIANT* out);
// Pointer a non-retval [out] parameter writes through: the caller's own
// storage when arg is a reference of type vt (or a reference to a VARIANT),
// else null.
NORVA_API void* OutTarget(VARIANT* arg, VARTYPE vt);

template <class P>
struct IsInterfacePtr : std::bool_constant<std::is_pointer_v<P> &&
                                           std::is_base_of_v<IUnknown, std::remove_pointer_t<P>>> {};

template <class V>
struct ValueVt;
template <> struct ValueVt<BSTR> { static constexpr VARTYPE vt = VT_BSTR; static BSTR& Of(VARIANT& v) { return v.bstrVal; } };
template <> struct ValueVt<LONG> { static constexpr VARTYPE vt = VT_I4; static LONG& Of(VARIANT& v) { return v.lVal; } };
template <> struct ValueVt<SHORT> { static constexpr VARTYPE vt = VT_I2; static SHORT& Of(VARIANT& v) { return v.iVal; } };
template <> struct ValueVt<BYTE> { static constexpr VARTYPE vt = VT_UI1; static BYTE& Of(VARIANT& v) { return v.bVal; } };
template <> struct ValueVt<ULONG> { static constexpr VARTYPE vt = VT_UI4; static ULONG& Of(VARIANT& v) { return v.ulVal; } };
template <> struct ValueVt<LONGLONG> { static constexpr VARTYPE vt = VT_I8; static LONGLONG& Of(VARIANT& v) { return v.llVal; } };
template <> struct ValueVt<double> { static constexpr VARTYPE vt = VT_R8; static double& Of(VARIANT& v) { return v.dblVal; } };
template <> struct ValueVt<float> { static constexpr VARTYPE vt = VT_R4; static float& Of(VARIANT& v) { return v.fltVal; } };
template <> struct ValueVt<VARIANT_BOOL> { static constexpr VARTYPE vt = VT_BOOL; static VARIANT_BOOL& Of(VARIANT& v) { return v.boolVal; } };
template <> struct ValueVt<CY> { static constexpr VARTYPE vt = VT_CY; static CY& Of(VARIANT& v) { return v.cyVal; } };
template <> struct ValueVt<SAFEARRAY*> { static constexpr VARTYPE vt = VT_ARRAY | VT_VARIANT; static SAFEARRAY*& Of(VARIANT& v) { return v.parray; } };

// One parameter of a dispatched call: converts the argument in, exposes the
// C++ value, and for a retval moves the result out.
template <class P, class Enable = void>
struct Arg;

// [in] scalar and string parameters.
template <class P>
struct Arg<P, std::enable_if_t<!std::is_pointer_v<P> || std::is_same_v<P, BSTR>>> {
  static constexpr bool kOut = false;
  VARIANT value{};
  Arg() { VariantInit(&value); }
  ~Arg() { VariantClear(&value); }
  HRESULT Load(VARIANT* arg, bool, VARIANT*) {
    if constexpr (std::is_same_v<P, VARIANT>) {
      const VARIANT* src = arg;
      while (src->vt == (VT_BYREF | VT_VARIANT) && src->pvarVal) src = src->pvarVal;
      return VariantCopyInd(&value, src);
    } else {
      return Coerce(arg, ValueVt<P>::vt, &value);
    }
  }
  P Get() {
    if constexpr (std::is_same_v<P, VARIANT>) return value;
    else return ValueVt<P>::Of(value);
  }
  void StoreResult(VARIANT*) {}
};

// [in] interface pointers: IUnknown*, IDispatch* or a specific interface.
template <class P>
struct Arg<P, std::enable_if_t<IsInterfacePtr<P>::value>> {
  using I = std::remove_pointer_t<P>;
  static constexpr bool kOut = false;
  ComPtr<I> object;
  HRESULT Load(VARIANT* arg, bool, VARIANT*) {
    Variant v;
    HRESULT hr = Coerce(arg, std::is_same_v<I, IUnknown> ? VARTYPE(VT_UNKNOWN) : VARTYPE(VT_DISPATCH), &v);
    if (FAILED(hr)) return hr;
    IUnknown* unknown = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
    if (!unknown) return S_OK;
    if (v.vt == VT_DISPATCH && std::is_same_v<I, IDispatch>) {
      object = ComPtr<I>(reinterpret_cast<I*>(v.pdispVal));
      return S_OK;
    }
    return unknown->QueryInterface(I::iid, object.OutVoid()) == S_OK ? S_OK : DISP_E_TYPEMISMATCH;
  }
  P Get() { return object.Get(); }
  void StoreResult(VARIANT*) {}
};

// Pointer parameters: [out] or [out, retval].
template <class P>
struct Arg<P, std::enable_if_t<std::is_pointer_v<P> && !std::is_same_v<P, BSTR> && !IsInterfacePtr<P>::value>> {
  using T = std::remove_pointer_t<P>;
  static constexpr bool kOut = true;
  T local{};
  T* target = &local;
  bool isRetval = false;

  static constexpr VARTYPE Vt() {
    if constexpr (std::is_same_v<T, VARIANT>) return VT_VARIANT;
    else if constexpr (IsInterfacePtr<T>::value)
      return std::is_same_v<std::remove_pointer_t<T>, IUnknown> ? VARTYPE(VT_UNKNOWN) : VARTYPE(VT_DISPATCH);
    else return ValueVt<T>::vt;
  }
  Arg() {
    if constexpr (std::is_same_v<T, VARIANT>) VariantInit(&local);
  }
  ~Arg() {
    if constexpr (std::is_same_v<T, VARIANT>) VariantClear(&local);
    else if constexpr (std::is_same_v<T, BSTR>) SysFreeString(local);
    else if constexpr (IsInterfacePtr<T>::value) { if (local) local->Release(); }
    else if constexpr (std::is_same_v<T, SAFEARRAY*>) { if (local) SafeArrayDestroy(local); }
  }
  HRESULT Load(VARIANT* arg, bool retval, VARIANT*) {
    isRetval = retval;
    if (!retval && arg) {
      if (void* p = OutTarget(arg, Vt())) {
        target = static_cast<T*>(p);
      } else if constexpr (std::is_same_v<T, VARIANT>) {
        // An [in, out] VARIANT passed by value still brings its value in.
        if (!(arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND)) return VariantCopyInd(&local, arg);
      }
    }
    return S_OK;
  }
  P Get() { return target; }
  void StoreResult(VARIANT* result) {
    if (!isRetval || !result) return;
    VariantClear(result);
    if constexpr (std::is_same_v<T, VARIANT>) {
      *result = local;
      VariantInit(&local);
    } else if constexpr (IsInterfacePtr<T>::value) {
      result->vt = Vt();
      result->punkVal = nullptr;
      if (local) {
        if constexpr (std::is_same_v<std::remove_pointer_t<T>, IUnknown>) {
          result->punkVal = std::exchange(local, nullptr);
        } else {
          IDispatch* d = nullptr;
          if (local->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&d)) == S_OK) result->pdispVal = d;
        }
      }
    } else {
      result->vt = ValueVt<T>::vt;
      ValueVt<T>::Of(*result) = local;
      if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, SAFEARRAY*>) local = nullptr;
    }
  }
};

template <class F>
struct MethodTraits;
template <class I, class... P>
struct MethodTraits<HRESULT (I::*)(P...)> {
  using Interface = I;
  static constexpr UINT kParams = sizeof...(P);
  template <auto Fn, std::size_t... N>
  static HRESULT Call(void* self, VARIANT* args, UINT argCount, bool retval, VARIANT* result, UINT* badArg,
                      std::index_sequence<N...>) {
    std::tuple<Arg<P>...> adapters;
    HRESULT hr = S_OK;
    UINT failed = 0;
    [[maybe_unused]] auto load = [&](auto& adapter, std::size_t index) {
      if (FAILED(hr)) return;
      const bool isRetval = retval && index + 1 == sizeof...(P);
      VARIANT* arg = index < argCount ? &args[index] : nullptr;
      VARIANT missing;
      if (!arg && !isRetval) {
        MakeMissing(&missing);
        arg = &missing;
      }
      hr = adapter.Load(arg, isRetval, result);
      if (FAILED(hr)) failed = static_cast<UINT>(index);
    };
    (load(std::get<N>(adapters), N), ...);
    if (FAILED(hr)) {
      if (badArg) *badArg = failed;
      return hr;
    }
    hr = (static_cast<I*>(self)->*Fn)(std::get<N>(adapters).Get()...);
    if (SUCCEEDED(hr)) (std::get<N>(adapters).StoreResult(result), ...);
    return hr;
  }
};

template <auto Fn>
HRESULT Thunk(void* self, VARIANT* args, UINT argCount, bool retval, VARIANT* result, UINT* badArg) {
  using Traits = MethodTraits<decltype(Fn)>;
  return Traits::template Call<Fn>(self, args, argCount, retval, result, badArg,
                                   std::make_index_sequence<Traits::kParams>());
}

template <auto Fn>
constexpr DispatchMember Member(const char16_t* name, DISPID id, WORD kind, WORD flags, const char16_t* help,
                                const char16_t* paramNames) {
  return DispatchMember{name, id, kind, flags, MethodTraits<decltype(Fn)>::kParams, &Thunk<Fn>, help, paramNames};
}

}  // namespace dispatch_detail

template <auto Fn>
constexpr DispatchMember Method(const char16_t* name, DISPID id, WORD flags = 0, const char16_t* help = nullptr,
                                const char16_t* paramNames = nullptr) {
  return dispatch_detail::Member<Fn>(name, id, DISPATCH_METHOD, flags, help, paramNames);
}
template <auto Fn>
constexpr DispatchMember PropGet(const char16_t* name, DISPID id, WORD flags = 0, const char16_t* help = nullptr,
                                 const char16_t* paramNames = nullptr) {
  return dispatch_detail::Member<Fn>(name, id, DISPATCH_PROPERTYGET, flags, help, paramNames);
}
template <auto Fn>
constexpr DispatchMember PropPut(const char16_t* name, DISPID id, WORD flags = 0, const char16_t* help = nullptr,
                                 const char16_t* paramNames = nullptr) {
  return dispatch_detail::Member<Fn>(name, id, DISPATCH_PROPERTYPUT, flags, help, paramNames);
}
template <auto Fn>
constexpr DispatchMember PropPutRef(const char16_t* name, DISPID id, WORD flags = 0, const char16_t* help = nullptr,
                                    const char16_t* paramNames = nullptr) {
  return dispatch_detail::Member<Fn>(name, id, DISPATCH_PROPERTYPUTREF, flags, help, paramNames);
}

// Calls a member of any IDispatch by name, for hosts and tests. Arguments are
// given first first. On failure the thread's error info is set from the
// exception the callee reported, so the caller can read it like any other.
NORVA_API HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags,
                               std::span<const VARIANT> args, VARIANT* result);

}  // namespace norva
