// The Response object of one page: status, headers, cookies and the body the
// page writes. The whole response is kept until the page ends: Flush marks
// what was written so far as sent (Clear no longer removes it and the
// headers can no longer change), and Buffer = false makes every write a
// flush; the bytes leave together when the page is done.
#pragma once

#include <norva/asp.h>
#include <norva/dispatch.h>
#include <norva/object.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "response_cookies.h"

namespace norva::serve {

inline constexpr norva::DispatchMember kResponseMembers[] = {
    norva::Method<&IResponse::Write>(u"Write", 1, 0, u"method Write", u"varText"),
    norva::Method<&IResponse::BinaryWrite>(u"BinaryWrite", 2, 0, u"method BinaryWrite", u"varInput"),
    norva::PropGet<&IResponse::get_ContentType>(u"ContentType", 3, 0, u"property ContentType"),
    norva::PropPut<&IResponse::put_ContentType>(u"ContentType", 3, 0, u"property ContentType"),
    norva::PropGet<&IResponse::get_Charset>(u"Charset", 4, 0, u"property Charset"),
    norva::PropPut<&IResponse::put_Charset>(u"Charset", 4, 0, u"property Charset"),
    norva::PropGet<&IResponse::get_Status>(u"Status", 5, 0, u"property Status"),
    norva::PropPut<&IResponse::put_Status>(u"Status", 5, 0, u"property Status"),
    norva::Method<&IResponse::AddHeader>(u"AddHeader", 6, 0, u"method AddHeader", u"bstrHeaderName,bstrHeaderValue"),
    norva::Method<&IResponse::Redirect>(u"Redirect", 7, 0, u"method Redirect", u"bstrURL"),
    norva::PropGet<&IResponse::get_Cookies>(u"Cookies", 8, 0, u"property Cookies"),
    norva::Method<&IResponse::End>(u"End", 9, 0, u"method End"),
    norva::Method<&IResponse::Clear>(u"Clear", 10, 0, u"method Clear"),
    norva::Method<&IResponse::Flush>(u"Flush", 11, 0, u"method Flush"),
    norva::PropGet<&IResponse::get_Buffer>(u"Buffer", 12, 0, u"property Buffer"),
    norva::PropPut<&IResponse::put_Buffer>(u"Buffer", 12, 0, u"property Buffer"),
};
inline constexpr norva::DispatchTable kResponseTable{IResponse::iid, u"IResponse", kResponseMembers};

// What a page answers.
struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type and Set-Cookie included
  std::string body;
};

class ResponseObject : public norva::DispatchImpl<IResponse, kResponseTable>,
                       public ISupportErrorInfo,
                       public norva::ObjectRoot {
 public:
  // Text is written in codePage; Charset names it unless the page names
  // another character set.
  explicit ResponseObject(UINT codePage);

  HRESULT InternalQueryInterface(REFIID riid, void** out) {
    return norva::QueryInterfaceMap<IResponse, ISupportErrorInfo>(this, riid, out);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IResponse::iid ? S_OK : S_FALSE; }

  HRESULT Write(VARIANT text) override;
  HRESULT BinaryWrite(VARIANT data) override;
  HRESULT get_ContentType(BSTR* type) override;
  HRESULT put_ContentType(BSTR type) override;
  HRESULT get_Charset(BSTR* charset) override;
  HRESULT put_Charset(BSTR charset) override;
  HRESULT get_Status(BSTR* status) override;
  HRESULT put_Status(BSTR status) override;
  HRESULT AddHeader(BSTR name, BSTR value) override;
  HRESULT Redirect(BSTR url) override;
  HRESULT get_Cookies(IResponseCookies** cookies) override;
  HRESULT End() override;
  HRESULT Clear() override;
  HRESULT Flush() override;
  HRESULT get_Buffer(VARIANT_BOOL* buffer) override;
  HRESULT put_Buffer(VARIANT_BOOL buffer) override;

  // The page's code page changed (Session.CodePage): text written from now
  // on uses it, unless the page chose a character set of its own.
  void FollowCodePage(UINT codePage);
  // True once End or Redirect ended the page.
  bool Ended() const { return ended_; }
  // The response as it stands; the object takes no more output afterwards.
  PageResponse Finish();

 private:
  HRESULT CheckOpen() const;
  HRESULT CheckHeadersOpen() const;
  void Append(std::string_view bytes);

  UINT codePage_;
  bool charsetChosen_ = false;
  std::u16string charset_;
  std::u16string contentType_ = u"text/html";
  std::u16string status_ = u"200 OK";
  int statusCode_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::shared_ptr<HeaderState> headerState_ = std::make_shared<HeaderState>();
  norva::ObjectPtr<ResponseCookies> cookies_;
  std::string body_;
  std::size_t flushed_ = 0;  // bytes of body_ that Clear keeps
  bool buffer_ = true;
  bool ended_ = false;
  bool finished_ = false;
};

}  // namespace norva::serve
