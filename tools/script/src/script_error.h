// What an uncaught error tells the host.
#pragma once

#include <norva/script/engine.h>

#include <duktape.h>

namespace norva::script::detail {

// Fills *error from the thrown value on top of the stack and pops it. An
// Error's own number, description (else message), source, fileName,
// lineNumber and stack are taken when present; a script error gets E_FAIL
// and the source "JavaScript". fileName is used when the value names no
// file.
void TakeScriptError(duk_context* ctx, std::string_view fileName, ScriptError* error);

// The same for a compile error, whose message ends in the line as well.
void TakeCompileError(duk_context* ctx, std::string_view fileName, ScriptError* error);

}  // namespace norva::script::detail
