// The Request object.
#include "request_object.h"

#include <norva/safearray.h>

#include <algorithm>
#include <climits>

#include "intrinsic_support.h"
#include "request_collections.h"

namespace norva::serve {
namespace {

constexpr std::u16string_view kSource = u"Request object";

// A case-insensitive prefix match on the content type, so parameters may follow:
// "Application/X-WWW-Form-Urlencoded; charset=utf-8" is a form body.
bool IsFormBody(const std::string& contentType) {
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  if (contentType.size() < kForm.size()) return false;
  return std::equal(kForm.begin(), kForm.end(), contentType.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

// Names and values are decoded with DecodePageText, which works under the thread's code page.
TextPairs Decode(const NameValueList& pairs) {
  TextPairs decoded;
  decoded.reserve(pairs.size());
  for (const auto& [name, value] : pairs) decoded.emplace_back(DecodePageText(name), DecodePageText(value));
  return decoded;
}

}  // namespace

// totalBytes_ is taken now so that TotalBytes and BinaryRead stay right after LetBodyGo drops the
// body.
RequestObject::RequestObject(std::shared_ptr<RequestData> data, std::string sessionCookieName)
    : data_(std::move(data)), sessionCookieName_(std::move(sessionCookieName)), totalBytes_(data_->body->size()) {}

HRESULT RequestObject::Build(Collection which, IRequestDictionary** values) const {
  switch (which) {
    case kQueryString:
      return MakeRequestDictionary(Decode(ParseUrlEncoded(data_->queryString)), DecodePageText(data_->queryString),
                                   values);
    case kForm: {
      // Any other body, such as a multipart upload, gives an empty Form, with empty raw text.
      if (!IsFormBody(data_->Header("Content-Type"))) return MakeRequestDictionary({}, u"", values);
      return MakeRequestDictionary(Decode(ParseUrlEncoded(*data_->body)), DecodePageText(*data_->body), values);
    }
    case kCookies: {
      // Every Cookie header is joined with "; " before parsing.
      const std::string header = data_->Header("Cookie", "; ");
      NameValueList cookies = ParseCookieHeader(header);
      // The session cookie is removed by an exact, case-sensitive name match.
      std::erase_if(cookies, [&](const auto& cookie) { return cookie.first == sessionCookieName_; });
      return MakeRequestDictionary(Decode(cookies), DecodePageText(header), values);
    }
    case kServerVariables:
    case kCollectionCount:
      break;
  }
  // ServerVariables has no raw text; kCollectionCount is not a collection and also lands here.
  return MakeRequestDictionary(Decode(data_->ServerVariables()), u"", values);
}

HRESULT RequestObject::Get(Collection which, IRequestDictionary** values) {
  if (!values) return E_POINTER;
  return Guard([&] {
    // Each collection is built once and then handed out again, so repeated Request.Form calls
    // share one dictionary.
    norva::ComPtr<IRequestDictionary>& slot = collections_[which];
    if (!slot) {
      HRESULT hr = Build(which, slot.Out());
      if (FAILED(hr)) return hr;
    }
    return slot.CopyTo(values);
  });
}

HRESULT RequestObject::get_QueryString(IRequestDictionary** values) { return Get(kQueryString, values); }
HRESULT RequestObject::get_Form(IRequestDictionary** values) { return Get(kForm, values); }
HRESULT RequestObject::get_Cookies(IRequestDictionary** values) { return Get(kCookies, values); }
HRESULT RequestObject::get_ServerVariables(IRequestDictionary** values) { return Get(kServerVariables, values); }

// The first collection that knows the name answers; none gives an empty list.
HRESULT RequestObject::get_Item(BSTR name, VARIANT* values) {
  if (!values) return E_POINTER;
  return Guard([&] {
    norva::Variant key(norva::BstrView(name));
    // The first collection with at least one value wins. Example: a name present in both the query
    // string and the form gives the query string's values.
    for (Collection which : {kQueryString, kForm, kCookies, kServerVariables}) {
      norva::ComPtr<IRequestDictionary> collection;
      HRESULT hr = Get(which, collection.Out());
      if (FAILED(hr)) return hr;
      norva::Variant found;
      hr = collection->get_Item(key, &found);
      if (FAILED(hr)) return hr;
      norva::ComPtr<IStringList> list;
      LONG count = 0;
      // A count above 0 is needed, so the empty list an unknown name gives falls through to the
      // next collection.
      if (found.vt == VT_DISPATCH && found.pdispVal &&
          SUCCEEDED(found.pdispVal->QueryInterface(IStringList::iid, list.OutVoid())) &&
          SUCCEEDED(list->get_Count(&count)) && count > 0) {
        *values = found.Detach();
        return S_OK;
      }
    }
    norva::ComPtr<IStringList> empty;
    HRESULT hr = MakeStringList({}, empty.Out());
    if (FAILED(hr)) return hr;
    *values = norva::Variant::FromDispatch(empty.Get()).Detach();
    return S_OK;
  });
}

HRESULT RequestObject::get_TotalBytes(LONG* total) {
  if (!total) return E_POINTER;
  *total = static_cast<LONG>(std::min<std::size_t>(totalBytes_, LONG_MAX));
  return S_OK;
}

// Once every byte has been read, nothing needs the body but the Form
// collection (a url-encoded body) and CONTENT_LENGTH: with those two built,
// the body goes, so that a large upload is not held twice while a component
// works on its copy.
void RequestObject::LetBodyGo() {
  // If either collection cannot be built, the body is kept.
  for (Collection which : {kForm, kServerVariables}) {
    norva::ComPtr<IRequestDictionary> built;
    if (FAILED(Get(which, built.Out()))) return;
  }
  data_->body = std::make_shared<const std::string>();
}

// Hands out the next bytes of the body, copied once into the array.
HRESULT RequestObject::BinaryRead(VARIANT* count, VARIANT* data) {
  if (!count || !data) return E_POINTER;
  return Guard([&] {
    norva::Variant wanted;
    HRESULT hr = VariantChangeType(&wanted, count, 0, VT_I4);
    if (FAILED(hr)) return hr;
    if (wanted.lVal < 0)
      return ReportFailure(kSource, u"BinaryRead needs a count of zero or more bytes.", E_INVALIDARG);
    // Reads at most what is left. Example: a 10-byte body with 4 bytes read and a count of 100
    // gives 6 bytes; at the end every call gives an empty array.
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(wanted.lVal), totalBytes_ - readPosition_);
    // No pointer into the body is taken for a zero-length read.
    const char* next = size > 0 ? data_->body->data() + readPosition_ : nullptr;
    norva::SafeArrayPtr bytes(norva::CreateByteArray(next, size));
    if (!bytes) return E_OUTOFMEMORY;
    readPosition_ += size;
    // The body is dropped only by the read that reaches its end, never by an empty read.
    if (size > 0 && readPosition_ == totalBytes_) LetBodyGo();
    VariantClear(data);
    data->vt = VT_ARRAY | VT_UI1;
    data->parray = bytes.Detach();
    // Writes the number of bytes actually read back into the caller's count: through a
    // by-reference VT_I4 if there is one, otherwise by replacing the value with a VT_I4.
    VARIANT* target = count;
    while (target->vt == (VT_BYREF | VT_VARIANT) && target->pvarVal) target = target->pvarVal;
    if (target->vt == (VT_BYREF | VT_I4) && target->plVal) {
      *target->plVal = static_cast<LONG>(size);
      return S_OK;
    }
    VariantClear(target);
    target->vt = VT_I4;
    target->lVal = static_cast<LONG>(size);
    return S_OK;
  });
}

}  // namespace norva::serve
