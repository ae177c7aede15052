// Values between the script engine and the automation runtime, for hosts
// that write native functions of their own: JavaScript strings (which
// Duktape keeps as CESU-8, a surrogate pair as two 3-byte sequences) to and
// from UTF-16 and UTF-8, and JavaScript values to and from VARIANT with the
// bridge's own rules.
//
// Duktape reports errors with longjmp, which skips C++ destructors. The
// functions here never throw into Duktape; a native function that calls them
// should keep its C++ objects in a scope that ends before it calls a Duktape
// function that can throw (duk_throw, duk_to_string on an object, ...).
#pragma once

#include <norva/variant.h>

#include <string>
#include <string_view>

struct duk_hthread;
using duk_context = duk_hthread;
using duk_idx_t = int;

namespace norva::script {

// The string at index as UTF-16 (a surrogate pair stays a pair); empty when
// the value is not a string.
std::u16string StringToUtf16(duk_context* ctx, duk_idx_t index);

// The string at index as UTF-8 (a lone surrogate becomes U+FFFD); empty when
// the value is not a string.
std::string StringToUtf8(duk_context* ctx, duk_idx_t index);

// Pushes text as a JavaScript string.
void PushUtf16(duk_context* ctx, std::u16string_view text);
void PushUtf8(duk_context* ctx, std::string_view text);

// Converts the value at index for an automation call: string -> VT_BSTR,
// integral number in the 32-bit range -> VT_I4 (else VT_R8), boolean ->
// VT_BOOL, null -> VT_NULL, undefined -> VT_EMPTY, automation object ->
// VT_DISPATCH, Date -> VT_DATE (local time), Uint8Array / ArrayBuffer /
// Buffer -> VT_ARRAY | VT_UI1, VBArray -> a copy of its array, Array ->
// VT_ARRAY | VT_VARIANT. Any other object fails with DISP_E_TYPEMISMATCH.
// *out must be empty (VariantInit) and is left empty on failure.
HRESULT ToVariant(duk_context* ctx, duk_idx_t index, VARIANT* out);

// Pushes the JavaScript value of a VARIANT: numbers (currency as its
// decimal value), strings, booleans, Date for VT_DATE, automation objects,
// Uint8Array for a byte array, VBArray for any other array, undefined for
// VT_EMPTY and VT_ERROR, null for VT_NULL; a by-reference value as the value
// it refers to. Pushes exactly one value; E_OUTOFMEMORY or DISP_E_BADVARTYPE
// push undefined.
HRESULT PushVariant(duk_context* ctx, const VARIANT& value);

}  // namespace norva::script
