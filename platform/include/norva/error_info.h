// Error info: the description a failing call leaves for its caller, kept per
// thread in the shared runtime.
#pragma once

#include <norva/com_ptr.h>
#include <norva/interfaces.h>

NORVA_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces the calling thread's error info (null clears it). reserved must be 0.
NORVA_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands over the calling thread's error info and clears it; S_FALSE and null
// when there is none.
NORVA_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

namespace norva {

// Sets the thread's error info from plain texts (null source: none set).
NORVA_API HRESULT SetThreadError(REFGUID iid, std::u16string_view source, std::u16string_view description);

// Takes the thread's error info as texts; false when none was set.
struct ErrorTexts {
  std::u16string source;
  std::u16string description;
  GUID iid{};
};
NORVA_API bool TakeThreadError(ErrorTexts* texts);

}  // namespace norva
