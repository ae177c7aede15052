// Enumerator: walks a collection through its _NewEnum (IEnumVARIANT), or a
// JavaScript array or VBArray: atEnd(), moveNext(), item(), moveFirst().
#pragma once

#include <duktape.h>

namespace norva::script::detail {

// Creates the finalizer of Enumerator objects (once per heap).
void InstallEnumeratorFinalizer(duk_context* ctx);

// Makes Enumerator a global of the current global environment.
void InstallEnumerator(duk_context* ctx);

}  // namespace norva::script::detail
