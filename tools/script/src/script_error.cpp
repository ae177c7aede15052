// Reading an uncaught error.
#include "script_error.h"

#include <norva/script/values.h>

namespace norva::script::detail {
namespace {

// Copies what the thrown value says into a plain object of primitives. It
// runs protected: reading the value's properties may run script code.
// Copies what the thrown value says into a plain object of primitives. It
// runs protected (reading the value's properties may run script code), in
// its caller's frame, with the value on top.
duk_ret_t Summarize(duk_context* ctx, void*) {
  const duk_idx_t thrown = duk_get_top_index(ctx);
  duk_push_bare_object(ctx);
  const duk_idx_t summary = duk_get_top_index(ctx);
  if (duk_is_object(ctx, thrown)) {
    if (duk_get_prop_string(ctx, thrown, "number") && duk_is_number(ctx, -1)) {
      duk_push_int(ctx, duk_to_int32(ctx, -1));
      duk_put_prop_string(ctx, summary, "number");
    }
    duk_pop(ctx);
    if (duk_get_prop_string(ctx, thrown, "description") && duk_is_string(ctx, -1)) {
      duk_put_prop_string(ctx, summary, "description");
    } else {
      duk_pop(ctx);
      if (duk_get_prop_string(ctx, thrown, "message")) {
        duk_to_string(ctx, -1);
        duk_put_prop_string(ctx, summary, "description");
      } else {
        duk_pop(ctx);
      }
    }
    for (const char* name : {"source", "fileName", "stack"}) {
      if (duk_get_prop_string(ctx, thrown, name) && duk_is_string(ctx, -1)) {
        duk_put_prop_string(ctx, summary, name);
      } else {
        duk_pop(ctx);
      }
    }
    if (duk_get_prop_string(ctx, thrown, "lineNumber") && duk_is_number(ctx, -1)) {
      duk_put_prop_string(ctx, summary, "lineNumber");
    } else {
      duk_pop(ctx);
    }
  }
  if (!duk_has_prop_string(ctx, summary, "description")) {
    duk_dup(ctx, thrown);
    duk_to_string(ctx, -1);
    duk_put_prop_string(ctx, summary, "description");
  }
  return 1;
}

std::string Utf8Property(duk_context* ctx, duk_idx_t summary, const char* name) {
  duk_get_prop_string(ctx, summary, name);
  std::string text = StringToUtf8(ctx, -1);
  duk_pop(ctx);
  return text;
}

// Compile errors end in " (line N)" or " (line N, end of input)".
void DropLineSuffix(std::string* description) {
  const std::size_t open = description->rfind(" (line ");
  if (open != std::string::npos && description->back() == ')') description->resize(open);
}

}  // namespace

void TakeScriptError(duk_context* ctx, std::string_view fileName, ScriptError* error) {
  if (duk_safe_call(ctx, Summarize, nullptr, 1, 1) != DUK_EXEC_SUCCESS) {
    duk_pop(ctx);
    duk_push_bare_object(ctx);
    duk_push_string(ctx, "uncaught exception");
    duk_put_prop_string(ctx, -2, "description");
  }
  const duk_idx_t summary = duk_get_top_index(ctx);
  ScriptError result;
  result.file = Utf8Property(ctx, summary, "fileName");
  if (result.file.empty()) result.file = std::string(fileName);
  duk_get_prop_string(ctx, summary, "lineNumber");
  result.line = duk_get_int_default(ctx, -1, 0);
  duk_pop(ctx);
  const bool hasNumber = duk_get_prop_string(ctx, summary, "number");
  result.number = hasNumber ? duk_get_int(ctx, -1) : E_FAIL;
  duk_pop(ctx);
  const bool hasSource = duk_get_prop_string(ctx, summary, "source");
  duk_pop(ctx);
  result.source = hasSource ? Utf8Property(ctx, summary, "source") : (hasNumber ? "" : "JavaScript");
  result.description = Utf8Property(ctx, summary, "description");
  result.stack = Utf8Property(ctx, summary, "stack");
  duk_pop(ctx);
  if (error) *error = std::move(result);
}

void TakeCompileError(duk_context* ctx, std::string_view fileName, ScriptError* error) {
  ScriptError result;
  TakeScriptError(ctx, fileName, &result);
  DropLineSuffix(&result.description);
  if (error) *error = std::move(result);
}

}  // namespace norva::script::detail
