// The text of a stream that the MIME engine wrote: its bytes read as text in
// the system ANSI code page.
#pragma once

#include <norva/interfaces.h>

namespace norva::imap {

// The whole stream, from its start, converted from the system ANSI code page
// to a new BSTR of exactly the UTF-16 units produced. *text must arrive null
// (null text: E_POINTER, holding a value: E_INVALIDARG); a null stream gives
// E_POINTER. An empty stream succeeds and hands out nothing. The stream's own
// failures are returned; a failed conversion gives the thread's last error
// as an HRESULT, a failed allocation E_OUTOFMEMORY.
HRESULT ReadStreamText(IStream* stream, BSTR* text);

}  // namespace norva::imap
