// VBArray: JScript's view of a SAFEARRAY. Arrays that automation objects
// return (other than one-dimensional byte arrays) reach the script as
// VBArray objects, and `new VBArray(value)` makes one from such a value:
// toArray(), ubound(dim), lbound(dim), getItem(i, ...), dimensions().
#pragma once

#include <norva/safearray.h>

#include <duktape.h>

namespace norva::script::detail {

// Creates the finalizer of VBArray objects (once per heap).
void InstallVBArrayFinalizer(duk_context* ctx);

// Makes VBArray a global of the current global environment.
void InstallVBArray(duk_context* ctx);

// Pushes a VBArray object that owns array.
void PushVBArray(duk_context* ctx, SafeArrayPtr array);

// The array of the VBArray object at index (it keeps owning it), or null.
SAFEARRAY* SafeArrayOf(duk_context* ctx, duk_idx_t index);

// Reads one element (indices first dimension first) as a VARIANT.
HRESULT SafeArrayElement(SAFEARRAY* array, const LONG* indices, Variant* element);

// Pushes a JavaScript array of every element, the first index running
// fastest.
HRESULT PushElements(duk_context* ctx, SAFEARRAY* array);

}  // namespace norva::script::detail
