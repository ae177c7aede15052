// The Response object.
#include "response_object.h"

#include <norva/codepage.h>
#include <norva/safearray.h>

#include "charsets.h"
#include "intrinsic_support.h"
#include "web_encoding.h"

namespace norva::serve {
namespace {

constexpr std::u16string_view kSource = u"Response object";

const VARIANT* Dereferenced(const VARIANT& value) {
  const VARIANT* v = &value;
  while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  return v;
}

bool IsTokenCharacter(char16_t c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::u16string_view(u"()<>@,;:\\\"/[]?={}").find(c) == std::u16string_view::npos;
}

bool SameNameAscii(std::u16string_view a, std::u16string_view b) { return FoldName(a) == FoldName(b); }

// A URL for a Location header: bytes outside printable ASCII percent-encoded.
std::string LocationOf(std::u16string_view url) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string location;
  for (const char byte : norva::Utf16ToUtf8(url)) {
    const auto c = static_cast<unsigned char>(byte);
    // Space, controls, DEL and each byte of a non-ASCII character are encoded, e.g. "é" (UTF-8 C3
    // A9) becomes "%C3%A9". '%' itself is kept, so an already encoded URL passes through
    // unchanged.
    if (c > 0x20 && c < 0x7F) {
      location.push_back(byte);
    } else {
      location.push_back('%');
      location.push_back(kHex[c >> 4]);
      location.push_back(kHex[c & 0xF]);
    }
  }
  return location;
}

// Reads a byte array's bytes while it is accessed.
class ByteArrayAccess {
 public:
  explicit ByteArrayAccess(SAFEARRAY* array) : array_(array) {
    // Only one-dimensional arrays are accepted. The size is the element count times the element
    // size, which is the byte count for VT_UI1 or VT_I1.
    if (array_ && SafeArrayGetDim(array_) == 1 && SUCCEEDED(SafeArrayAccessData(array_, &data_))) {
      accessed_ = true;
      size_ = std::size_t{array_->rgsabound[0].cElements} * array_->cbElements;
    }
  }
  ~ByteArrayAccess() {
    // Pairs the access made in the constructor on every path out of BinaryWrite.
    if (accessed_) SafeArrayUnaccessData(array_);
  }
  ByteArrayAccess(const ByteArrayAccess&) = delete;
  ByteArrayAccess& operator=(const ByteArrayAccess&) = delete;

  bool Ok() const { return accessed_; }
  std::string_view Bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool accessed_ = false;
};

}  // namespace

ResponseObject::ResponseObject(UINT codePage) : codePage_(codePage), charset_(CharsetOfCodePage(codePage)) {}

HRESULT ResponseObject::CheckOpen() const {
  // After Finish, a reported failure. After End or Redirect, E_PAGE_ENDED comes back plain so the
  // script stops.
  if (finished_) return ReportFailure(kSource, u"The page has ended; the response takes no more output.", E_UNEXPECTED);
  return ended_ ? E_PAGE_ENDED : S_OK;
}

HRESULT ResponseObject::CheckHeadersOpen() const {
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  // Header changes need the page open and nothing flushed yet.
  return headerState_->sent ? HeadersSentFailure(kSource) : S_OK;
}

void ResponseObject::Append(std::string_view bytes) {
  body_.append(bytes);
  // Without buffering, each write counts as flushed at once. That marks the headers as sent and
  // puts the bytes beyond Clear's reach.
  if (!buffer_) {
    headerState_->sent = true;
    flushed_ = body_.size();
  }
}

HRESULT ResponseObject::Write(VARIANT text) {
  return Guard([&] {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    const VARIANT* value = Dereferenced(text);
    // Empty and Null write nothing rather than failing.
    if (value->vt == VT_EMPTY || value->vt == VT_NULL) return S_OK;
    norva::Variant converted;
    // VARIANT_ALPHABOOL turns booleans into "True" or "False" rather than numbers.
    hr = VariantChangeType(&converted, value, VARIANT_ALPHABOOL, VT_BSTR);
    if (FAILED(hr)) return ReportFailure(kSource, u"Response.Write cannot show this value as text.", hr);
    std::string bytes;
    // A nonzero result from the encoder counts as failure, and then nothing is appended.
    if (norva::EncodeCodePage(codePage_, norva::BstrView(converted.bstrVal), &bytes) != 0) {
      return ReportFailure(kSource, u"The text cannot be encoded in the response's character set.", E_FAIL);
    }
    Append(bytes);
    return S_OK;
  });
}

HRESULT ResponseObject::BinaryWrite(VARIANT data) {
  return Guard([&] {
    HRESULT hr = CheckOpen();
    if (FAILED(hr)) return hr;
    const VARIANT* value = Dereferenced(data);
    const bool byReference = (value->vt & VT_BYREF) != 0;
    const VARTYPE type = value->vt & ~VT_BYREF;
    if (type == VT_EMPTY || type == VT_NULL) return S_OK;
    if (type == VT_BSTR) {
      const BSTR text = byReference ? *value->pbstrVal : value->bstrVal;
      // A BSTR is written as its raw bytes with no character conversion. A null BSTR writes
      // nothing.
      Append(std::string_view(reinterpret_cast<const char*>(text), text ? SysStringByteLen(text) : 0));
      return S_OK;
    }
    // Signed and unsigned byte arrays are both accepted. Any other element type falls through to
    // the type mismatch.
    if (type == (VT_ARRAY | VT_UI1) || type == (VT_ARRAY | VT_I1)) {
      ByteArrayAccess access(byReference ? *value->pparray : value->parray);
      if (!access.Ok()) return ReportFailure(kSource, u"BinaryWrite needs a one-dimensional byte array.", E_INVALIDARG);
      Append(access.Bytes());
      return S_OK;
    }
    return ReportFailure(kSource, u"BinaryWrite needs a byte array.", DISP_E_TYPEMISMATCH);
  });
}

HRESULT ResponseObject::get_ContentType(BSTR* type) {
  return Guard([&] { return ReturnText(contentType_, type); });
}

HRESULT ResponseObject::put_ContentType(BSTR type) {
  return Guard([&] {
    HRESULT hr = CheckHeadersOpen();
    if (FAILED(hr)) return hr;
    const std::u16string_view text = norva::BstrView(type);
    if (text.empty() || BreaksHeader(text)) return ReportFailure(kSource, u"That is no content type.", E_INVALIDARG);
    contentType_.assign(text);
    return S_OK;
  });
}

HRESULT ResponseObject::get_Charset(BSTR* charset) {
  return Guard([&] { return ReturnText(charset_, charset); });
}

// Names the character set and writes later text in it; an empty name leaves
// the character set out of the Content-Type header.
HRESULT ResponseObject::put_Charset(BSTR charset) {
  return Guard([&] {
    HRESULT hr = CheckHeadersOpen();
    if (FAILED(hr)) return hr;
    const std::u16string_view name = norva::BstrView(charset);
    // An empty name keeps the current code page and only drops the charset from the header. An
    // unknown name, for which CodePageOfCharset gives 0, changes nothing.
    if (!name.empty()) {
      const UINT codePage = CodePageOfCharset(name);
      if (codePage == 0) return ReportFailure(kSource, u"Unknown character set.", E_INVALIDARG);
      codePage_ = codePage;
    }
    charset_.assign(name);
    // Set even for an empty name, so FollowCodePage no longer overrides the page's choice.
    charsetChosen_ = true;
    return S_OK;
  });
}

HRESULT ResponseObject::get_Status(BSTR* status) {
  return Guard([&] { return ReturnText(status_, status); });
}

// "404 Not Found": a code from 100 to 599, then optionally a blank and a text.
HRESULT ResponseObject::put_Status(BSTR status) {
  return Guard([&] {
    HRESULT hr = CheckHeadersOpen();
    if (FAILED(hr)) return hr;
    const std::u16string_view text = norva::BstrView(status);
    int code = 0;
    // "404 Not Found" passes: it has at least three characters and a space as the fourth. "4040"
    // fails on its fourth character.
    bool valid = text.size() >= 3 && !BreaksHeader(text) && (text.size() == 3 || text[3] == u' ');
    for (std::size_t i = 0; valid && i < 3; ++i) {
      valid = text[i] >= u'0' && text[i] <= u'9';
      // Builds the code digit by digit: 4, 40, 404. The loop stops at the first non-digit.
      code = code * 10 + (text[i] - u'0');
    }
    if (!valid || code < 100 || code > 599) {
      return ReportFailure(kSource, u"A status is a code from 100 to 599 and its text, as in \"404 Not Found\".",
                           E_INVALIDARG);
    }
    status_.assign(text);
    statusCode_ = code;
    return S_OK;
  });
}

HRESULT ResponseObject::AddHeader(BSTR name, BSTR value) {
  return Guard([&] {
    HRESULT hr = CheckHeadersOpen();
    if (FAILED(hr)) return hr;
    const std::u16string_view headerName = norva::BstrView(name);
    const std::u16string_view headerValue = norva::BstrView(value);
    bool validName = !headerName.empty();
    for (char16_t c : headerName) validName = validName && IsTokenCharacter(c);
    if (!validName) return ReportFailure(kSource, u"That is no header name.", E_INVALIDARG);
    if (BreaksHeader(headerValue)) {
      return ReportFailure(kSource, u"A header value cannot hold line breaks.", E_INVALIDARG);
    }
    // These three headers are refused in any letter case.
    for (std::u16string_view reserved : {u"Content-Length", u"Transfer-Encoding", u"Connection"}) {
      if (SameNameAscii(headerName, reserved)) {
        return ReportFailure(kSource, u"The server sets this header itself.", E_INVALIDARG);
      }
    }
    // Content-Type through AddHeader replaces the content type instead of adding a second header.
    if (SameNameAscii(headerName, u"Content-Type")) {
      contentType_.assign(headerValue);
      return S_OK;
    }
    // Other names may repeat, and each one is kept in order.
    headers_.emplace_back(norva::Utf16ToUtf8(headerName), norva::Utf16ToUtf8(headerValue));
    return S_OK;
  });
}

HRESULT ResponseObject::Redirect(BSTR url) {
  return Guard([&] {
    HRESULT hr = CheckHeadersOpen();
    if (FAILED(hr)) return hr;
    const std::u16string_view target = norva::BstrView(url);
    if (target.empty() || BreaksHeader(target)) {
      return ReportFailure(kSource, u"Redirect needs a URL without line breaks.", E_INVALIDARG);
    }
    const std::string location = LocationOf(target);
    statusCode_ = 302;
    status_ = u"302 Object moved";
    contentType_ = u"text/html";
    headers_.emplace_back("Location", location);
    // The whole body is replaced. Since CheckHeadersOpen passed, nothing was flushed, so flushed_
    // returns to 0. The Location text is HTML-encoded for the link.
    body_ =
        "<html><head><title>Object moved</title></head><body><h1>Object Moved</h1>This object may be found <a "
        "href=\"" +
        HtmlEncode(std::string_view(location)) + "\">here</a>.</body></html>\n";
    flushed_ = 0;
    ended_ = true;
    // Ends the page the same way End does.
    return E_PAGE_ENDED;
  });
}

HRESULT ResponseObject::get_Cookies(IResponseCookies** cookies) {
  if (!cookies) return E_POINTER;
  return Guard([&] {
    if (!cookies_) {
      // Created on first use. The cookies get the same HeaderState, so they see Flush and Finish.
      HRESULT hr = norva::MakeObject<ResponseCookies>(&cookies_, std::shared_ptr<const HeaderState>(headerState_));
      if (FAILED(hr)) return hr;
    }
    *cookies = cookies_.Get();
    (*cookies)->AddRef();
    return S_OK;
  });
}

HRESULT ResponseObject::End() {
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  ended_ = true;
  return E_PAGE_ENDED;
}

HRESULT ResponseObject::Clear() {
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  // Drops only what was written since the last flush.
  body_.resize(flushed_);
  return S_OK;
}

HRESULT ResponseObject::Flush() {
  HRESULT hr = CheckOpen();
  if (FAILED(hr)) return hr;
  // Nothing leaves here; the bytes stay in body_ until Finish. Only the headers become fixed, and
  // flushed_ moves up.
  headerState_->sent = true;
  flushed_ = body_.size();
  return S_OK;
}

HRESULT ResponseObject::get_Buffer(VARIANT_BOOL* buffer) {
  if (!buffer) return E_POINTER;
  *buffer = buffer_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ResponseObject::put_Buffer(VARIANT_BOOL buffer) {
  HRESULT hr = CheckHeadersOpen();
  if (FAILED(hr)) return hr;
  buffer_ = buffer != VARIANT_FALSE;
  // Switching buffering off flushes what is already buffered. Because of CheckHeadersOpen, Buffer
  // cannot change after a flush.
  if (!buffer_ && !body_.empty()) return Flush();
  return S_OK;
}

void ResponseObject::FollowCodePage(UINT codePage) {
  // A character set named by the page wins over later code page changes.
  if (charsetChosen_) return;
  codePage_ = codePage;
  charset_ = CharsetOfCodePage(codePage);
}

PageResponse ResponseObject::Finish() {
  finished_ = true;
  headerState_->sent = true;
  PageResponse response;
  response.status = statusCode_;
  std::string contentType = norva::Utf16ToUtf8(contentType_);
  // For example, "text/plain" with charset "utf-8" becomes "text/plain; charset=utf-8". Nothing is
  // added when the type is not text and no charset was chosen, when the charset is empty, or when
  // the folded type already contains "charset=".
  const bool textual = contentType.starts_with("text/") || charsetChosen_;
  if (textual && !charset_.empty() && FoldName(contentType_).find(u"charset=") == std::u16string::npos) {
    contentType.append("; charset=").append(norva::Utf16ToUtf8(charset_));
  }
  // Content-Type comes first, then the AddHeader headers in order, then one Set-Cookie per cookie.
  response.headers.emplace_back("Content-Type", std::move(contentType));
  for (auto& header : headers_) response.headers.push_back(std::move(header));
  if (cookies_) {
    // Cookie values are encoded in the code page in force at the end, not at the time they were
    // set.
    for (std::string& cookie : cookies_->SetCookieValues(codePage_))
      response.headers.emplace_back("Set-Cookie", std::move(cookie));
  }
  // body_ is moved out; finished_ makes every later write fail.
  response.body = std::move(body_);
  return response;
}

}  // namespace norva::serve
