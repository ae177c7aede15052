// Automation failures turned into JavaScript errors.
#include "automation_error.h"

#include "heap_state.h"

#include <norva/error_info.h>
#include <norva/script/values.h>
#include <norva/system_message.h>

#include <cstdio>

namespace norva::script::detail {
namespace {

struct KnownResult {
  HRESULT hr;
  const char* text;
};

// Checked before any system message, so these HRESULTs always get these fixed short names.
constexpr KnownResult kKnownResults[] = {
    {E_FAIL, "unspecified failure"},
    {E_NOTIMPL, "not implemented"},
    {E_NOINTERFACE, "interface not supported"},
    {E_POINTER, "invalid pointer"},
    {E_ABORT, "operation aborted"},
    {E_UNEXPECTED, "unexpected failure"},
    {E_OUTOFMEMORY, "out of memory"},
    {E_INVALIDARG, "invalid argument"},
    {CLASS_E_NOAGGREGATION, "class does not support aggregation"},
    {CLASS_E_CLASSNOTAVAILABLE, "class not available"},
    {REGDB_E_CLASSNOTREG, "class not registered"},
    {CO_E_CLASSSTRING, "invalid class string"},
    {CO_E_DLLNOTFOUND, "module not found"},
    {CO_E_ERRORINDLL, "error in module"},
    {DISP_E_UNKNOWNINTERFACE, "unknown interface"},
    {DISP_E_MEMBERNOTFOUND, "member not found"},
    {DISP_E_PARAMNOTFOUND, "parameter not found"},
    {DISP_E_TYPEMISMATCH, "type mismatch"},
    {DISP_E_UNKNOWNNAME, "unknown name"},
    {DISP_E_NONAMEDARGS, "named arguments not supported"},
    {DISP_E_BADVARTYPE, "bad variable type"},
    {DISP_E_EXCEPTION, "exception occurred"},
    {DISP_E_OVERFLOW, "out of present range"},
    {DISP_E_BADINDEX, "invalid index"},
    {DISP_E_ARRAYISLOCKED, "array is locked"},
    {DISP_E_BADPARAMCOUNT, "invalid number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, "parameter not optional"},
    {DISP_E_NOTACOLLECTION, "not a collection"},
    {DISP_E_DIVBYZERO, "division by zero"},
    {WAIT_TIMEOUT_HR, "time limit reached"},
};

// For example, a FACILITY_WIN32 code missing from the table gets the system message for its low 16
// bits. When there is no usable text, the result is "failed".
std::string ShortName(HRESULT hr) {
  for (const KnownResult& known : kKnownResults) {
    if (known.hr == hr) return known.text;
  }
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
    std::string text = Utf16ToUtf8(SystemErrorMessage(static_cast<DWORD>(HRESULT_CODE(hr))));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    if (!text.empty()) return text;
  }
  return "failed";
}

// Leaves exactly one value, the Error, on the stack. The number is pushed as a signed int, so
// 0x80020005 reads as -2147352571 in script.
void PushError(duk_context* ctx, HRESULT number, std::u16string_view source, std::u16string_view description) {
  PushUtf16(ctx, description);
  // The "%s" format keeps any '%' in the description from being read as a directive. The
  // description string stays on the stack below the new Error, so its pointer is still valid; the
  // swap then brings it back to the top to become the description property.
  duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s", duk_get_string(ctx, -1));
  duk_swap_top(ctx, -2);
  duk_put_prop_string(ctx, -2, "description");
  duk_push_int(ctx, number);
  duk_put_prop_string(ctx, -2, "number");
  PushUtf16(ctx, source);
  duk_put_prop_string(ctx, -2, "source");
}

}  // namespace

// Only DISP_E_EXCEPTION carries details in EXCEPINFO; any other result falls back to the thread's
// error info.
Failure FailureOfInvoke(HRESULT hr, EXCEPINFO* excepInfo) {
  if (hr != DISP_E_EXCEPTION) return FailureOfCall(hr);
  // The deferred fill-in runs first, so the scode and strings below are filled before they are
  // read.
  if (excepInfo->pfnDeferredFillIn) excepInfo->pfnDeferredFillIn(excepInfo);
  // A zero scode becomes DISP_E_EXCEPTION, so the failure's number is always a failure code.
  Failure failure{excepInfo->scode ? excepInfo->scode : DISP_E_EXCEPTION,
                  std::u16string(BstrView(excepInfo->bstrSource)),
                  std::u16string(BstrView(excepInfo->bstrDescription))};
  SysFreeString(excepInfo->bstrSource);
  SysFreeString(excepInfo->bstrDescription);
  SysFreeString(excepInfo->bstrHelpFile);
  *excepInfo = EXCEPINFO{};
  return failure;
}

Failure FailureOfCall(HRESULT hr) {
  Failure failure{hr, {}, {}};
  ErrorTexts texts;
  // TakeThreadError consumes the thread's error info, so it is attached to this failure only.
  // Without it both texts stay empty, and PushFailure then builds a message from the member and
  // HRESULT.
  if (TakeThreadError(&texts)) {
    failure.source = std::move(texts.source);
    failure.description = std::move(texts.description);
  }
  return failure;
}

std::string HresultText(HRESULT hr) {
  char hex[16];
  // "0x" plus 8 hex digits and the terminator need 11 of the 16 bytes.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  return std::string(hex) + " " + ShortName(hr);
}

// A callee's description is used unchanged. Otherwise member "Add" with DISP_E_TYPEMISMATCH gives
// "Add: 0x80020005 type mismatch", and an empty member gives just the HRESULT text.
void PushFailure(duk_context* ctx, const Failure& failure, std::u16string_view member) {
  if (!failure.description.empty()) {
    PushError(ctx, failure.number, failure.source, failure.description);
    return;
  }
  std::u16string description(member);
  if (!description.empty()) description += u": ";
  description += Utf8ToUtf16(HresultText(failure.number));
  PushError(ctx, failure.number, failure.source, description);
}

void PushHostStop(duk_context* ctx, HRESULT number) { PushError(ctx, number, u"", u"The script was stopped."); }

bool PushStopIfRequested(duk_context* ctx) {
  const HeapState* state = HeapStateOf(ctx);
  // A context without attached heap state never reports a stop.
  if (!state || !state->stopRequested) return false;
  PushHostStop(ctx, state->stopNumber);
  return true;
}

bool PushCallRefusal(duk_context* ctx) {
  // A host stop is checked before the deadline, so a stopped script keeps the number the host gave
  // rather than the timeout.
  if (PushStopIfRequested(ctx)) return true;
  const HeapState* state = HeapStateOf(ctx);
  // The deadline is compared with the current steady clock on each call, so the time limit only
  // bites when the script calls into an automation object.
  if (!state || std::chrono::steady_clock::now() < state->deadline) return false;
  PushError(ctx, WAIT_TIMEOUT_HR, u"", u"The script ran past its time limit.");
  return true;
}

}  // namespace norva::script::detail
