// Automation objects as the script sees them: a Proxy whose target is a
// function (so the object can be called, coll("x")) holding one reference
// to the IDispatch, released by a finalizer when the proxy is collected.
//
// Reading obj.N asks GetIDsOfNames for N and reads the property; a member
// that needs arguments (a method, a parameterized property) reads as a
// function that calls it. A name the object does not know reads as the
// default member called with the name (Session.user), or undefined when
// that does not work. toString and valueOf read the default member.
// Writing obj.N = v puts the property (by reference first for an object),
// or puts the default member with (N, v). Calling the object calls its
// default member.
#pragma once

#include <norva/interfaces.h>

#include <duktape.h>

namespace norva::script::detail {

// Creates the proxy handler and the finalizer of the heap (once per heap).
void InstallProxyHandler(duk_context* ctx);

// Pushes a proxy for the object, adding a reference; null pushes null.
void PushDispatchProxy(duk_context* ctx, IDispatch* object);

// The object behind the value at index when it is an automation object
// (no reference added); null for any other value.
IDispatch* DispatchOf(duk_context* ctx, duk_idx_t index);

}  // namespace norva::script::detail
