// Cookies set by a page.
#include "response_cookies.h"

#include <norva/automation_date.h>
#include <norva/codepage.h>

#include <cstdio>
#include <ctime>

#include "intrinsic_support.h"
#include "web_encoding.h"

namespace norva::serve {
namespace {

constexpr std::u16string_view kSource = u"Response object";

// A token character of RFC 7230, as cookie names must be made of.
bool IsTokenCharacter(char16_t c) {
  // Space, controls, DEL and everything outside ASCII are refused first. The separators are
  // refused after that.
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::u16string_view(u"()<>@,;:\\\"/[]?={}").find(c) == std::u16string_view::npos;
}

// An attribute value that cannot end the attribute or the header early.
bool IsAttributeText(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F || c == u';' || c == u',') return false;
  return true;
}

// "Wed, 09 Jun 2021 10:18:14 GMT"
std::string HttpDate(std::int64_t unixTime) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t time = static_cast<std::time_t>(unixTime);
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[40];
  // The % 7 and % 12 keep both table indexes inside their tables, whatever parts holds.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday % 7], parts.tm_mday,
                kMonths[parts.tm_mon % 12], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace

HRESULT HeadersSentFailure(std::u16string_view source) {
  return ReportFailure(source, u"The HTTP headers are already written; this change comes too late.", E_UNEXPECTED);
}

WriteCookie::WriteCookie(std::string name, std::shared_ptr<const HeaderState> headers)
    : name_(std::move(name)), headers_(std::move(headers)) {}

// headers_ is the ResponseObject's own HeaderState. Once Flush runs, or the page ends, every
// setter on every cookie fails with the headers-sent error.
HRESULT WriteCookie::CheckChangeable() const { return headers_->sent ? HeadersSentFailure(kSource) : S_OK; }

HRESULT WriteCookie::get_Value(BSTR* value) {
  // Reading the value is allowed even after the headers are sent.
  return Guard([&] { return ReturnText(value_, value); });
}

HRESULT WriteCookie::put_Value(BSTR value) {
  return Guard([&] {
    HRESULT hr = CheckChangeable();
    if (FAILED(hr)) return hr;
    // Only line breaks are refused here. Other characters are left to the URL encoding in
    // SetCookieValue.
    if (BreaksHeader(norva::BstrView(value))) {
      return ReportFailure(kSource, u"A cookie value cannot hold line breaks.", E_INVALIDARG);
    }
    value_.assign(norva::BstrView(value));
    return S_OK;
  });
}

HRESULT WriteCookie::put_Expires(DATE expires) {
  HRESULT hr = CheckChangeable();
  if (FAILED(hr)) return hr;
  std::int64_t unixTime = 0;
  // On a date that cannot be converted, the error is returned and any earlier expiry stays.
  if (!norva::UnixTimeFromDate(expires, &unixTime)) {
    return ReportFailure(kSource, u"The cookie's expiry date is out of range.", E_INVALIDARG);
  }
  expires_ = unixTime;
  return S_OK;
}

HRESULT WriteCookie::put_Domain(BSTR domain) {
  return Guard([&] {
    HRESULT hr = CheckChangeable();
    if (FAILED(hr)) return hr;
    if (!IsAttributeText(norva::BstrView(domain))) {
      return ReportFailure(kSource, u"The cookie's domain holds characters a header cannot carry.", E_INVALIDARG);
    }
    // Domain and path go into the header without encoding, which is why IsAttributeText screens
    // them first. An empty value drops the attribute.
    domain_ = norva::Utf16ToUtf8(norva::BstrView(domain));
    return S_OK;
  });
}

HRESULT WriteCookie::put_Path(BSTR path) {
  return Guard([&] {
    HRESULT hr = CheckChangeable();
    if (FAILED(hr)) return hr;
    if (!IsAttributeText(norva::BstrView(path))) {
      return ReportFailure(kSource, u"The cookie's path holds characters a header cannot carry.", E_INVALIDARG);
    }
    // Setting an empty path removes the default "/" and leaves the path attribute out entirely.
    path_ = norva::Utf16ToUtf8(norva::BstrView(path));
    return S_OK;
  });
}

HRESULT WriteCookie::put_Secure(VARIANT_BOOL secure) {
  HRESULT hr = CheckChangeable();
  if (FAILED(hr)) return hr;
  // Any value other than VARIANT_FALSE counts as true, not just VARIANT_TRUE.
  secure_ = secure != VARIANT_FALSE;
  return S_OK;
}

HRESULT WriteCookie::put_HttpOnly(VARIANT_BOOL httpOnly) {
  HRESULT hr = CheckChangeable();
  if (FAILED(hr)) return hr;
  httpOnly_ = httpOnly != VARIANT_FALSE;
  return S_OK;
}

std::string WriteCookie::SetCookieValue(UINT codePage) const {
  std::string bytes;
  // The text is turned into bytes of the response's code page first, and those bytes are
  // URL-encoded after that.
  norva::EncodeCodePage(codePage, value_, &bytes);
  std::string header = name_ + "=" + UrlEncode(bytes);
  // Attributes always follow this fixed order. expires appears only once put_Expires has
  // succeeded.
  if (expires_) header.append("; expires=").append(HttpDate(*expires_));
  if (!domain_.empty()) header.append("; domain=").append(domain_);
  if (!path_.empty()) header.append("; path=").append(path_);
  if (secure_) header.append("; secure");
  if (httpOnly_) header.append("; HttpOnly");
  return header;
}

ResponseCookies::ResponseCookies(std::shared_ptr<const HeaderState> headers) : headers_(std::move(headers)) {}

HRESULT ResponseCookies::get_Item(BSTR name, IWriteCookie** cookie) {
  if (!cookie) return E_POINTER;
  return Guard([&] {
    const std::u16string_view text = norva::BstrView(name);
    const std::u16string folded = FoldName(text);
    // folded_ runs parallel to cookies_ by index. An existing cookie is found before any checks,
    // so it is returned even after the headers are sent.
    for (std::size_t i = 0; i < cookies_.size(); ++i) {
      if (folded_[i] == folded) {
        *cookie = cookies_[i].Get();
        (*cookie)->AddRef();
        return S_OK;
      }
    }
    // Only a name that is new must be non-empty and made of token characters.
    if (text.empty()) return ReportFailure(kSource, u"A cookie needs a name.", E_INVALIDARG);
    for (char16_t c : text) {
      if (!IsTokenCharacter(c)) {
        return ReportFailure(kSource, u"A cookie name holds a character cookies cannot carry.", E_INVALIDARG);
      }
    }
    // A new cookie can no longer be added once the headers are out.
    if (headers_->sent) return HeadersSentFailure(kSource);
    norva::ObjectPtr<WriteCookie> created;
    HRESULT hr = norva::MakeObject<WriteCookie>(&created, norva::Utf16ToUtf8(text), headers_);
    if (FAILED(hr)) return hr;
    cookies_.push_back(created);
    // Both vectors grow together so that their indexes stay matched.
    folded_.push_back(folded);
    *cookie = created.Detach();
    return S_OK;
  });
}

HRESULT ResponseCookies::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(cookies_.size());
  return S_OK;
}

std::vector<std::string> ResponseCookies::SetCookieValues(UINT codePage) const {
  std::vector<std::string> values;
  // Headers come out in the order the cookies were first named.
  for (const auto& cookie : cookies_) values.push_back(cookie->SetCookieValue(codePage));
  return values;
}

}  // namespace norva::serve
