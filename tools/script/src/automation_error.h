// Errors of automation calls as the script sees them: a JavaScript Error
// whose number is the HRESULT (as a signed 32-bit number, like JScript),
// whose description and message are the callee's description and whose
// source is the callee's error source.
#pragma once

#include <norva/interfaces.h>

#include <duktape.h>

#include <string>
#include <string_view>

namespace norva::script::detail {

struct Failure {
  HRESULT number = E_FAIL;
  std::u16string source;
  std::u16string description;
};

// The failure an Invoke reported: its exception when it returned
// DISP_E_EXCEPTION (the strings are freed), else the HRESULT with the
// thread's error info.
Failure FailureOfInvoke(HRESULT hr, EXCEPINFO* excepInfo);

// The failure of any other call: the HRESULT with the thread's error info.
Failure FailureOfCall(HRESULT hr);

// "0x80020005 type mismatch": the HRESULT with a short name for it.
std::string HresultText(HRESULT hr);

// Pushes the Error for a failure. Without a description the message names
// the member and the HRESULT ("Add: 0x80020005 type mismatch").
void PushFailure(duk_context* ctx, const Failure& failure, std::u16string_view member);

// Pushes the error that stops a script the host stopped.
void PushHostStop(duk_context* ctx, HRESULT number);

// Before a call into an automation object: when the host stopped the script
// or its deadline has passed, pushes the error to throw and returns true.
bool PushCallRefusal(duk_context* ctx);

// The same for the host's own native functions, which only stop.
bool PushStopIfRequested(duk_context* ctx);

}  // namespace norva::script::detail
