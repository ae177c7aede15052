// Installing the bridge: the parts shared by a heap, and the globals every
// global environment gets (ActiveXObject, Enumerator, VBArray).
#pragma once

#include <duktape.h>

namespace norva::script::detail {

// The proxy handler and the finalizers (once per heap, before any global
// environment is installed).
void InstallBridgeHeap(duk_context* ctx);

// ActiveXObject, Enumerator and VBArray, plus the built-ins the bridge
// keeps for itself, in the global environment of ctx.
void InstallBridgeGlobals(duk_context* ctx);

}  // namespace norva::script::detail
