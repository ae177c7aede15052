// What the intrinsic objects (Request, Response, Server, Session,
// Application and the scripting context) share: error reports, the failure
// that ends a page, names compared the ASP way, text results.
#pragma once

#include <norva/bstr.h>
#include <norva/interfaces.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace norva::serve {

// Returned by Response.End and Response.Redirect so that the script engine
// stops the page; the page runner takes an error with this number for a
// normal end of the page.
inline constexpr HRESULT E_PAGE_ENDED = MakeHr(0x8004E001);

// Sets the thread's error info (source such as "Response object") and
// returns hr.
HRESULT ReportFailure(std::u16string_view source, std::u16string_view description, HRESULT hr);

// Runs the body of an interface method: no exception leaves it.
template <class Body>
HRESULT Guard(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

// An optional argument the caller left out.
bool IsMissing(const VARIANT& value);

// A name folded for case-insensitive look-up (ASCII letters).
std::u16string FoldName(std::u16string_view name);

// Hands text out as a new BSTR.
HRESULT ReturnText(std::u16string_view text, BSTR* out);

// Bytes in the calling thread's ANSI code page (the page's code page while
// a page runs) as UTF-16; invalid sequences become U+FFFD.
std::u16string DecodePageText(std::string_view bytes);

// True when text holds a CR, LF or NUL, which would split a header.
bool BreaksHeader(std::u16string_view text);

}  // namespace norva::serve
