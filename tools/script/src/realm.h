// Values the bridge keeps per global environment (in the global stash, so
// a script that replaces Date or VBArray cannot change what the bridge
// uses) and per heap (in the heap stash).
#pragma once

#include <duktape.h>

namespace norva::script::detail {

enum class RealmValue {
  kDateConstructor,      // the built-in Date
  kDateGetTime,          // the built-in Date.prototype.getTime
  kVBArrayPrototype,     // the prototype of VBArray objects
  kEnumeratorPrototype,  // the prototype of Enumerator objects
};

enum class HeapValue {
  kProxyHandler,     // the handler of every automation object proxy
  kReleaseDispatch,  // the finalizer that releases a proxy's object
  kDestroyArray,     // the finalizer that destroys a VBArray's array
  kReleaseEnum,      // the finalizer that releases an Enumerator's enumerator
};

// Pushes the value (undefined when it was never set).
void PushRealmValue(duk_context* ctx, RealmValue which);
void PushHeapValue(duk_context* ctx, HeapValue which);

// Stores the value on top of the stack and pops it.
void SetRealmValue(duk_context* ctx, RealmValue which);
void SetHeapValue(duk_context* ctx, HeapValue which);

}  // namespace norva::script::detail
