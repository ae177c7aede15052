// ActiveXObject and the installation of the bridge.
#include "bridge.h"

#include "automation_error.h"
#include "dispatch_proxy.h"
#include "enumerator.h"
#include "native_call.h"
#include "realm.h"
#include "vb_array.h"

#include <norva/activation.h>
#include <norva/com_ptr.h>
#include <norva/script/values.h>

#include <string>

namespace norva::script::detail {
namespace {

// new ActiveXObject("PROGID"): creates the object through the registry.
Outcome CreateActiveXObject(duk_context* ctx) {
  // Duktape reports symbols as strings to duk_is_string, so they are excluded explicitly.
  if (!duk_is_string(ctx, 0) || duk_is_symbol(ctx, 0)) {
    PushFailure(ctx, Failure{DISP_E_TYPEMISMATCH, {}, u"ActiveXObject expects a ProgID."}, u"ActiveXObject");
    return Outcome::kThrow;
  }
  const std::u16string progId = StringToUtf16(ctx, 0);
  const std::u16string member = u"ActiveXObject(\"" + progId + u"\")";
  // The refusal check comes before any lookup or creation, so a stopped or timed-out script
  // creates no object.
  if (PushCallRefusal(ctx)) return Outcome::kThrow;
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
  ComPtr<IDispatch> object;
  // CoCreateInstance runs only when the ProgID lookup succeeded. The object must be in-process and
  // expose IDispatch; otherwise the HRESULT is reported with the ActiveXObject("...") member text.
  if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::iid, object.OutVoid());
  if (FAILED(hr)) {
    PushFailure(ctx, FailureOfCall(hr), member);
    return Outcome::kThrow;
  }
  PushDispatchProxy(ctx, object.Get());
  return Outcome::kValue;
}

}  // namespace

void InstallBridgeHeap(duk_context* ctx) {
  InstallProxyHandler(ctx);
  InstallVBArrayFinalizer(ctx);
  InstallEnumeratorFinalizer(ctx);
}

void InstallBridgeGlobals(duk_context* ctx) {
  // This leaves Date.prototype.getTime on top for the first SetRealmValue, pops the prototype,
  // then leaves Date for the second. Both are stored before any script code runs in the
  // environment.
  duk_get_global_string(ctx, "Date");
  duk_get_prop_string(ctx, -1, "prototype");
  duk_get_prop_string(ctx, -1, "getTime");
  SetRealmValue(ctx, RealmValue::kDateGetTime);
  duk_pop(ctx);
  SetRealmValue(ctx, RealmValue::kDateConstructor);

  // The function is declared with two arguments, but only the first, the ProgID, is read.
  duk_push_c_function(ctx, Native<CreateActiveXObject>, 2);
  duk_put_global_string(ctx, "ActiveXObject");
  InstallVBArray(ctx);
  InstallEnumerator(ctx);
}

}  // namespace norva::script::detail
