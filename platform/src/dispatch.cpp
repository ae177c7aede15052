// The generic IDispatch behind every member table.
#include <norva/dispatch.h>
#include <norva/error_info.h>

#include <vector>

namespace norva {
namespace {

// Folds only ASCII A to Z. Any other character must match exactly.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Compares names without regard to ASCII case, so "Item" matches "ITEM". Names of different
// lengths never match.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Position of a parameter name in a member's comma-separated list, or -1.
int ParamIndex(const DispatchMember& member, std::u16string_view name) {
  if (!member.paramNames) return -1;
  std::u16string_view list(member.paramNames);
  int index = 0;
  // For example, the list "Index,Value" and the name "value": "Index" fails, the prefix "Index,"
  // is dropped, and "Value" matches at index 1. With no comma left, substr takes the whole
  // remainder.
  while (!list.empty()) {
    const std::size_t comma = list.find(u',');
    if (SameName(list.substr(0, comma), name)) return index;
    if (comma == std::u16string_view::npos) break;
    list.remove_prefix(comma + 1);
    ++index;
  }
  return -1;
}

// A table may hold several members with one id, one per kind. This returns the first member
// matching both.
const DispatchMember* FindMember(const DispatchTable& table, DISPID id, WORD kind) {
  for (const DispatchMember& m : table.members)
    if (m.id == id && m.kind == kind) return &m;
  return nullptr;
}

// Picks the member an Invoke means: a put for DISPATCH_PROPERTYPUT(REF), a
// method when the caller allows one, else a property get.
const DispatchMember* SelectMember(const DispatchTable& table, DISPID id, WORD flags, const DISPPARAMS* params) {
  // An exact putref member is preferred when the caller asks for putref.
  if (flags & DISPATCH_PROPERTYPUTREF) {
    if (const DispatchMember* m = FindMember(table, id, DISPATCH_PROPERTYPUTREF)) return m;
  }
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    const DispatchMember* put = FindMember(table, id, DISPATCH_PROPERTYPUT);
    const DispatchMember* putRef = FindMember(table, id, DISPATCH_PROPERTYPUTREF);
    // An object assigned without "Set" goes to putref when that is all there is.
    if (!put) return putRef;
    // rgvarg[0] is the last argument, which is the value being assigned. A plain put of an object
    // goes to putref when both members exist.
    if (putRef && params && params->cArgs > 0 && params->rgvarg[0].vt == VT_DISPATCH) return putRef;
    return put;
  }
  // Callers usually pass METHOD|PROPERTYGET together. Such a call gets the method if there is one,
  // and otherwise the property get.
  if (flags & DISPATCH_METHOD) {
    if (const DispatchMember* m = FindMember(table, id, DISPATCH_METHOD)) return m;
  }
  if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) return FindMember(table, id, DISPATCH_PROPERTYGET);
  // Flags naming none of these kinds select nothing, which Invoke reports as
  // DISP_E_MEMBERNOTFOUND.
  return nullptr;
}

void FillException(HRESULT hr, EXCEPINFO* excepInfo) {
  *excepInfo = EXCEPINFO{};
  excepInfo->scode = hr;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the thread's error info, so it is used once and then gone. The getters'
  // results are not checked.
  if (GetErrorInfo(0, info.Out()) == S_OK && info) {
    info->GetSource(&excepInfo->bstrSource);
    info->GetDescription(&excepInfo->bstrDescription);
    info->GetHelpFile(&excepInfo->bstrHelpFile);
    info->GetHelpContext(&excepInfo->dwHelpContext);
  }
}

// Passes arguments that a property get did not take to the default member
// of the object it returned: coll("x") reads coll.Item("x").
HRESULT ForwardToDefault(VARIANT* value, WORD flags, VARIANT* rest, UINT restCount, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) {
  // Extra arguments make sense only when the get returned an object. Any other value means too
  // many arguments.
  if (value->vt != VT_DISPATCH || !value->pdispVal) return DISP_E_BADPARAMCOUNT;
  ComPtr<IDispatch> object(value->pdispVal);
  // The intermediate result is cleared from value. Only object is used for the forwarded call.
  VariantClear(value);
  // In rgvarg's last-first order, the first restCount entries are the trailing arguments the get
  // did not take. For coll("x") with a zero-argument get, rest is just "x".
  DISPPARAMS params{rest, nullptr, restCount, 0};
  // Put bits are dropped; only the method and get bits go on to the default member.
  return object->Invoke(DISPID_VALUE, GUID_NULL, 0, flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET), &params, result,
                        excepInfo, argErr);
}

}  // namespace

// Matches on name alone, whatever the kind. Get and put members share one id, so the first match
// gives the right id.
const DispatchMember* FindDispatchMember(const DispatchTable& table, std::u16string_view name) {
  for (const DispatchMember& m : table.members)
    if (SameName(m.name, name)) return &m;
  return nullptr;
}

HRESULT DispatchGetIDsOfNames(const DispatchTable& table, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  // With no names there is nothing to resolve, and ids is left untouched.
  if (count == 0) return S_OK;
  const DispatchMember* member = names[0] ? FindDispatchMember(table, names[0]) : nullptr;
  if (!member) {
    // An unknown member name marks every requested id unknown, parameter names included.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  ids[0] = member->id;
  HRESULT hr = S_OK;
  // Each later name maps to its parameter's position. Unknown parameter names are marked one by
  // one while the others still resolve, and the whole call then reports DISP_E_UNKNOWNNAME.
  for (UINT i = 1; i < count; ++i) {
    int index = -1;
    // Any member of that id may name the parameter (get and put share names).
    for (const DispatchMember& m : table.members) {
      if (m.id != member->id || !names[i]) continue;
      index = ParamIndex(m, names[i]);
      if (index >= 0) break;
    }
    ids[i] = index;
    if (index < 0) {
      ids[i] = DISPID_UNKNOWN;
      hr = DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

HRESULT DispatchInvoke(const DispatchTable& table, void* self, DISPID id, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A null params is treated as a call with no arguments.
  if (!params) params = &none;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  const DispatchMember* member = SelectMember(table, id, flags, params);
  if (!member) return DISP_E_MEMBERNOTFOUND;

  const bool isPut = member->kind == DISPATCH_PROPERTYPUT || member->kind == DISPATCH_PROPERTYPUTREF;
  // The only named argument understood is the value of a property put.
  const bool namedPutValue = isPut && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                             params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
  if (params->cNamedArgs != 0 && !namedPutValue) return DISP_E_NONAMEDARGS;

  const UINT formal = member->ArgCount();
  // For example, 3 formal arguments with 1 optional gives 2 required. std::min keeps the
  // subtraction from wrapping if the optional count exceeds the formal count.
  const UINT required = formal - std::min<UINT>(formal, static_cast<UINT>(OptionalCount(member->flags)));
  const UINT given = params->cArgs;
  // A property get given more arguments than it takes hands the extra ones to the default member
  // of its result.
  const bool forwards = member->kind == DISPATCH_PROPERTYGET && given > formal;
  if (given < required) return DISP_E_PARAMNOTOPTIONAL;
  if (given > formal && !forwards) return DISP_E_BADPARAMCOUNT;

  // Natural order: rgvarg holds the last argument first. The arguments the
  // member takes are the first `taken` ones, at the end of rgvarg.
  const UINT taken = std::min(given, formal);
  std::vector<VARIANT> args(taken);
  // For a call f(a, b, c), rgvarg is [c, b, a]. With given 3 and taken 2, args becomes [a, b] and
  // c is left to forward. These are bitwise copies that share the caller's data, and nothing here
  // clears them.
  for (UINT i = 0; i < taken; ++i) args[i] = params->rgvarg[given - 1 - i];

  // Clearing the thread's error info first means any error info found after the thunk comes from
  // this call.
  SetErrorInfo(0, nullptr);
  Variant value;
  UINT badArg = 0;
  HRESULT hr = member->thunk(self, args.data(), taken, member->HasRetval(), &value, &badArg);
  if (FAILED(hr) && badArg < taken && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)) {
    // Converts the natural-order index back to rgvarg's order. With given 3 and badArg 0, argErr
    // is 2.
    if (argErr) *argErr = given - 1 - badArg;
    return hr;
  }
  if (FAILED(hr)) {
    // Without an EXCEPINFO the thunk's HRESULT is returned unchanged. With one, it is wrapped as
    // DISP_E_EXCEPTION.
    if (!excepInfo) return hr;
    FillException(hr, excepInfo);
    return DISP_E_EXCEPTION;
  }
  if (forwards) return ForwardToDefault(&value, flags, params->rgvarg, given - formal, result, excepInfo, argErr);
  if (result) {
    // Any old content of result is released before the new value's ownership moves into it.
    VariantClear(result);
    *result = value.Detach();
  }
  return hr;
}

HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags, std::span<const VARIANT> args,
                     VARIANT* result) {
  if (!object) return E_POINTER;
  std::u16string nameText(name);
  LPOLESTR names[] = {nameText.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  // Reversed because rgvarg holds the last argument first. The entries are bitwise copies of the
  // caller's variants.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID putId = DISPID_PROPERTYPUT;
  const bool isPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  // For a put, the single named id DISPID_PROPERTYPUT marks rgvarg[0], the last argument, as the
  // new value.
  DISPPARAMS params{reversed.data(), isPut ? &putId : nullptr, static_cast<UINT>(reversed.size()), isPut ? 1u : 0u};
  EXCEPINFO excepInfo{};
  UINT argErr = 0;
  hr = object->Invoke(id, GUID_NULL, 0, flags, &params, result, &excepInfo, &argErr);
  if (hr == DISP_E_EXCEPTION) {
    // A zero scode keeps DISP_E_EXCEPTION. The source and description become the thread's error
    // info before their strings are freed. The help context is dropped.
    hr = excepInfo.scode ? excepInfo.scode : DISP_E_EXCEPTION;
    SetThreadError(GUID_NULL, BstrView(excepInfo.bstrSource), BstrView(excepInfo.bstrDescription));
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    SysFreeString(excepInfo.bstrHelpFile);
  }
  return hr;
}

}  // namespace norva
